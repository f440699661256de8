// A large library is formatted in parts on several threads: the parts must join, in
// order, into exactly what the document tree would write, and the window may change the
// library while they are made.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/library/FileManager.h"
#include "app/library/FileReader.h"
#include "app/library/FolderManager.h"
#include "app/library/LibraryList.h"
#include "platform/Xml.h"
#include "support/LibraryTesting.h"
#include "support/ScopedDocuments.h"
#include "support/TestFiles.h"

namespace {

TEST(LibraryFileThreaded, PartsJoinIntoWhatTheTreeWouldWrite) {
    const m2::test::ScopedDocuments docs;
    std::vector<m2::FileItemPtr> files;
    for (int i = 0; i < 90000; ++i) {
        auto item = std::make_shared<m2::FileItem>();
        item->fileName =
            "caf\xc3\xa9 & \"" + std::to_string(i) + (i % 7 == 0 ? "\x01" : "") + ".txt";
        item->filePath = "/home/user/<" + std::to_string(i % 50) + ">";
        item->absolutePath = "file://" + item->filePath + "/" + item->fileName;
        item->folder = m2::FolderManager::document;
        item->size = "1 KB";
        item->favorite = i % 3 == 0;
        files.push_back(std::move(item));
    }
    // Entries the reader would drop, at the edges of the parts and between them.
    files.front()->id.clear();
    files[45000]->fileName.clear();
    files.back()->filePath.clear();
    ASSERT_TRUE(m2::FileReader::save(files));

    m2::platform::XmlDocument tree;
    m2::platform::XmlElement root =
        tree.setRoot(m2::platform::XmlElement::create(m2::FileReader::rootName));
    root.setAttribute("version", "1");
    for (const auto& file : files) {
        if (file->validate()) {
            root.appendCopy(file->xmlElement());
        }
    }
    EXPECT_TRUE(m2::test::readFile(m2::FileReader::location()) == tree.serialize());
    const auto back = m2::FileReader::load();
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->size(), files.size() - 3);
}

// A large library is indexed while it is read: the list answers as one built whole.
TEST(LibraryFileThreaded, AListIndexedWhileItIsReadAnswersAsOneBuiltWhole) {
    const m2::test::ScopedDocuments docs;
    std::vector<m2::FileItemPtr> files;
    for (int i = 0; i < 130000; ++i) {
        auto item = std::make_shared<m2::FileItem>();
        // Every thousandth entry repeats the one before it: the same id and the same place.
        const int n = i % 1000 == 999 ? i - 1 : i;
        item->id = "id-" + std::to_string(n);
        item->fileName = "file " + std::to_string(n) + ".txt";
        item->filePath = "/home/user/" + std::to_string(n % 300);
        item->absolutePath = "file://" + item->filePath + "/" + item->fileName;
        item->folder = "folder " + std::to_string(n % 7);
        files.push_back(std::move(item));
    }
    ASSERT_TRUE(m2::FileReader::save(files));
    auto read = m2::FileReader::loadList();
    ASSERT_TRUE(read.has_value());
    const m2::LibraryList whole(files);
    ASSERT_EQ(read->size(), whole.size());
    for (std::size_t i = 0; i < files.size(); i += 97) {
        const m2::FileItem& file = *files[i];
        const m2::FileItem* found = read->findId(file.id);
        ASSERT_NE(found, nullptr) << file.id;
        EXPECT_EQ(found->fileName, whole.findId(file.id)->fileName);
        EXPECT_TRUE(read->containsFile(file.filePath, file.fileName));
    }
    EXPECT_EQ(read->findId("id-none"), nullptr);
    EXPECT_FALSE(read->containsFile("/home/user/1", "file 2.txt"));
    EXPECT_EQ(read->groups().size(), whole.groups().size());
    for (const auto& [folder, entries] : whole.groups()) {
        EXPECT_EQ(read->entriesIn(folder).size(), entries.size()) << folder;
    }
    // Removing the repeated id drops one occurrence from the indexes, as in a whole list.
    read->removeFirstOfEachId({"id-998"});
    EXPECT_NE(read->findId("id-998"), nullptr);
    read->removeFirstOfEachId({"id-998"});
    EXPECT_EQ(read->findId("id-998"), nullptr);
    EXPECT_FALSE(read->containsFile("/home/user/98", "file 998.txt"));
}

struct Stored {
    std::string name;
    std::string path;
    bool favorite = false;
    bool encrypted = false;
    bool operator==(const Stored&) const = default;
};

std::vector<Stored> stored(const std::vector<m2::FileItemPtr>& entries) {
    std::vector<Stored> out;
    for (const auto& entry : entries) {
        out.push_back({entry->fileName, entry->absolutePath, entry->favorite, entry->encrypted});
    }
    return out;
}

class LibraryChangedWhileWritten : public testing::Test, protected m2::test::LibraryHarness {};

// The text is made on workers while the window goes on: entries marked, renamed, removed and
// added meanwhile are neither read while they change nor freed while they are read, and the
// next save leaves the file holding the library as it is.
TEST_F(LibraryChangedWhileWritten, TheNextSaveHoldsTheLastStateAndNothingIsReadUnsafely) {
    m2::FileManager model;
    for (int i = 0; i < 60000; ++i) {
        auto item = std::make_shared<m2::FileItem>();
        item->fileName = "note " + std::to_string(i) + ".txt";
        item->filePath = "/home/user/" + std::to_string(i % 40);
        item->absolutePath = "file://" + item->filePath + "/" + item->fileName;
        item->folder = m2::FolderManager::home;
        item->size = "1 KB";
        model.addFile(std::move(item));
    }
    for (int round = 0; round < 3; ++round) {
        model.save();
        ASSERT_GT(mainQueue->drain(), 0U);  // the write is on its way
        // The last entries are read last.
        const std::size_t last = model.library.size() - 1;
        ASSERT_TRUE(model.deleteItems({last, last - 1, last - 2, last - 500, 30000}));
        for (std::size_t row = 0; row < 59000; row += 997) {
            model.toggleFavourite(row);
        }
        const auto renamed = model.shown.currentView()[100 + round];
        ASSERT_TRUE(model.updateItem(*renamed,
                                     "/elsewhere/renamed " + std::to_string(round) + ".m2p", true));
        auto added = std::make_shared<m2::FileItem>();
        added->fileName = "added " + std::to_string(round);
        added->filePath = "/home/user/new";
        added->absolutePath = "file:///home/user/new/" + added->fileName;
        ASSERT_TRUE(model.addFile(added).success);
    }
    model.save();
    const auto saved = m2::test::savedLibrary();
    ASSERT_TRUE(saved.has_value());
    EXPECT_TRUE(stored(*saved) == stored(model.library.items()));
    EXPECT_EQ(saved->size(), 60000U - 15U + 3U);
}

}  // namespace
