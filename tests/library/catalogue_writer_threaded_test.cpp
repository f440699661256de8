#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "app/library/CatalogueWriter.h"
#include "app/library/FileReader.h"
#include "app/library/FolderReader.h"
#include "app/library/LibraryManager.h"
#include "platform/AlertPresenter.h"
#include "platform/BackgroundJob.h"
#include "platform/Dispatch.h"
#include "platform/Paths.h"
#include "support/LibraryTesting.h"
#include "support/RekeyingLibrary.h"
#include "support/ScopedDocuments.h"
#include "support/ScriptedAlertPresenter.h"
#include "support/TestFiles.h"

namespace fs = std::filesystem;
using m2::CatalogueText;
using m2::CatalogueWriter;
using m2::test::readFile;

namespace {

using m2::test::SmallDisk;

// One writer of a file whose "list" is a string the test changes.
class Writer : protected SmallDisk, public testing::Test {
  protected:
    m2::platform::ScopedManualMainQueue mainQueue;
    m2::test::ScopedScriptedAlerts alerts;
    fs::path file;
    std::string list = "first";
    int snapshots = 0;
    std::optional<CatalogueWriter> writer;

    void SetUp() override {
        file = (mount.mounted() ? mount.path() : fs::path(tempDir.path())) / "list.xml";
        writer.emplace([this] { return file; }, "your list",
                       [this] {
                           ++snapshots;
                           auto text = std::make_shared<CatalogueText>();
                           text->pieces = {"<", list, "/>"};
                           return text;
                       });
    }

    // Plays the main thread until no write is on its way.
    void settle() { ASSERT_TRUE(m2::test::settleJobs(mainQueue.queue())); }

    std::vector<std::string> alertMessages() const {
        std::vector<std::string> out;
        for (const auto& alert : alerts->shown()) {
            out.push_back(alert.message);
        }
        return out;
    }

    m2::test::TempDir tempDir;
};

TEST_F(Writer, SavesInQuickSuccessionBecomeOneWriteOfTheLastChange) {
    writer->request();
    list = "second";
    writer->request();
    list = "third";
    writer->request();
    EXPECT_TRUE(writer->unsaved());
    settle();
    EXPECT_EQ(snapshots, 1);
    EXPECT_EQ(readFile(file), "<third/>");
    EXPECT_FALSE(writer->unsaved());

    // A change made while a write is on its way: flush waits for that write, then writes it.
    list = "fourth";
    writer->request();
    mainQueue->drain();  // the write starts
    list = "fifth";
    writer->request();
    EXPECT_TRUE(writer->flush());
    EXPECT_EQ(readFile(file), "<fifth/>");
    EXPECT_FALSE(writer->unsaved());
    settle();
    EXPECT_EQ(readFile(file), "<fifth/>");
}

// A full disk: the failure is told once with the system's reason, the change stays unsaved,
// and it is written by a later try once there is room.
TEST_F(Writer, AFailedSaveIsToldOnceAndTriedAgain) {
    if (!mount.mounted()) {
        GTEST_SKIP() << "no small tmpfs: " << mount.whyNotMounted();
    }
    list = std::string(64 * 1024, 'x');
    mount.fill();
    writer->request();
    settle();
    writer->request();
    settle();
    ASSERT_EQ(alertMessages(), std::vector<std::string>{"Could not save your list"});
    const std::string details = alerts->shown()[0].informativeText.value_or("");
    EXPECT_NE(details.find("No space left on device"), std::string::npos) << details;
    EXPECT_EQ(details.find("next change"), std::string::npos)
        << "no promise that only the next change keeps: " << details;
    EXPECT_TRUE(writer->unsaved());
    EXPECT_FALSE(fs::exists(file));

    fs::remove(mount.path() / ".filler");
    mainQueue->advance(CatalogueWriter::retryDelay);
    settle();
    EXPECT_EQ(readFile(file), "<" + list + "/>");
    EXPECT_FALSE(writer->unsaved());
}

// The user, asked at the end, makes room on the disk and tries again.
class MakesRoomAndTriesAgain final : public m2::platform::AlertPresenter {
  public:
    explicit MakesRoomAndTriesAgain(fs::path filler) : filler_(std::move(filler)) {}
    int present(const m2::platform::AlertRequest& request) override {
        asked.push_back(request.message);
        fs::remove(filler_);
        return 0;
    }
    std::vector<std::string> asked;

  private:
    fs::path filler_;
};

// A failed save of the library and of the folder tree, then Quit: the changes reach the disk
// once the user made room, or the user said to end without them. Nothing goes unasked.
class QuitAfterAFailedSave : protected SmallDisk, public testing::Test {
  protected:
    m2::platform::ScopedManualMainQueue mainQueue;
    m2::test::ScopedScriptedAlerts alerts;

