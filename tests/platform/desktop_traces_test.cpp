// What the desktop keeps of a plain copy (thumbnails, recent-files entries) goes with its
// working folder; what it keeps of other files stays.
#include <glib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/DesktopTraces.h"
#include "platform/WorkingFolders.h"
#include "support/TestFiles.h"

namespace fs = std::filesystem;
using namespace m2::platform;
using namespace m2::test;

namespace {

std::string uriOf(const fs::path& path) {
    gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    std::string text = uri;
    g_free(uri);
    return text;
}

std::string thumbnailName(const fs::path& path) {
    gchar* md5 = g_compute_checksum_for_string(G_CHECKSUM_MD5, uriOf(path).c_str(), -1);
    std::string name = std::string(md5) + ".png";
    g_free(md5);
    return name;
}

// The recent-files list as GTK writes it, one entry per file.
void writeRecent(const fs::path& list, const std::vector<fs::path>& files) {
    std::unique_ptr<GBookmarkFile, decltype(&g_bookmark_file_free)> bookmarks(g_bookmark_file_new(),
                                                                              g_bookmark_file_free);
    for (const fs::path& file : files) {
        g_bookmark_file_set_mime_type(bookmarks.get(), uriOf(file).c_str(), "image/png");
        g_bookmark_file_add_application(bookmarks.get(), uriOf(file).c_str(), "viewer",
                                        "viewer %u");
    }
    fs::create_directories(list.parent_path());
    ASSERT_TRUE(g_bookmark_file_to_file(bookmarks.get(), list.c_str(), nullptr));
}

std::vector<std::string> recentUris(const fs::path& list) {
    std::unique_ptr<GBookmarkFile, decltype(&g_bookmark_file_free)> bookmarks(g_bookmark_file_new(),
                                                                              g_bookmark_file_free);
    EXPECT_TRUE(g_bookmark_file_load_from_file(bookmarks.get(), list.c_str(), nullptr));
    gsize count = 0;
    gchar** uris = g_bookmark_file_get_uris(bookmarks.get(), &count);
    std::vector<std::string> all(uris, uris + count);
    g_strfreev(uris);
    return all;
}

TEST(DesktopTraces, ThumbnailsAndRecentEntriesOfAWorkingCopyGoWithItsFolder) {
    TempDir dir;
    fs::create_directories(dir / "run");
    ::chmod((dir / "run").c_str(), 0700);
    const ScopedEnv runtime("XDG_RUNTIME_DIR", (dir / "run").string());
    const ScopedEnv cache("XDG_CACHE_HOME", (dir / "cache").string());
    const ScopedEnv data("XDG_DATA_HOME", (dir / "data").string());
    const auto folder = makeWorkingFolder(WorkingFolderPurpose::Document, 0);
    ASSERT_TRUE(folder) << folder.message;
    const fs::path copy = folder.path / "photo.png";
    const fs::path gone = folder.path / "photo-edited.png";  // the editor saved, then removed it
    writeFile(copy, "plain picture");
    const fs::path other = dir / "holiday.png";
    writeFile(other, "someone else's picture");

    // Every size a thumbnailer writes, and the failure folder of one.
    const fs::path thumbnails = dir / "cache/thumbnails";
    const std::vector<std::string> sizes = {"normal", "large", "x-large", "xx-large",
                                            "fail/gnome-thumbnail-factory"};
    for (const std::string& size : sizes) {
        fs::create_directories(thumbnails / size);
        for (const fs::path& file : {copy, gone, other}) {
            writeFile(thumbnails / size / thumbnailName(file), "thumbnail");
        }
    }
    const fs::path recent = dir / "data/recently-used.xbel";
    // Written with the working folder's "//" as a launcher's path has it, and without.
    writeRecent(recent, {folder.path.string() + "//photo.png", gone, other});

    ASSERT_TRUE(removeWorkingFolder(copy));
    for (const std::string& size : sizes) {
        SCOPED_TRACE(size);
        EXPECT_FALSE(pathExists(thumbnails / size / thumbnailName(copy)));
        EXPECT_FALSE(pathExists(thumbnails / size / thumbnailName(gone)));
        EXPECT_TRUE(pathExists(thumbnails / size / thumbnailName(other)));
    }
    EXPECT_EQ(recentUris(recent), std::vector<std::string>{uriOf(other)});

    // A folder the list does not name leaves the list as it was, byte for byte.
    const std::string before = readFile(recent);
    EXPECT_TRUE(removeRecentEntriesBelow(dir / "elsewhere").empty());
    EXPECT_EQ(readFile(recent), before);
}

}  // namespace
