/*
 * Tests a change of the master password that MasterPasswordChange::start runs on a worker, while
 * the test thread drains a manual main queue until the completion callback has stored a
 * ProcessReport. The fixture seals real files under chosen passwords and adds their library
 * entries in the same order. It fills a fresh PasswordCredentials with the new password and hint
 * over a fake keychain, and hands start the session credentials, the view, the library, the notes
 * path, an open-for-editing predicate, the progress and label fakes and the callback. The tests
 * check which files end under which password, the order of the report, refusals that touch
 * nothing, failures on a read-only tmpfs, and stops and exceptions that end the run with a journal
 * naming what is left.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/library/LibraryManager.h"
#include "app/library/MainViewServices.h"
#include "app/library/NotesFileOwner.h"
#include "app/library/PasswordRekeying.h"
#include "app/library/RekeyingJournal.h"
#include "app/services/PasswordCredentials.h"
#include "platform/BackgroundJob.h"
#include "platform/Dispatch.h"
#include "platform/FileAttributes.h"
#include "support/FakeKeychain.h"
#include "support/LibraryTesting.h"
#include "support/MemoryProgress.h"
#include "support/RekeyingLibrary.h"
#include "support/TestFiles.h"

namespace fs = std::filesystem;
using m2::CurrentProcess;
using m2::MasterPasswordChange;
using m2::PasswordCredentials;
using m2::ProcessReport;
using m2::test::kNewHint;
using m2::test::kNewPassword;
using m2::test::kOldPassword;
using m2::test::kOtherPassword;
using m2::test::plainWith;
using m2::test::readFile;

namespace {

// A library of real sealed files and a notes file, the keyring stand-in, and a change of the
// master password run on a worker while the test thread plays the main thread.
class Rekeying : public testing::Test {
  protected:
    // Every file added without a folder lands in env.folder(), and workingFoldersEmpty is how the
    // tests check that no temporary copies survive a run.
    m2::test::NotesEnvironment env;  // the logged-in password is kOldPassword
    // Main-thread work posted by the run waits in this queue until finish drains it, so the test
    // decides when each main-thread step runs.
    m2::platform::ScopedManualMainQueue mainQueue;
    m2::LibraryManager library;
    m2::test::RecordingMainView mainView;
    // The same keychain backs newCredentials and the fresh PasswordCredentials the first test
    // builds to check the stored digest; setting failWith makes storing the new password fail.
    std::shared_ptr<m2::test::FakeKeychain> keychain = std::make_shared<m2::test::FakeKeychain>();
    // The target credentials, filled in SetUp; the session's own credentials are
    // PasswordCredentials::instance(), which the tests expect to follow the keyring once the new
    // password is stored.
    PasswordCredentials newCredentials{keychain};
    std::shared_ptr<m2::test::MemoryProgressIndicator> progress =
        std::make_shared<m2::test::MemoryProgressIndicator>();
    std::shared_ptr<m2::test::MemoryTextField> label =
        std::make_shared<m2::test::MemoryTextField>();
    // Asked with a document's path; the small-disk test sets it to answer true for one path, and
    // that document is then reported as open for editing.
    m2::OpenForEditing openForEditing;
    // Empty until the callback given to start runs; finish waits on it, and tests that start a
    // second run reset it first.
    std::optional<ProcessReport> report;
    // Stays empty unless addNotes runs; start passes it as a string in either case.
    fs::path notes;

    // Runs before each test, so every start reads the same new password in both fields and
    // kNewHint.
    void SetUp() override {
        newCredentials.setPassword(Morvane::Security::Secret(kNewPassword));
        newCredentials.setPassword2(Morvane::Security::Secret(kNewPassword));
        newCredentials.setHint(kNewHint);
    }

    // Writes "contents of <name>", sealed under password when one is given or plain otherwise, in
    // folder or env.folder(). Sealing returns a path ending in ".m2p", and that path is both
    // returned and used for the entry, which is marked encrypted only when sealed. Tests later
    // read the plain text back through the path's stem.
    fs::path add(const std::string& name, const std::optional<std::string>& password,
                 const fs::path& folder = {}) {
        const fs::path where = folder.empty() ? env.folder() : folder;
        fs::path path = where / name;
        if (password) {
            path = m2::test::sealWith("contents of " + name, where, name, *password);
        } else {
            m2::test::writeFile(path, "contents of " + name);
        }
        // Entries keep the order of the add calls; the first test relies on this when it reads
        // library[2] as the foreign file's entry.
        library.fileManager.library.push_back(m2::test::entryFor(path, password.has_value()));
        return path;
    }

    void addNotes() {
        // Sealed under the old password as "notes", so the report and the folder listing name it
        // "notes.m2p".
        notes = m2::test::sealWith("<morvane/>", env.folder(), "notes", kOldPassword);
    }

    // A returned Refusal means the run never began; nullopt means it started and the callback will
    // store the report.
    std::optional<MasterPasswordChange::Refusal> start() {
        return MasterPasswordChange::start(
            {newCredentials, PasswordCredentials::instance(), mainView, library, notes.string(),
             openForEditing, progress, label, [this](const ProcessReport& r) { report = r; }});
    }

    // Plays the main thread until the run's last step has run.
    void finish() {
        // At most 100 rounds of waiting for queued work and draining it, so a run that never
        // reports fails the assertion below rather than hanging the test.
        for (int i = 0; i < 100 && !report; ++i) {
            m2::test::waitForMainQueueWork(mainQueue.queue());
            mainQueue->drain();
        }
        ASSERT_TRUE(report.has_value());
    }

    static std::vector<std::string> names(const std::vector<m2::Result>& results) {
        std::vector<std::string> out;
        for (const auto& r : results) {
            out.push_back(fs::path(r.path).filename().string() + ": " + r.reason);
        }
        return out;
    }
};

TEST_F(Rekeying, EncryptedEntriesAndNotesMoveToTheNewPasswordOthersStayAsTheyWere) {
    const fs::path one = add("one.txt", kOldPassword);
    const fs::path two = add("two.txt", kOldPassword);
    const fs::path foreign = add("foreign.txt", kOtherPassword);
    const fs::path plain = add("plain.txt", std::nullopt);
    addNotes();
    // Raw bytes of the file sealed under another password, kept to prove the run leaves it byte
    // for byte.
    const std::string foreignBefore = readFile(foreign);

    ASSERT_FALSE(start().has_value());
    EXPECT_EQ(mainView.state, CurrentProcess::changePassword);
    // Checked before finish drains anything: the new digest is already stored when start returns.
    EXPECT_TRUE(PasswordCredentials(keychain).validateWithKeychain(kNewPassword))
        << "the keyring holds the new digest before any file is touched";
    finish();

    for (const fs::path& path : {one, two}) {
        EXPECT_EQ(plainWith(path, kNewPassword), "contents of " + path.stem().string());
        EXPECT_EQ(plainWith(path, kOldPassword), std::nullopt);
    }
    EXPECT_EQ(plainWith(notes, kNewPassword), "<morvane/>");
    EXPECT_EQ(readFile(foreign), foreignBefore);
    EXPECT_EQ(readFile(plain), "contents of plain.txt");
    EXPECT_EQ(PasswordCredentials::instance().password(), kNewPassword);
    EXPECT_EQ(PasswordCredentials::instance().hint(), kNewHint);
    EXPECT_EQ(mainView.state, CurrentProcess::idel);

    EXPECT_EQ(report->currentProcess(), CurrentProcess::changePassword);
    // Notes come first, then the documents in library order; the plain file is no part of the run.
    EXPECT_EQ(names(report->success()),
              (std::vector<std::string>{"notes.m2p: ", one.filename().string() + ": ",
                                        two.filename().string() + ": "}));
    EXPECT_EQ(names(report->failure()),
              std::vector<std::string>{foreign.filename().string() + ": Password incorrect "});
    // The failure carries the id of the foreign file's entry, the third one added.
    EXPECT_EQ(report->failure()[0].id, library.fileManager.library[2]->id);
    // Names and the catalogue stay; nothing plain is left beside the documents or in the
    // private folders.
    EXPECT_EQ(m2::test::listFolder(env.folder()),
              (std::vector<std::string>{"foreign.txt.m2p", "notes.m2p", "one.txt.m2p", "plain.txt",
                                        "two.txt.m2p"}));
    EXPECT_TRUE(env.workingFoldersEmpty());
    // Four items count: the notes and the three sealed documents, with the plain file left out;
    // the last one handled is the foreign file, so the label names it and progress ends at 4.
    EXPECT_EQ(label->stringValue(),
              "Changing password (4 of 4) files : Current file: " + foreign.filename().string());
    EXPECT_EQ(progress->doubleValue(), 4.0);
}

// The longest name a folder allows still leaves room for every temporary of the run.
TEST_F(Rekeying, ADocumentWithTheLongestNameIsRekeyed) {
    // 247 letters plus ".txt" make 251 characters, and the ".m2p" added on sealing brings the
    // returned name to 255, as the next line asserts.
    const fs::path longest = add(std::string(247, 'l') + ".txt", kOldPassword);
    ASSERT_EQ(longest.filename().string().size(), 255u);
    ASSERT_FALSE(start().has_value());
    finish();
    EXPECT_EQ(plainWith(longest, kNewPassword), "contents of " + longest.stem().string());
    EXPECT_EQ(names(report->success()),
              std::vector<std::string>{longest.filename().string() + ": "});
    EXPECT_TRUE(report->failure().empty());
    // Only the sealed document remains in the folder, so no temporary of the run outlived it.
    EXPECT_EQ(m2::test::listFolder(env.folder()),
              std::vector<std::string>{longest.filename().string()});
    EXPECT_TRUE(env.workingFoldersEmpty());
}

TEST_F(Rekeying, RefusalsTouchNothing) {
    const fs::path one = add("one.txt", kOldPassword);
    const std::string before = readFile(one);

    // A view already busy refreshing is refused: the details name that process, and the keychain
    // holds no item afterwards.
    mainView.state = CurrentProcess::refreshingCloud;
    const auto busy = start();
    ASSERT_TRUE(busy.has_value());
    EXPECT_EQ(busy->message, "Could not change password.");
    EXPECT_EQ(busy->details, m2::asString(CurrentProcess::refreshingCloud));
    EXPECT_TRUE(keychain->items.empty());

    mainView.state = CurrentProcess::idel;
    // With the view idle but the keyring failing, start refuses with the keyring message instead.
    keychain->failWith = m2::platform::keychainAuthFailed;
    const auto refused = start();
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(refused->message, "Error");
    EXPECT_EQ(refused->details, "The system keyring could not store the new password.");

    // After both refusals the view is idle, nothing waits on the main queue, the file is unchanged
    // and the session keeps the old password.
    EXPECT_EQ(mainView.state, CurrentProcess::idel);
    EXPECT_EQ(mainQueue->pending(), 0U);
    EXPECT_EQ(readFile(one), before);
    EXPECT_EQ(PasswordCredentials::instance().password(), kOldPassword);
}

// The small disk comes first: a process joins a private mount namespace only while it runs
// one thread, and the fixture starts workers.
struct SmallDisk {
    // A 4 MiB tmpfs, 4 * 1024 * 1024 bytes; mounted() and whyNotMounted() say whether it could be
    // made.
    m2::test::SmallTmpfs mount{4 * 1024 * 1024};
};
// Bases are built in the order listed, so SmallDisk's mount exists before any Rekeying member
// starts a worker.
class RekeyingOnASmallDisk : protected SmallDisk, public Rekeying {};

TEST_F(RekeyingOnASmallDisk, SealingFailuresComeFirstAndLeaveTheDocumentUnderTheOldPassword) {
    if (!mount.mounted()) {
        GTEST_SKIP() << "no small tmpfs: " << mount.whyNotMounted();
    }
    const fs::path foreign = add("foreign.txt", kOtherPassword);
    // This document lives on the tmpfs, which is made read-only before the run, so resealing it
    // fails.
    const fs::path stuck = add("stuck.txt", kOldPassword, mount.path());
    const fs::path locked = add("locked.txt", kOldPassword);
    const fs::path editing = add("editing.txt", kOldPassword);
    // The locked flag is set on this one; the test expects it rekeyed all the same and the flag
    // set again afterwards.
    ASSERT_TRUE(m2::platform::setLocked(locked, true));
    ASSERT_TRUE(mount.setReadOnly(true));
    openForEditing = [&](const std::string& path) { return path == editing.string(); };

    ASSERT_FALSE(start().has_value());
    finish();
    // The tmpfs is made writable again only after the run, so reading the stuck file back happens
    // on a writable mount.
    ASSERT_TRUE(mount.setReadOnly(false));

    // The sealing failure is listed first even though the foreign file was added before it; the
    // locked file appears nowhere, since it succeeded.
    EXPECT_EQ(names(report->failure()),
              (std::vector<std::string>{"stuck.txt.m2p: Could not automatically re-encrypt files",
                                        "foreign.txt.m2p: Password incorrect ",
                                        "editing.txt.m2p: File is open for editing"}));
    EXPECT_EQ(plainWith(stuck, kOldPassword), "contents of stuck.txt");
    EXPECT_EQ(plainWith(editing, kOldPassword), "contents of editing.txt");
    EXPECT_EQ(plainWith(locked, kNewPassword), "contents of locked.txt");
    EXPECT_EQ(m2::platform::isLocked(locked), true) << "the read-only flag comes back";
    EXPECT_TRUE(env.workingFoldersEmpty());
    EXPECT_EQ(PasswordCredentials::instance().password(), kNewPassword)
        << "the keyring holds the new password, so the session follows it";
}

// The program's end stops a change between documents: what was done is under the new
// password, the rest under the old one and named by the journal for the next log-on.
TEST_F(Rekeying, AStopEndsTheRunBetweenDocumentsWithTheJournalNamingTheRest) {
    addNotes();
    const fs::path one = add("one.txt", kOldPassword);
    const fs::path two = add("two.txt", kOldPassword);
    const fs::path three = add("three.txt", kOldPassword);
    // The hook receives how many items are done; at 2 the stop is asked while two.txt is in hand,
    // and the report shows notes, one and two done, so that document is finished before the run
    // ends.
    m2::setRekeyingStepHook([](std::size_t done) {
        if (done == 2) {
            MasterPasswordChange::stop();  // asked while the second document is in hand
        }
    });
    ASSERT_FALSE(start().has_value());
    finish();
    m2::setRekeyingStepHook(nullptr);

    EXPECT_TRUE(report->canceled());
    EXPECT_EQ(names(report->success()),
              (std::vector<std::string>{"notes.m2p: ", "one.txt.m2p: ", "two.txt.m2p: "}));
    EXPECT_EQ(plainWith(two, kNewPassword), "contents of two.txt");
    EXPECT_EQ(plainWith(three, kOldPassword), "contents of three.txt");
    // The journal names only three.txt, and its notes path is empty because the notes were already
    // rekeyed.
    const auto journal = m2::readRekeyingJournal(m2::rekeyingJournalPath());
    ASSERT_TRUE(journal.has_value());
    EXPECT_TRUE(journal->notesPath.empty());
    ASSERT_EQ(journal->documents.size(), 1u);
    EXPECT_EQ(journal->documents[0].path, three.string());
    EXPECT_EQ(mainView.state, CurrentProcess::idel);
    EXPECT_TRUE(env.workingFoldersEmpty());

    // A later run is not stopped by the old request.
    ASSERT_TRUE(m2::writeRekeyingJournal(m2::rekeyingJournalPath(), m2::RekeyingJournal{}));
    report.reset();
    ASSERT_FALSE(start().has_value());
    finish();
    EXPECT_FALSE(report->canceled());
}

// The notes file's owner, recording what it is told.
class RecordingNotesOwner final : public m2::NotesFileOwner {
  public:
    std::vector<std::string> calls;
    void rekeyingStarts() override { calls.emplace_back("lent"); }
    // The label tells whether the file came back rekeyed and which of the two known passwords it
    // now opens with; the third argument is ignored.
    void rekeyingEnded(bool rekeyed, std::string_view password, const std::string&) override {
        // The password it now opens with: the owner keeps using it.
        calls.emplace_back(std::string(rekeyed ? "back rekeyed" : "back as it was") +
                           (password == kNewPassword   ? " under the new password"
                            : password == kOldPassword ? " under the old password"
                                                       : ""));
    }
    void loggedInPasswordFollows() override { calls.emplace_back("password follows"); }
};

// A view that keeps its state, does nothing for progress and status, and hands out the recording
// notes owner so the run's calls to it can be checked.
class ViewWithNotes final : public m2::MainViewServices {
  public:
    CurrentProcess state = CurrentProcess::idel;
    RecordingNotesOwner notes;
    [[nodiscard]] CurrentProcess currentState() const override { return state; }
    void setCurrentState(CurrentProcess next) override { state = next; }
    void showProgress(const std::string&) override {}
    void stopProgress() override {}
    void updateStatus() override {}
    [[nodiscard]] m2::NotesFileOwner* notesFileOwner() override { return &notes; }
};

// A run that throws (memory runs out, the random source fails) still ends: its last step
// hands the notes file back, the window is idle again, the report says what went wrong and
// the journal names what is left for the next log-on.
TEST_F(Rekeying, ARunThatThrowsEndsWithItsLastStepAndHandsTheNotesBack) {
    struct Case {
        const char* name;
        // True makes the worker's start throw; false throws from the step hook once two items are
        // done.
        bool beforeAnyDocument;  // else after the notes and the first document
        std::vector<std::string> notesCalls;
        std::vector<std::string> journalNames;
    };
    // The first case fails before the notes are touched, so they come back as they were and the
    // journal names both documents; the second fails after the notes and one document, so the
    // notes come back rekeyed, the logged-in password follows, and only the second document is
    // left.
    const Case cases[] = {
        {"before any document",
         true,
         // The file stays under the old password, and its owner keeps that one.
         {"lent", "back as it was under the old password"},
         {"before-one.txt.m2p", "before-two.txt.m2p"}},
        {"between documents",
         false,
         {"lent", "back rekeyed under the new password", "password follows"},
         {"between-two.txt.m2p"}},
    };
    // Made up front so the run has somewhere to write the journal in both cases.
    fs::create_directories(m2::rekeyingJournalPath().parent_path());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts clean: no entries, freshly sealed notes, documents whose prefix keeps
        // the journal names of the two cases apart, and the session back on the old password,
        // since the first case leaves it on the new one.
        library.fileManager.library.clear();
        fs::remove(notes);
        addNotes();
        const std::string prefix = c.beforeAnyDocument ? "before-" : "between-";
        add(prefix + "one.txt", kOldPassword);
        add(prefix + "two.txt", kOldPassword);
        PasswordCredentials::instance().setPassword(Morvane::Security::Secret(kOldPassword));
        // Built per case so the recorded notes calls start empty.
        ViewWithNotes view;
        report.reset();
        if (c.beforeAnyDocument) {
            m2::platform::BackgroundJob::setStartHook(
                [](const std::string&) { throw std::bad_alloc(); });
        } else {
            m2::setRekeyingStepHook([](std::size_t done) {
                if (done == 2) {
                    throw std::runtime_error("random device failed");
                }
            });
        }
        ASSERT_FALSE(
            MasterPasswordChange::start({newCredentials, PasswordCredentials::instance(), view,
                                         library, notes.string(), openForEditing, progress, label,
                                         [this](const ProcessReport& r) { report = r; }})
                .has_value());
        finish();
        // Both hooks are cleared before any check, so a failed expectation cannot leave them
        // throwing in the next case or test.
        m2::platform::BackgroundJob::setStartHook(nullptr);
        m2::setRekeyingStepHook(nullptr);

        EXPECT_EQ(view.notes.calls, c.notesCalls);
        EXPECT_EQ(view.state, CurrentProcess::idel);
        EXPECT_FALSE(MasterPasswordChange::running());
        EXPECT_TRUE(report->canceled());
        ASSERT_EQ(report->failure().size(), 1u);
        // Either throw is reported as one failure whose reason contains this phrase, with the
        // report marked canceled.
        EXPECT_NE(report->failure()[0].reason.find("stopped because of an error"),
                  std::string::npos)
            << report->failure()[0].reason;
        EXPECT_EQ(PasswordCredentials::instance().password(), kNewPassword)
            << "the keyring holds the new password, so the session follows it";
        const auto journal = m2::readRekeyingJournal(m2::rekeyingJournalPath());
        ASSERT_TRUE(journal.has_value());
        std::vector<std::string> pending;
        for (const auto& document : journal->documents) {
            pending.push_back(fs::path(document.path).filename().string());
        }
        EXPECT_EQ(pending, c.journalNames);
        EXPECT_TRUE(env.workingFoldersEmpty());
        // Emptied so the next case starts with no journal.
        ASSERT_TRUE(m2::writeRekeyingJournal(m2::rekeyingJournalPath(), m2::RekeyingJournal{}));
    }
}

TEST_F(Rekeying, AnEmptyLibraryGivesAnEmptyReport) {
    // Only a plain file: there are no sealed entries and no notes, yet the session still moves to
    // the new password.
    add("plain.txt", std::nullopt);
    ASSERT_FALSE(start().has_value());
    finish();
    EXPECT_TRUE(report->success().empty());
    EXPECT_TRUE(report->failure().empty());
    EXPECT_EQ(PasswordCredentials::instance().password(), kNewPassword);
}

}  // namespace
