#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/library/CloudManager.h"
#include "app/services/Settings.h"
#include "platform/RunLoop.h"
#include "support/CloudLibrary.h"
#include "support/TestFiles.h"

namespace fs = std::filesystem;
using m2::CloudType;
using m2::test::CloudLibrary;
using m2::test::writeFile;
using namespace std::chrono_literals;
using Names = std::vector<std::string>;

namespace {

// Real inotify streams on a poll loop the test turns, and the 15-second check on a
// hand-driven clock.
class CloudRefreshE2E : public ::testing::Test {
  protected:
    CloudRefreshE2E() : previousLoop_(m2::platform::RunLoop::installMain(loop_)) {}
    ~CloudRefreshE2E() override {
        lib_.reset();
        m2::platform::RunLoop::installMain(previousLoop_);
    }

    // Turns the loop until the changes seen so far include `folder`.
    bool seen(const std::string& folder) {
        const auto& changes = lib_->cloud->detectedChanges;
        return loop_->runUntil(
            [&] { return std::find(changes.begin(), changes.end(), folder) != changes.end(); }, 5s);
    }

    // Takes in every change a disturbance made before the test goes on: the event stream's
    // thread may hand them over in more than one batch, later on a slow (sanitizer) build.
    void settle() {
        const auto end = std::chrono::steady_clock::now() + 5s;
        while (loop_->runOnce(300ms) > 0 && std::chrono::steady_clock::now() < end) {
        }
    }

    std::shared_ptr<m2::platform::PollRunLoop> loop_ =
        std::make_shared<m2::platform::PollRunLoop>();
    std::shared_ptr<m2::platform::RunLoop> previousLoop_;
    std::unique_ptr<CloudLibrary> lib_ = std::make_unique<CloudLibrary>();
};

TEST_F(CloudRefreshE2E, AFileCreatedInAProviderFolderJoinsTheLibraryAfterTheCheck) {
    m2::test::TempDir root;
    fs::create_directories(root.path() / "Docs");
    m2::Settings::instance().setMonitorCloudFolders(true);
    auto& cloud = *lib_->cloud;
    ASSERT_TRUE(cloud.addCloudProvider(CloudType::DropBox, root.path().string()));
    cloud.startObservers();

    writeFile(root.path() / "Docs/new.txt", "new");
    ASSERT_TRUE(seen((root.path() / "Docs").string()));
    EXPECT_EQ(lib_->entryNamed("new.txt"), nullptr) << "not before the check";

    lib_->clock->advance(m2::CloudManager::checkInterval);
    ASSERT_TRUE(cloud.isRefreshing());
    ASSERT_TRUE(lib_->finishRescan());
    const auto entry = lib_->entryNamed("new.txt");
    ASSERT_NE(entry, nullptr);
    EXPECT_TRUE(entry->cloudFile);
    EXPECT_EQ(entry->filePath, (root.path() / "Docs").string());
    EXPECT_EQ(lib_->mainView.state, m2::CurrentProcess::idel);

    cloud.stopObservers();
    writeFile(root.path() / "Docs/later.txt", "later");
    loop_->runOnce(200ms);
    EXPECT_TRUE(cloud.detectedChanges.empty()) << "paused observers report nothing";
}

TEST_F(CloudRefreshE2E, CatalogueSavesUnderAWatchedFolderTriggerNothing) {
    // The provider folder holds the Documents folder, and so our own catalogue files.
    const fs::path root = lib_->docs.documents();
    m2::Settings::instance().setMonitorCloudFolders(true);
    auto& cloud = *lib_->cloud;
    ASSERT_TRUE(cloud.addCloudProvider(CloudType::GoogleDrive, root.string()));
    cloud.startObservers();

    for (int i = 0; i < 3; ++i) {
        lib_->library.save();
        m2::Settings::instance().setMonitorCloudFolders(true);
        loop_->runOnce(50ms);
    }
    loop_->runOnce(200ms);
    EXPECT_EQ(cloud.detectedChanges, Names{});

    writeFile(root / "real.txt", "r");
    EXPECT_TRUE(seen(root.string()));
}

// The provider folder goes and comes back in each way a user or a sync client can make it
// happen; the next check watches it again and rescans it, and a file made after that shows
// through its change event.
TEST_F(CloudRefreshE2E, AProviderFolderThatIsBackAtItsPathIsWatchedAgainAtTheNextCheck) {
    using Disturb = std::function<void(const fs::path& top, const fs::path& root)>;
    const struct {
        const char* name;
        bool thereAtStart;
        Disturb disturb;
        const char* broughtIn;  // a file the folder holds when it is back
    } cases[] = {
        {"moved away and back", true,
         [](const fs::path& top, const fs::path& root) {
             fs::rename(root, top / "away");
             writeFile(top / "away/moved.txt", "m");
             fs::rename(top / "away", root);
         },
         "moved.txt"},
        {"removed and made again", true,
         [](const fs::path&, const fs::path& root) {
             fs::remove_all(root);
             fs::create_directories(root);
             writeFile(root / "remade.txt", "r");
         },
         "remade.txt"},
        {"replaced by a folder moved into its place", true,
         [](const fs::path& top, const fs::path& root) {
             fs::create_directories(top / "other");
             writeFile(top / "other/other.txt", "o");
             fs::rename(root, top / "old");
             fs::rename(top / "other", root);
         },
         "other.txt"},
        {"missing at the start and made later", false,
         [](const fs::path&, const fs::path& root) {
             fs::create_directories(root);
             writeFile(root / "made.txt", "m");
         },
         "made.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m2::test::TempDir top;
        const fs::path root = top.path() / "Dropbox";
        if (c.thereAtStart) {
            fs::create_directories(root);
            writeFile(root / "first.txt", "f");
        }
        lib_.reset();  // the earlier library puts its clock back first
        lib_ = std::make_unique<CloudLibrary>();
        m2::Settings::instance().setMonitorCloudFolders(true);
        m2::Settings::instance().setDropboxIncluded(true);
        m2::Settings::instance().setDropboxPath(root.string());
        auto& cloud = *lib_->cloud;
        ASSERT_TRUE(cloud.addCloudProvider(CloudType::DropBox, root.string()));
        cloud.startObservers();
        loop_->runOnce(50ms);

        c.disturb(top.path(), root);
        settle();
        lib_->clock->advance(m2::CloudManager::checkInterval);
        ASSERT_TRUE(cloud.isRefreshing()) << "the check did not see the folder back";
        ASSERT_TRUE(lib_->finishRescan());
        EXPECT_NE(lib_->entryNamed(c.broughtIn), nullptr);
        EXPECT_EQ(lib_->entryNamed("first.txt") != nullptr, fs::exists(root / "first.txt"));
        EXPECT_EQ(cloud.watchingText(), "Watching your cloud folders");

        writeFile(root / "after.txt", "a");
        ASSERT_TRUE(seen(root.string())) << "the folder is not watched";
        lib_->clock->advance(m2::CloudManager::checkInterval);
        ASSERT_TRUE(lib_->finishRescan());
        EXPECT_NE(lib_->entryNamed("after.txt"), nullptr);
        cloud.stopObservers();
        lib_.reset();
    }
    m2::Settings::instance().setDropboxIncluded(false);
}

}  // namespace
