/*
 * Tests SecurityManager's batch encryption and decryption on a std::thread while the test thread
 * plays the main thread. The fixture writes real files into a temporary folder and builds a
 * FileItem for each, and run snapshots them on the calling thread before handing the snapshot to
 * encryptFile or decryptFile on the worker. It joins the worker and then drains the manual main
 * queue, so the entry updates the batch posted run only there; update() records any call made off
 * the main thread, and run expects none. The tests cover mixed outcomes, thumbnail removal, wrong
 * and right passwords, read-only modes, cancel tokens, an empty batch, and LibraryManager as the
 * updater.
 */
#include <glib.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <thread>
#include <vector>

#include "app/library/LibraryManager.h"
#include "app/library/SecurityManager.h"
#include "platform/Dispatch.h"
#include "platform/FileAttributes.h"
#include "platform/PathString.h"
#include "support/MemoryProgress.h"
#include "support/ScopedDocuments.h"
#include "support/TestFiles.h"

using m2::FileItem;
using m2::FileItemPtr;
using m2::ProcessReport;
using m2::SecurityManager;
using m2::test::MemoryProgressIndicator;
using m2::test::MemoryTextField;

namespace {

// A folder of real files, their library entries, and a batch run on a worker thread while
// the test thread plays the main thread.
class Batch : public testing::Test {
  protected:
    m2::test::ScopedDocuments docs;
    m2::platform::ScopedManualMainQueue mainQueue;
    m2::test::TempDir dir;
    std::vector<FileItemPtr> library;
    // Its maximum is set to 1000 in SetUp; the mixed-outcome test replaces it with one whose
    // maximum is 4.
    std::shared_ptr<MemoryProgressIndicator> progress = std::make_shared<MemoryProgressIndicator>();
    std::shared_ptr<MemoryTextField> label = std::make_shared<MemoryTextField>();
    // Paths of updates that ran on a thread other than the main one; run and the cancel test
    // expect it to stay empty.
    std::vector<std::string> updatesOffMain;
    // The one SecurityManager instance, shared by every test.
    SecurityManager& manager = SecurityManager::instance();

    void SetUp() override { progress->setMaxValue(1000); }

    // An empty content writes no file, giving an entry whose file is missing; the entry's folder
    // is always the temporary folder.
    FileItemPtr addFile(const std::string& name, const std::string& content = "secret text") {
        if (!content.empty()) {
            m2::test::writeFile(dir / name, content);
        }
        auto item = std::make_shared<FileItem>("file://" + (dir / name).string(), name, "folder",
                                               false, false, dir.path().string(), false);
        library.push_back(item);
        return item;
    }

    // What the list model's updateItem does with a result path; also checks the thread.
    SecurityManager::UpdateItem update() {
        // Splits the result path into file name and folder, stores the whole path and the new
        // encrypted flag, so the entry follows the renamed file.
        return [this](const FileItemPtr& item, const std::string& path, bool encrypted) {
            if (!m2::platform::Dispatch::isMainThread()) {
                updatesOffMain.push_back(path);
            }
            item->fileName = m2::platform::lastPathComponent(path);
            item->filePath = m2::platform::deletingLastPathComponent(path);
            item->absolutePath = path;
            item->encrypted = encrypted;
        };
    }

    ProcessReport run(bool encrypt, const std::vector<FileItemPtr>& items,
                      const std::string& password = "correct horse",
                      const m2::platform::CancelToken* cancel = nullptr) {
        // The snapshot is taken here, before the worker starts, and only it is passed to the
        // batch.
        const auto entries = SecurityManager::snapshot(items);  // on the main thread
        ProcessReport report;
        std::thread worker([&] {
            report = encrypt ? manager.encryptFile(entries, update(), password, "the hint",
                                                   progress, label, cancel)
                             : manager.decryptFile(entries, update(), password, "the hint",
                                                   progress, label, cancel);
        });
        // Joined before draining, so every update the batch posted is already queued and runs on
        // this thread.
        worker.join();
        mainQueue->drain();
        EXPECT_TRUE(updatesOffMain.empty());
        return report;
    }

