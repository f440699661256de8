// A loaded library large enough that its indexes are built on several threads: they answer
// as the list itself does.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/library/LibraryList.h"

using m2::FileItem;
using m2::FileItemPtr;
using m2::LibraryList;

TEST(LargeLibraryIndexes, AnswerAsTheListDoes) {
    constexpr int kEntries = 150000;
    std::vector<FileItemPtr> items;
    for (int i = 0; i < kEntries; ++i) {
        auto item = std::make_shared<FileItem>();
        // Every 1,000th id and place twice, and one empty slot.
        const int n = i % 1000 == 999 ? i - 1 : i;
        item->id = "id-" + std::to_string(n);
        item->filePath = "/dir " + std::to_string(n % 97);
        item->fileName = "file " + std::to_string(n);
        item->folder = "folder " + std::to_string(i % 7);
        items.push_back(i == 500 ? nullptr : std::move(item));
    }
    const LibraryList list(items);

    for (int i = 0; i < kEntries; i += 37) {
        const FileItemPtr& e = items[static_cast<std::size_t>(i)];
        if (!e) {
            continue;
        }
        // The first in list order with that id.
        const int first = i % 1000 == 999 ? i - 1 : i;
        EXPECT_EQ(list.findId(e->id), items[static_cast<std::size_t>(first)].get()) << i;
        EXPECT_TRUE(list.containsFile(e->filePath, e->fileName)) << i;
    }
    EXPECT_EQ(list.findId("id-500"), nullptr);
    EXPECT_FALSE(list.containsFile("/dir 0", "file 500"));

    std::size_t grouped = 0;
    for (int f = 0; f < 7; ++f) {
        const std::string folder = "folder " + std::to_string(f);
        std::vector<FileItemPtr> expected;
        for (const auto& e : items) {
            if (e && e->folder == folder) {
                expected.push_back(e);
            }
        }
        EXPECT_EQ(list.entriesIn(folder), expected) << folder;
        grouped += list.groups().at(folder).size();
    }
    EXPECT_EQ(list.groups().size(), 7u);
    EXPECT_EQ(grouped, static_cast<std::size_t>(kEntries - 1));
}
