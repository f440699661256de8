#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/library/LibraryManager.h"
#include "app/library/MainViewServices.h"
#include "app/library/PasswordRekeying.h"
#include "app/library/RekeyingJournal.h"
#include "app/notes/NoteManager.h"
#include "app/notes/NoteReader.h"
#include "app/services/PasswordCredentials.h"
#include "app/services/SecurityManagerExtensions.h"
#include "platform/Dispatch.h"
#include "support/FakeKeychain.h"
#include "support/LibraryTesting.h"
#include "support/NotesTesting.h"
#include "support/RekeyingLibrary.h"
#include "support/TestFiles.h"
#include "support/WorkerGate.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using m2::MasterPasswordChange;
using m2::NoteItem;
using m2::NoteItemPtr;
using m2::NoteManager;
using m2::NoteReader;
using m2::PasswordCredentials;
using m2::ProcessReport;
using m2::SecurityManagerExtensions;
using m2::test::kNewHint;
using m2::test::kNewPassword;
using m2::test::kOldHint;
using m2::test::kOldPassword;
using Strings = std::vector<std::string>;

namespace {

using m2::test::note;

// The main window's content as the re-keying sees it: its one process and the notes store.
class NotesMainView final : public m2::MainViewServices {
  public:
    explicit NotesMainView(NoteManager& store) : store_(store) {}
    m2::CurrentProcess state = m2::CurrentProcess::idel;
    [[nodiscard]] m2::CurrentProcess currentState() const override { return state; }
    void setCurrentState(m2::CurrentProcess next) override { state = next; }
    void showProgress(const std::string&) override {}
    void stopProgress() override {}
    void updateStatus() override {}
    [[nodiscard]] m2::NotesFileOwner* notesFileOwner() override { return &store_; }

  private:
    NoteManager& store_;
};

// One run of a change (or of a finish) whose worker is held at its seal step `step` (counted
// over the whole run) while the test, playing the main thread, saves a note.
class HeldAtSealStep {
  public:
    explicit HeldAtSealStep(int step) {
        SecurityManagerExtensions::setSealStepHook(
            [this, step](SecurityManagerExtensions::SealStep) {
                if (reached_++ == step) {
                    gate_.pass();
                }
            });
    }
    ~HeldAtSealStep() {
        gate_.release();
        SecurityManagerExtensions::setSealStepHook(nullptr);
    }
    HeldAtSealStep(const HeldAtSealStep&) = delete;
    HeldAtSealStep& operator=(const HeldAtSealStep&) = delete;

    // Plays the main thread until the run ends; `atStep` runs while the worker is held there.
    // False when the run never reached the step.
    bool run(m2::platform::ManualMainQueue& queue, const std::optional<ProcessReport>& report,
             const std::function<void()>& atStep) {
        bool held = false;
        for (int i = 0; i < 2000 && !report; ++i) {
            if (!held && gate_.waitForArrivals(1, 5ms)) {
                atStep();
                held = true;
                gate_.release();
            } else if (held) {
                m2::test::waitForMainQueueWork(queue);
            }
            queue.drain();
        }
        EXPECT_TRUE(report.has_value()) << "the run ends";
        return held;
    }

  private:
    m2::test::WorkerGate gate_;
    std::atomic<int> reached_{0};
};

// A notes store on a file with two notes, a library of one sealed document, all under
// `filePassword`, and a hand-drained main queue.
struct Scene {
    m2::test::NotesEnvironment env;  // logs on with kOldPassword
    m2::platform::ScopedManualMainQueue mainQueue;
    m2::LibraryManager library;
    NoteManager store;
    NotesMainView mainView{store};
    fs::path notesFile;
    fs::path document;
    std::optional<ProcessReport> report;

    explicit Scene(const std::string& filePassword, const std::string& fileHint) {
        notesFile =
            m2::test::sealWith("", env.folder(), "M2_SecureNotes.m2n", filePassword, fileHint);
        EXPECT_TRUE(NoteReader::save({note("one"), note("two")}, notesFile.string(), filePassword,
                                     fileHint));
        document =
            m2::test::sealWith("the document", env.folder(), "doc.txt", filePassword, fileHint);
        library.fileManager.library.push_back(m2::test::entryFor(document, true));
        store.setNotesFile(notesFile.string());
    }