    static std::vector<std::string> ids(const std::vector<m2::Result>& results) {
        std::vector<std::string> out;
        for (const auto& r : results) {
            out.push_back(r.id);
        }
        return out;
    }
};

TEST_F(Batch, MixedEncryptionFilesEachOutcomeAndFollowsTheNewNames) {
    const auto a = addFile("a.txt");
    const auto already = addFile("b.txt");
    const auto missing = addFile("missing.txt", "");
    const auto comma = addFile("c,d.txt");
    // b.txt is encrypted first, then its entry is marked plain again, so the next batch tries it a
    // second time and finds it already encrypted.
    ASSERT_EQ(run(true, {already}).success().size(), 1u);
    already->encrypted = false;  // as if the library had not noticed
    label = std::make_shared<MemoryTextField>();
    progress = std::make_shared<MemoryProgressIndicator>();
    progress->setMaxValue(4);

    const ProcessReport report = run(true, {a, already, missing, comma});
    // Successes and failures both keep the order of the batch: a and c,d.txt succeed; b.txt and
    // the file that was never written fail.
    EXPECT_EQ(ids(report.success()), (std::vector<std::string>{a->id, comma->id}));
    EXPECT_EQ(ids(report.failure()), (std::vector<std::string>{already->id, missing->id}));
    EXPECT_FALSE(report.canceled());
    for (const auto& r : report.failure()) {
        EXPECT_FALSE(r.reason.empty());
        EXPECT_FALSE(r.status);
    }
    EXPECT_EQ(report.failure()[0].reason, "File already encrypted");

    // Successful entries name the encrypted files; failed ones are unchanged.
    for (const auto& item : {a, comma}) {
        EXPECT_TRUE(item->encrypted);
        EXPECT_TRUE(SecurityManager::fileIsEncrypted(item->fileName));
        EXPECT_TRUE(std::filesystem::exists(item->filePath + "/" + item->fileName));
    }
    // The second success is c,d.txt, and its path keeps the comma and matches the updated entry.
    EXPECT_EQ(report.success()[1].path, comma->filePath + "/" + comma->fileName);
    EXPECT_NE(report.success()[1].path.find("c,d"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(dir / "a.txt"));
    EXPECT_EQ(missing->fileName, "missing.txt");
    EXPECT_FALSE(missing->encrypted);

    // The window gets the newest state, not one per file; the last always arrives.
    ASSERT_FALSE(label->texts().empty());
    EXPECT_EQ(label->texts().back(), "Encrypting (4 of 4) files : Current file: c,d.txt");
    EXPECT_EQ(progress->doubleValue(), 4.0);
}

// A file manager's thumbnails of a picture are a plain copy of it: encrypting the picture
// takes them away in every size, and leaves those of a file that stayed plain.
TEST_F(Batch, EncryptingAPictureRemovesItsThumbnails) {
    const m2::test::ScopedEnv cache("XDG_CACHE_HOME", (dir / "cache").string());
    // Builds the thumbnail path as cache/thumbnails/<size>/<MD5 of the file's URI>.png; both GLib
    // strings are freed once the path is built.
    const auto thumbnail = [&](const std::string& size, const std::string& name) {
        gchar* uri = g_filename_to_uri((dir / name).c_str(), nullptr, nullptr);
        gchar* md5 = g_compute_checksum_for_string(G_CHECKSUM_MD5, uri, -1);
        const auto path = dir / "cache/thumbnails" / size / (std::string(md5) + ".png");
        g_free(md5);
        g_free(uri);
        return path;
    };
    const auto photo = addFile("photo 100%.jpg", "picture");
    const auto missing = addFile("missing.jpg", "");
    // Two size folders and the failure folder, each given a thumbnail for both pictures.
    const std::vector<std::string> sizes = {"normal", "large", "fail/gnome-thumbnail-factory"};
    for (const std::string& size : sizes) {
        for (const std::string name : {"photo 100%.jpg", "missing.jpg"}) {
            std::filesystem::create_directories(thumbnail(size, name).parent_path());
            m2::test::writeFile(thumbnail(size, name), "thumbnail");
        }
    }
    // missing.jpg has no file, so it fails and its thumbnails must stay, while those of the
    // encrypted photo go in every folder.
    const ProcessReport report = run(true, {photo, missing});
    ASSERT_EQ(ids(report.success()), std::vector<std::string>{photo->id});
    for (const std::string& size : sizes) {
        EXPECT_FALSE(m2::test::pathExists(thumbnail(size, "photo 100%.jpg"))) << size;
        EXPECT_TRUE(m2::test::pathExists(thumbnail(size, "missing.jpg"))) << size;
    }
}

TEST_F(Batch, DecryptionWithWrongAndRightPasswords) {
    const auto a = addFile("a.txt", "alpha");
    const auto b = addFile("b.txt", "beta");
    ASSERT_EQ(run(true, {a, b}).success().size(), 2u);
    // Kept to show that a failed decryption leaves the entry's encrypted name in place.
    const std::string encryptedA = a->fileName;

    label = std::make_shared<MemoryTextField>();
    // Both entries fail with the wrong password and stay encrypted, yet the label still reaches
    // the second of two.
    const ProcessReport wrong = run(false, {a, b}, "wrong password");
    EXPECT_TRUE(wrong.success().empty());
    EXPECT_EQ(ids(wrong.failure()), (std::vector<std::string>{a->id, b->id}));
    EXPECT_EQ(a->fileName, encryptedA);
    EXPECT_TRUE(a->encrypted);
    ASSERT_FALSE(label->texts().empty());
    EXPECT_EQ(label->texts().back(), "Decrypting (2 of 2) files : Current file: " + b->fileName);

    // The default password is the one used to encrypt, so both files come back under their old
    // names with their old text.
    const ProcessReport right = run(false, {a, b});
    EXPECT_EQ(ids(right.success()), (std::vector<std::string>{a->id, b->id}));
    EXPECT_EQ(a->fileName, "a.txt");
    EXPECT_FALSE(a->encrypted);
    EXPECT_EQ(m2::test::readFile(a->filePath + "/" + a->fileName), "alpha");
    EXPECT_EQ(m2::test::readFile(b->filePath + "/" + b->fileName), "beta");
}

// The engine refuses a plain file without its owner-write bit (for root it would not): the
// batch lifts the bit for the operation and sets it again on the result.
TEST_F(Batch, ReadOnlyFilesStayReadOnly) {
    const struct {
        mode_t source, encrypted, decrypted;
    } cases[] = {{0444, 0444, 0444}, {0400, 0400, 0400}, {0555, 0444, 0444}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        const auto locked = addFile("locked.txt");
        const auto open = addFile("open.txt");
        ASSERT_EQ(::chmod((dir / "locked.txt").c_str(), c.source), 0);

        ASSERT_EQ(run(true, {locked, open}).success().size(), 2u);
        const std::string lockedPath = locked->filePath + "/" + locked->fileName;
        EXPECT_EQ(m2::test::permissionBits(lockedPath), c.encrypted);
        // A file that was writable is not left locked after encryption.
        EXPECT_EQ(m2::platform::isLocked(open->filePath + "/" + open->fileName), false);

        // A failed decryption leaves the encrypted original locked.
        EXPECT_EQ(run(false, {locked}, "wrong").failure().size(), 1u);
        EXPECT_EQ(m2::test::permissionBits(lockedPath), c.encrypted);

        ASSERT_EQ(run(false, {locked}).success().size(), 1u);
        EXPECT_EQ(m2::test::permissionBits(locked->filePath + "/" + locked->fileName), c.decrypted);
        EXPECT_EQ(m2::test::readFile(dir / "locked.txt"), "secret text");
        // Unlocked before removal so the next case can write locked.txt again.
        ASSERT_TRUE(m2::platform::setLocked(dir / "locked.txt", false));
        std::filesystem::remove(dir / "locked.txt");
        std::filesystem::remove(open->filePath + "/" + open->fileName);
    }
}

TEST_F(Batch, CancelStopsAfterTheEntryInProgressAndOnlyItsOwnBatch) {
    const auto a = addFile("a.txt");
    const auto b = addFile("b.txt");
    const auto c = addFile("c.txt");
    const auto d = addFile("d.txt");
    // A token cancelled before the batch starts is seen after its first entry.
    m2::platform::CancelToken stopped;
    stopped.cancel();
    const ProcessReport middle = run(true, {a, b, c}, "correct horse", &stopped);
    EXPECT_TRUE(middle.canceled());
    EXPECT_EQ(ids(middle.success()), std::vector<std::string>{a->id});
    EXPECT_TRUE(middle.failure().empty());
    EXPECT_TRUE(std::filesystem::exists(dir / "b.txt"));
    EXPECT_TRUE(std::filesystem::exists(dir / "c.txt"));
    EXPECT_EQ(label->texts().size(), 1u);

    // On the last entry every entry is handled and the report still says canceled.
    const ProcessReport last = run(true, {b}, "correct horse", &stopped);
    EXPECT_TRUE(last.canceled());
    EXPECT_EQ(ids(last.success()), std::vector<std::string>{b->id});

    // A later batch with its own token is not stopped by the earlier stop.
    m2::platform::CancelToken fresh;
    const ProcessReport later = run(true, {c, d}, "correct horse", &fresh);
    EXPECT_FALSE(later.canceled());
    EXPECT_EQ(ids(later.success()), (std::vector<std::string>{c->id, d->id}));
}

TEST_F(Batch, CancelFromTheMainThreadWhileTheWorkerRuns) {
    std::vector<FileItemPtr> items;
    // Twenty files of 20000 bytes each give the worker many steps over which the cancel can land.
    for (int i = 0; i < 20; ++i) {
        items.push_back(addFile("f" + std::to_string(i) + ".txt", std::string(20000, 'x')));
    }
    const auto entries = SecurityManager::snapshot(items);
    ProcessReport report;
    std::atomic<bool> done = false;
    m2::platform::CancelToken cancel;
    std::thread worker([&] {
        report = manager.encryptFile(entries, update(), "pw", "hint", progress, label, &cancel);
        done = true;
    });
    // Play the main thread: show progress, and press Cancel once the first step shows.
    bool pressed = false;
    // drain returns how many jobs it ran; the first drain that ran any presses Cancel, once, and
    // the loop yields between drains until the worker is done.
    while (!done) {
        if (mainQueue->drain() > 0 && !pressed) {
            cancel.cancel();
            pressed = true;
        }
        std::this_thread::yield();
    }
    worker.join();
    mainQueue->drain();
    // At least one entry is handled before the cancel is seen; any entry past the handled count
    // must still be a plain file with an unencrypted entry.
    const std::size_t handled = report.success().size() + report.failure().size();
    EXPECT_GE(handled, 1u);
    if (handled < items.size()) {
        EXPECT_TRUE(report.canceled());
    }
    for (std::size_t i = handled; i < items.size(); ++i) {
        EXPECT_TRUE(std::filesystem::exists(dir / ("f" + std::to_string(i) + ".txt")));
        EXPECT_FALSE(items[i]->encrypted);
    }
    EXPECT_TRUE(updatesOffMain.empty());
}

TEST_F(Batch, EmptyBatchAndEntryWithoutFolder) {
    // An empty batch reports nothing, is not canceled and never writes the label.
    const ProcessReport empty = run(true, {});
    EXPECT_TRUE(empty.success().empty());
    EXPECT_TRUE(empty.failure().empty());
    EXPECT_FALSE(empty.canceled());
    EXPECT_TRUE(label->texts().empty());

    // A default entry with only a name has an empty folder, so its failure path is the name under
    // "/".
    auto rootless = std::make_shared<FileItem>();
    rootless->fileName = "no-such-file-at-root.txt";
    const ProcessReport report = run(true, {rootless});
    ASSERT_EQ(report.failure().size(), 1u);
    EXPECT_EQ(report.failure()[0].path, "/no-such-file-at-root.txt");
    EXPECT_EQ(report.failure()[0].id, rootless->id);
}

TEST_F(Batch, UpdatesGoToTheLibraryListOnTheMainThread) {
    m2::LibraryManager libraryManager;
    const auto a = addFile("a.txt");
    libraryManager.fileManager.library.push_back(a);
    const auto entries = SecurityManager::snapshot({a});
    ProcessReport report;
    std::thread([&] {
        // LibraryManager takes the place of the update callback, progress and label are null, and
        // no cancel token is given.
        report = manager.encryptFile(entries, libraryManager, "pw", "hint", nullptr, nullptr);
    }).join();
    // The batch has returned but the update still waits on the main queue.
    EXPECT_FALSE(a->encrypted);  // not before the main thread has run the update
    mainQueue->drain();
    ASSERT_EQ(report.success().size(), 1u);
    EXPECT_TRUE(a->encrypted);
    EXPECT_EQ(a->filePath + "/" + a->fileName, report.success()[0].path);

    // A fresh snapshot picks up the encrypted name the update gave the entry.
    const auto again = SecurityManager::snapshot({a});
    std::thread([&] {
        report = manager.decryptFile(again, libraryManager, "pw", "hint", nullptr, nullptr);
    }).join();
    mainQueue->drain();
    EXPECT_EQ(report.success().size(), 1u);
    EXPECT_FALSE(a->encrypted);
    EXPECT_EQ(a->fileName, "a.txt");
}

TEST(SecurityManagerChecks, EncryptedPathsAndPasswords) {
    const struct {
        const char* path;
        bool encrypted;
    } cases[] = {{"/a/report.m2p", true},  {"b.m2p.txt", true},     {"/x.m2p/y", true},
                 {"/a/REPORT.M2P", false}, {"/a/report.m2", false}, {"", false}};
    for (const auto& c : cases) {
        EXPECT_EQ(SecurityManager::fileIsEncrypted(c.path), c.encrypted) << c.path;
    }
    // Both calls pass: an empty first or an empty second argument is accepted.
    EXPECT_TRUE(SecurityManager::validatePassword("", "anything"));
    EXPECT_TRUE(SecurityManager::validatePassword("pw", ""));
}

}  // namespace