    void SetUp() override {
        if (!mount.mounted()) {
            GTEST_SKIP() << "no small tmpfs: " << mount.whyNotMounted();
        }
        m2::platform::setDocumentsFolderOverride(mount.path());
    }
    void TearDown() override { m2::platform::setDocumentsFolderOverride(std::nullopt); }

    // A library whose new folder "Taxes" and new entry could not be saved: the disk is full.
    void failedChange(m2::LibraryManager& library) {
        library.folderManager.initItems();
        library.save();
        ASSERT_TRUE(library.folderManager.writer().flush());
        ASSERT_TRUE(library.fileManager.writer().flush());
        mount.fill();
        (void)m2::test::addDocumentsFolder(library, "Taxes");
        library.fileManager.library.push_back(
            m2::test::entryFor(mount.path() / "return.pdf", false));
        library.save();
        mainQueue->drain();
        ASSERT_TRUE(m2::platform::Jobs::waitForAll(std::chrono::seconds(10), [this] {
            mainQueue->drain();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }));
        ASSERT_TRUE(library.fileManager.writer().unsaved());
    }

    static bool taxesOnDisk() {
        const auto folders = m2::FolderReader::load();
        return folders && readFile(m2::FolderReader::location()).find("Taxes") != std::string::npos;
    }
    static std::size_t entriesOnDisk() {
        const auto files = m2::FileReader::load();
        return files ? files->size() : 0;
    }
};

TEST_F(QuitAfterAFailedSave, TheChangeIsWrittenOnceTheUserMadeRoom) {
    m2::LibraryManager library;
    failedChange(library);
    auto user = std::make_shared<MakesRoomAndTriesAgain>(mount.path() / ".filler");
    const auto previous = m2::platform::alertPresenter();
    m2::platform::setAlertPresenter(user);
    EXPECT_TRUE(CatalogueWriter::writeAllOrAsk());
    m2::platform::setAlertPresenter(previous);
    EXPECT_EQ(user->asked, std::vector<std::string>{"Your last changes could not be saved"});
    EXPECT_TRUE(taxesOnDisk());
    EXPECT_EQ(entriesOnDisk(), 1u);
}

// The end comes while the user is asked (the session's end does not wait for an answer):
// what was not saved is told at the next log-on. Once the user answered, nothing is left
// to tell.
class EndsWhileAsked final : public m2::platform::AlertPresenter {
  public:
    int present(const m2::platform::AlertRequest&) override {
        // What the next start would find, had the program been ended here.
        toldNextTime = CatalogueWriter::takeUnsavedAtLastEnd();
        return 1;  // No
    }
    std::optional<std::string> toldNextTime;
};

TEST_F(QuitAfterAFailedSave, WhatAnEndDidNotSaveIsToldAtTheNextStart) {
    const m2::test::TempDir state;
    const m2::test::ScopedEnv stateHome("XDG_STATE_HOME", state.path().string());
    m2::LibraryManager library;
    failedChange(library);
    auto user = std::make_shared<EndsWhileAsked>();
    const auto previous = m2::platform::alertPresenter();
    m2::platform::setAlertPresenter(user);
    EXPECT_FALSE(CatalogueWriter::writeAllOrAsk());
    m2::platform::setAlertPresenter(previous);
    ASSERT_TRUE(user->toldNextTime.has_value()) << "nothing kept while asking";
    EXPECT_NE(user->toldNextTime->find("Could not save your library"), std::string::npos)
        << *user->toldNextTime;
    EXPECT_EQ(CatalogueWriter::takeUnsavedAtLastEnd(), std::nullopt) << "answered: nothing left";

    // An end that saved everything leaves nothing to tell either.
    EXPECT_TRUE(CatalogueWriter::writeAllOrAsk());
    EXPECT_EQ(CatalogueWriter::takeUnsavedAtLastEnd(), std::nullopt);
}

TEST_F(QuitAfterAFailedSave, TheUserIsAskedBeforeTheChangeIsDropped) {
    m2::LibraryManager library;
    failedChange(library);
    alerts->queueAnswer(1);  // No: end without the changes
    EXPECT_FALSE(CatalogueWriter::writeAllOrAsk());
    const auto shown = alerts->shown();
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back().message, "Your last changes could not be saved");
    const std::string details = shown.back().informativeText.value_or("");
    EXPECT_NE(details.find("your library"), std::string::npos) << details;
    EXPECT_NE(details.find("your folders"), std::string::npos) << details;
    EXPECT_FALSE(library.fileManager.writer().unsaved()) << "dropped as the user chose";
    EXPECT_FALSE(taxesOnDisk());
    EXPECT_EQ(entriesOnDisk(), 0u);
}

}  // namespace