    // The labels the notes file holds under `password`.
    [[nodiscard]] Strings storedUnder(const std::string& password) const {
        (void)m2::test::written({});
        const auto plain = m2::test::plainWith(notesFile, password);
        const auto notes = plain ? NoteReader::parse(*plain) : std::nullopt;
        return notes ? m2::test::labelsOf(*notes) : Strings{"<not opened>"};
    }
    [[nodiscard]] Strings alertDetails() const {
        Strings out;
        for (const auto& alert : env.alerts().shown()) {
            out.push_back(alert.message + ": " + alert.informativeText.value_or(""));
        }
        return out;
    }
};

// Plays the main thread until the run's report is in.
void runToTheEnd(m2::platform::ManualMainQueue& queue, const std::optional<ProcessReport>& report) {
    for (int i = 0; i < 2000 && !report; ++i) {
        m2::test::waitForMainQueueWork(queue);
        queue.drain();
    }
    queue.drain();
    ASSERT_TRUE(report.has_value()) << "the run ends";
}

// New credentials for a change to kNewPassword.
struct NewCredentials {
    std::shared_ptr<m2::test::FakeKeychain> keychain = std::make_shared<m2::test::FakeKeychain>();
    PasswordCredentials credentials{keychain};
    NewCredentials() {
        credentials.setPassword(m2::Secret(kNewPassword));
        credentials.setPassword2(m2::Secret(kNewPassword));
        credentials.setHint(kNewHint);
    }
};

std::optional<MasterPasswordChange::Refusal> startChange(Scene& scene, PasswordCredentials& to) {
    scene.report.reset();
    return MasterPasswordChange::start({to,
                                        PasswordCredentials::instance(),
                                        scene.mainView,
                                        scene.library,
                                        scene.notesFile.string(),
                                        {},
                                        nullptr,
                                        nullptr,
                                        [&scene](const ProcessReport& r) { scene.report = r; }});
}

std::optional<MasterPasswordChange::Refusal> finishChange(Scene& scene) {
    scene.report.reset();
    return MasterPasswordChange::finish({m2::Secret(kOldPassword),
                                         PasswordCredentials::instance(),
                                         scene.mainView,
                                         m2::rekeyingJournalPath().string(),
                                         {},
                                         [] { FAIL() << "refused"; },
                                         [&scene](const ProcessReport& r) { scene.report = r; }});
}

// Logged on with the new password, and the record of an unfinished change naming the notes.
void logOnWithTheNotesLeft(const Scene& scene) {
    PasswordCredentials::instance().setPassword(m2::Secret(kNewPassword));
    PasswordCredentials::instance().setHint(kNewHint);
    m2::RekeyingJournal journal;
    journal.notesPath = scene.notesFile.string();
    ASSERT_TRUE(m2::writeRekeyingJournal(m2::rekeyingJournalPath(), journal));
}

// Sets a folder's mode for one scope.
class FolderMode {
  public:
    FolderMode(fs::path folder, fs::perms mode) : folder_(std::move(folder)) {
        fs::permissions(folder_, mode);
    }
    ~FolderMode() { restore(); }
    FolderMode(const FolderMode&) = delete;
    FolderMode& operator=(const FolderMode&) = delete;
    void restore() { fs::permissions(folder_, fs::perms::owner_all); }

  private:
    fs::path folder_;
};

// A note saved at any moment of a change of the master password is kept: held while the
// notes file is re-keyed, then written under the new password; nothing says it failed.
TEST(NotesDuringAChangeOfMasterPassword, ANoteSavedAtEverySealStepReachesTheFile) {
    int step = 0;
    for (;; ++step) {
        SCOPED_TRACE("seal step " + std::to_string(step));
        Scene scene(kOldPassword, kOldHint);
        scene.store.load();
        ASSERT_EQ(m2::test::labelsOf(scene.store.notes), (Strings{"one", "two"}));
        NewCredentials to;
        HeldAtSealStep held(step);
        ASSERT_FALSE(startChange(scene, to.credentials).has_value());
        const std::string label = "saved at step " + std::to_string(step);
        const bool reached = held.run(scene.mainQueue.queue(), scene.report,
                                      [&] { EXPECT_TRUE(scene.store.newNote(note(label))); });
        if (!reached) {
            break;
        }
        scene.mainQueue->drain();
        EXPECT_EQ(scene.storedUnder(kNewPassword), (Strings{"one", "two", label}));
        EXPECT_TRUE(scene.store.isSaved());
        EXPECT_EQ(scene.alertDetails(), Strings{});
        EXPECT_TRUE(scene.env.workingFoldersEmpty());
        // Saves after the run go to the new password as well.
        EXPECT_TRUE(scene.store.newNote(note("after")));
        EXPECT_EQ(scene.storedUnder(kNewPassword), (Strings{"one", "two", label, "after"}));
    }
    EXPECT_GE(step, 10) << "the notes file and the document each have their seal steps";
}

// Finishing a stopped change at log-on: until the notes file is re-keyed the store holds no
// notes of it, so adding one is refused with the true reason and the file stays as it is;
// once it is re-keyed the notes are read and a new one joins them.
TEST(NotesDuringAChangeOfMasterPassword, AFinishRefusesNotesUntilTheFileIsReadThenKeepsThemAll) {
    int step = 0;
    for (;; ++step) {
        SCOPED_TRACE("seal step " + std::to_string(step));
        Scene scene(kOldPassword, kOldHint);
        PasswordCredentials::instance().setPassword(m2::Secret(kNewPassword));
        PasswordCredentials::instance().setHint(kNewHint);
        m2::RekeyingJournal journal;
        journal.notesPath = scene.notesFile.string();
        journal.documents.push_back(
            {scene.library.fileManager.library[0]->id, scene.document.string()});
        ASSERT_TRUE(m2::writeRekeyingJournal(m2::rekeyingJournalPath(), journal));
        scene.store.load();
        ASSERT_TRUE(scene.store.cannotOpenNotesFile());
        const std::string before = m2::test::readFile(scene.notesFile);

        EXPECT_FALSE(scene.store.newNote(note("too early")));
        EXPECT_EQ(m2::test::readFile(scene.notesFile), before);
        ASSERT_EQ(scene.alertDetails().size(), 1u);
        EXPECT_NE(scene.alertDetails()[0].find("Finish the change of your master password first"),
                  std::string::npos)
            << scene.alertDetails()[0];

        HeldAtSealStep held(step);
        bool lent = false;
        ASSERT_FALSE(
            MasterPasswordChange::finish({m2::Secret(kOldPassword),
                                          PasswordCredentials::instance(),
                                          scene.mainView,
                                          m2::rekeyingJournalPath().string(),
                                          {},
                                          [] { FAIL() << "refused"; },
                                          [&](const ProcessReport& r) { scene.report = r; }})
                .has_value());
        const bool reached = held.run(scene.mainQueue.queue(), scene.report, [&] {
            lent = scene.store.rekeying();
            EXPECT_EQ(scene.store.newNote(note("while finishing")), !lent);
        });
        if (!reached) {
            break;
        }
        scene.mainQueue->drain();
        const Strings alerts = scene.alertDetails();
        if (lent) {
            ASSERT_EQ(alerts.size(), 2u);
            EXPECT_NE(alerts[1].find("being moved to your current master password"),
                      std::string::npos)
                << alerts[1];
        } else {
            EXPECT_EQ(alerts.size(), 1u);
        }
        Strings expected{"one", "two"};
        if (!lent) {
            expected.push_back("while finishing");
        }
        EXPECT_EQ(scene.storedUnder(kNewPassword), expected);
        EXPECT_EQ(m2::test::labelsOf(scene.store.notes), expected);
        EXPECT_TRUE(scene.store.newNote(note("after")));
        expected.push_back("after");
        EXPECT_EQ(scene.storedUnder(kNewPassword), expected);
        EXPECT_TRUE(scene.env.workingFoldersEmpty());
    }
    EXPECT_GE(step, 10);
}

// The notes folder, which is also where the record of unfinished work lives, cannot be
// written: the change is not reported done, its record is kept elsewhere, the notes open
// throughout, and once the folder can be written again the change finishes.
TEST(NotesDuringAChangeOfMasterPassword, NotesThatCannotBeSealedLeaveTheChangeUnfinished) {
    Scene scene(kOldPassword, kOldHint);
    scene.store.load();
    ASSERT_EQ(m2::test::labelsOf(scene.store.notes), (Strings{"one", "two"}));
    const fs::path base = m2::rekeyingJournalPath().parent_path();
    fs::create_directories(base);
    FolderMode notesFolder(scene.notesFile.parent_path(),
                           fs::perms::owner_read | fs::perms::owner_exec);
    FolderMode baseFolder(base, fs::perms::owner_read | fs::perms::owner_exec);
    NewCredentials to;

    ASSERT_FALSE(startChange(scene, to.credentials).has_value());
    runToTheEnd(scene.mainQueue.queue(), scene.report);
    EXPECT_TRUE(scene.report->canceled()) << "not reported as done";
    ASSERT_FALSE(scene.report->failure().empty());
    const std::string reason = scene.report->failure()[0].reason;
    EXPECT_EQ(scene.report->failure()[0].path, scene.notesFile.string());
    EXPECT_NE(reason.find("still under your previous master password"), std::string::npos)
        << reason;
    EXPECT_NE(reason.find("cannot be written"), std::string::npos) << reason;
    auto journal = m2::readKeptJournal(m2::rekeyingJournalPath());
    ASSERT_TRUE(journal.has_value()) << "kept where it can be written";
    EXPECT_EQ(journal->notesPath, scene.notesFile.string());
    EXPECT_EQ(PasswordCredentials::instance().password(), kNewPassword);
    EXPECT_EQ(scene.storedUnder(kOldPassword), (Strings{"one", "two"}));

    // In between, the notes still open: the store reads them under the old password.
    scene.store.load();
    EXPECT_FALSE(scene.store.cannotOpenNotesFile());
    EXPECT_EQ(m2::test::labelsOf(scene.store.notes), (Strings{"one", "two"}));
    EXPECT_EQ(scene.store.whyNotWritable(), "");

    // The next log-on, with the new password alone: the notes are told as left by the
    // change, which is offered again, and finishing while the folder is still read-only
    // changes nothing but opens them.
    scene.store.unload();
    scene.store.load();
    EXPECT_TRUE(scene.store.cannotOpenNotesFile());
    EXPECT_TRUE(scene.store.underUnfinishedChange());
    ASSERT_FALSE(finishChange(scene).has_value());
    runToTheEnd(scene.mainQueue.queue(), scene.report);
    EXPECT_TRUE(scene.report->canceled());
    EXPECT_EQ(m2::test::labelsOf(scene.store.notes), (Strings{"one", "two"}));
    journal = m2::readKeptJournal(m2::rekeyingJournalPath());
    ASSERT_TRUE(journal.has_value());
    EXPECT_EQ(journal->notesPath, scene.notesFile.string());

    // A note saved meanwhile: refused with the true reason while the folder cannot be
    // written, then saved under the password the file opens with.
    EXPECT_TRUE(scene.store.newNote(note("between")));
    EXPECT_FALSE(scene.store.flushSave());
    const Strings alerts = scene.alertDetails();
    ASSERT_FALSE(alerts.empty());
    EXPECT_NE(alerts.back().find("cannot be written"), std::string::npos) << alerts.back();
    notesFolder.restore();
    EXPECT_TRUE(scene.store.flushSave());
    EXPECT_EQ(scene.storedUnder(kOldPassword), (Strings{"one", "two", "between"}));

    baseFolder.restore();
    scene.store.unload();
    scene.store.load();
    ASSERT_FALSE(finishChange(scene).has_value());
    runToTheEnd(scene.mainQueue.queue(), scene.report);
    EXPECT_FALSE(scene.report->canceled());
    EXPECT_EQ(scene.report->failure().size(), 0u);
    EXPECT_FALSE(m2::readKeptJournal(m2::rekeyingJournalPath()).has_value());
    EXPECT_FALSE(fs::exists(m2::fallbackJournalPath(m2::rekeyingJournalPath())));
    EXPECT_EQ(scene.storedUnder(kNewPassword), (Strings{"one", "two", "between"}));
    EXPECT_TRUE(scene.store.newNote(note("after")));
    EXPECT_EQ(scene.storedUnder(kNewPassword), (Strings{"one", "two", "between", "after"}));
    EXPECT_TRUE(scene.env.workingFoldersEmpty());
}

// A record that still names notes already under the new password (the run that moved them
// ended before it said so): finishing it leaves the notes saving under the new password.
TEST(NotesDuringAChangeOfMasterPassword, AFinishThatFindsTheNotesDoneKeepsThemSaving) {
    Scene scene(kNewPassword, kNewHint);
    ASSERT_NO_FATAL_FAILURE(logOnWithTheNotesLeft(scene));
    scene.store.load();
    ASSERT_EQ(m2::test::labelsOf(scene.store.notes), (Strings{"one", "two"}));

    ASSERT_FALSE(finishChange(scene).has_value());
    runToTheEnd(scene.mainQueue.queue(), scene.report);
    EXPECT_TRUE(scene.store.newNote(note("after")));
    EXPECT_TRUE(scene.store.flushSave());
    EXPECT_EQ(scene.storedUnder(kNewPassword), (Strings{"one", "two", "after"}));
    EXPECT_EQ(scene.alertDetails(), Strings{});
    EXPECT_FALSE(m2::readKeptJournal(m2::rekeyingJournalPath()).has_value());
}

// An error thrown at any step of sealing, in a change or in its finish, ends the run with no
// plain copy of the notes left behind, and the notes save afterwards under the password that
// opens their file.
TEST(NotesDuringAChangeOfMasterPassword, AnErrorAtAnySealStepLeavesNoPlainNotesAndSavesGoOn) {
    for (const bool finishing : {false, true}) {
        int step = 0;
        for (;; ++step) {
            SCOPED_TRACE((finishing ? "finish, seal step " : "change, seal step ") +
                         std::to_string(step));
            Scene scene(kOldPassword, kOldHint);
            NewCredentials to;
            if (finishing) {
                ASSERT_NO_FATAL_FAILURE(logOnWithTheNotesLeft(scene));
            }
            scene.store.load();
            std::atomic<int> reached{0};
            SecurityManagerExtensions::setSealStepHook([&reached, step](auto) {
                if (reached++ == step) {
                    throw std::runtime_error("injected");
                }
            });
            ASSERT_FALSE(
                (finishing ? finishChange(scene) : startChange(scene, to.credentials)).has_value());
            runToTheEnd(scene.mainQueue.queue(), scene.report);
            SecurityManagerExtensions::setSealStepHook(nullptr);
            if (reached <= step) {
                break;  // every step has had its error
            }
            EXPECT_TRUE(scene.env.workingFoldersEmpty()) << "no plain notes left";
            const auto alertsBefore = scene.alertDetails().size();
            EXPECT_TRUE(scene.store.newNote(note("after")));
            scene.mainQueue->drain();
            EXPECT_TRUE(scene.store.flushSave());
            const Strings underNew = scene.storedUnder(kNewPassword);
            const Strings stored =
                underNew == Strings{"<not opened>"} ? scene.storedUnder(kOldPassword) : underNew;
            EXPECT_EQ(stored, (Strings{"one", "two", "after"}));
            EXPECT_EQ(scene.alertDetails().size(), alertsBefore) << "nothing says it failed";
            EXPECT_TRUE(scene.env.workingFoldersEmpty());
        }
        EXPECT_GE(step, 5);
    }
}

}  // namespace
