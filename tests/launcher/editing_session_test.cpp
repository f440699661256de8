// The editing session's seal-back with real files, a fixed clock and scripted answers: the
// edits never replace another version of the document, and a kept save is never the only copy
// that goes.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "M2 Launcher/OpenFiles/Checkpoints.h"
#include "M2 Launcher/OpenFiles/EditingSession.h"
#include "M2 Launcher/OpenFiles/OpenFileManager.h"
#include "Sealkit/SealkitFacade.h"
#include "app/services/SecurityManagerExtensions.h"
#include "support/ScopedDocuments.h"
#include "support/TestFiles.h"

namespace fs = std::filesystem;
using m2::EditingSession;
using m2::OpenFileItem;
using m2::SecurityManagerExtensions;
using m2::test::listFolder;
using m2::test::readFile;
using m2::test::TempDir;
using m2::test::writeFile;

namespace {

const std::string kPassword = "secret-password";

class FixedClock final : public m2::SessionClock {
  public:
    [[nodiscard]] std::chrono::system_clock::time_point now() const override { return at; }
    std::chrono::system_clock::time_point at =
        std::chrono::system_clock::from_time_t(1'800'000'000);
};

// Answers each question with the next scripted answer (No when none is left) and keeps what
// was said.
class ScriptedQuestions final : public m2::SessionQuestions {
  public:
    void tell(const std::string& message, const std::string& details) override {
        told.emplace_back(message, details);
    }
    bool ask(const std::string& message, const std::string& details) override {
        asked.emplace_back(message, details);
        const bool yes = !answers.empty() && answers.front();
        if (!answers.empty()) {
            answers.pop_front();
        }
        return yes;
    }
    void reveal(const std::string& path) override { revealed.push_back(path); }

    std::deque<bool> answers;
    std::vector<std::pair<std::string, std::string>> told;
    std::vector<std::pair<std::string, std::string>> asked;
    std::vector<std::string> revealed;
};

void setPrivateFolders(const fs::path& root) {
    for (const char* sub : {"run", "state", "cache", "tmp"}) {
        fs::create_directories(root / sub);
        ::chmod((root / sub).c_str(), 0700);
    }
    ::setenv("XDG_RUNTIME_DIR", (root / "run").c_str(), 1);
    ::setenv("XDG_STATE_HOME", (root / "state").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);
    ::setenv("TMPDIR", (root / "tmp").c_str(), 1);
}

class EditingSessionTest : public ::testing::Test {
  protected:
    EditingSessionTest() {
        setPrivateFolders(root_.path());
        fs::create_directories(docs());
    }
    ~EditingSessionTest() override { SecurityManagerExtensions::setSealStepHook({}); }

    [[nodiscard]] fs::path docs() const { return root_ / "docs"; }
    [[nodiscard]] fs::path document() const { return docs() / "letter.txt.m2p"; }

    // A sealed "letter.txt" holding `text`, put in place the way a sync client does it (a
    // temporary name, then a rename over whatever is there).
    void sealDocument(const std::string& text, const std::string& password = kPassword) const {
        const fs::path scratch = root_ / "scratch";
        fs::create_directories(scratch);
        writeFile(scratch / "letter.txt", text);
        Encryptor encryptor(password, "my hint", false, false);
        const SealkitOutcome sealed =
            encryptor.encryptFileOutcome((scratch / "letter.txt").string(), "my hint");
        ASSERT_TRUE(sealed.succeeded()) << sealed.message;
        fs::rename(sealed.path, docs() / ".syncthing.letter.tmp");
        fs::rename(docs() / ".syncthing.letter.tmp", document());
    }
    static std::string plainOf(const fs::path& sealed, const std::string& password = kPassword) {
        const TempDir dir;
        const fs::path copy = dir / sealed.filename();
        fs::copy_file(sealed, copy);
        Decryptor decryptor(password, "");
        const SealkitOutcome plain = decryptor.decryptFileOutcome(copy.string(), "");
        return plain.succeeded() ? readFile(plain.path) : "<does not open>";
    }

    // Opens the document as the launcher does.
    void open() {
        auto opening = EditingSession::open(document().string(), kPassword, "my hint", records_,
                                            questions_, clock_);
        ASSERT_EQ(opening.outcome, EditingSession::Opening::Outcome::opened) << opening.reason;
        session_ = std::move(opening.session);
    }
    [[nodiscard]] fs::path copy() const { return session_->item().plainPath; }
    void save(const std::string& text) const { writeFile(copy(), text); }
    void keepCheckpoint() {
        const m2::CheckpointResult kept = m2::sealCheckpoint(copy(), session_->item().checkpoint,
                                                             kPassword, "my hint", false, false);
        ASSERT_TRUE(kept.ok) << kept.reason;
        session_->checkpointKept(kept.saved);
    }
    // Nothing of the session is left: no record, no checkpoint, no working folder.
    void expectNothingLeft() const {
        EXPECT_EQ(records_.openFiles(), std::vector<OpenFileItem>{});
        EXPECT_FALSE(fs::exists(session_->item().checkpoint));
        EXPECT_FALSE(fs::exists(fs::path(copy()).parent_path()));
    }
    [[nodiscard]] std::string editedName(int n = 0) const {
        return EditingSession::editedName(document(), hostName(), "2027-01-15 08.00", n)
            .filename()
            .string();
    }
    static std::string hostName() {
        char name[256] = {};
        ::gethostname(name, sizeof name - 1);
        return name;
    }

    TempDir root_;
    m2::test::ScopedDocuments documents_;
    m2::OpenFileManager records_;
    FixedClock clock_;
    ScriptedQuestions questions_;
    std::unique_ptr<EditingSession> session_;
};

// Opening records the document before anything is decrypted and refuses what it must, leaving
// nothing behind: no record, no working folder, no copy of the record.
TEST_F(EditingSessionTest, OpeningRecordsTheDocumentOrLeavesNothing) {
    using Outcome = EditingSession::Opening::Outcome;
    sealDocument("first\n");
    const auto stateFiles = [&] {
        const fs::path folder = root_ / "state/morvane2/checkpoints";
        return fs::exists(folder) ? listFolder(folder) : std::vector<std::string>{};
    };
    const auto workingFolders = [&] { return listFolder(root_ / "run/morvane2"); };

    auto wrong = EditingSession::open(document().string(), "wrong-password", "my hint", records_,
                                      questions_, clock_);
    EXPECT_EQ(wrong.outcome, Outcome::notDecrypted);
    EXPECT_EQ(records_.openFiles(), std::vector<OpenFileItem>{});
    EXPECT_EQ(workingFolders(), std::vector<std::string>{});
    EXPECT_EQ(stateFiles(), std::vector<std::string>{});

    auto first =
        EditingSession::open(document().string(), kPassword, "hint", records_, questions_, clock_);
    ASSERT_EQ(first.outcome, Outcome::opened) << first.reason;
    const OpenFileItem& item = first.session->item();
    EXPECT_EQ(readFile(item.plainPath), "first\n");
    EXPECT_EQ(first.session->hint(), "my hint") << "the document's own hint, not the argument's";
    ASSERT_EQ(records_.openFiles(), std::vector<OpenFileItem>{item});
    EXPECT_EQ(item.host, m2::OpenFileManager::thisMachine());
    EXPECT_EQ(item.copy, m2::DocumentIdentity::ofEntry(item.plainPath));
    EXPECT_EQ(m2::recordKeptBeside(item.checkpoint), item);

    auto second = EditingSession::open((docs() / "." / "letter.txt.m2p").string(), kPassword,
                                       "my hint", records_, questions_, clock_);
    EXPECT_EQ(second.outcome, Outcome::alreadyOpen);
    EXPECT_EQ(records_.openFiles().size(), 1u);
    EXPECT_EQ(workingFolders().size(), 1u);
}

TEST(EditingSessionNames, EditsBesideAnotherVersionAreNamedForWhatTheyAre) {
    struct Case {
        std::string document;
        int n;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"letter.txt.m2p", 0, "letter (edited on box 2027-01-15 08.00).txt.m2p"},
        {"letter.txt.m2p", 1, "letter (edited on box 2027-01-15 08.00 2).txt.m2p"},
        {"ZXQ81.m2p", 0, "ZXQ81 (edited on box 2027-01-15 08.00).m2p"},
        {".notes.m2p", 0, ".notes (edited on box 2027-01-15 08.00).m2p"},
        {"letter.txt.m2p", 1000, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.document + " " + std::to_string(c.n));
        const fs::path name = EditingSession::editedName(fs::path("/docs") / c.document, "box",
                                                         "2027-01-15 08.00", c.n);
        EXPECT_EQ(name.filename().string(), c.expected);
    }
}

// Each case: whether the user saved an edit, and whether another version took the document's
// place while it was open (a sync client's rename, or a replacement in the moment between the
// sealing and its placing). The edits land in the document only while it is the one opened;
// otherwise beside it under a name saying what they are, and the user is told which is which.
TEST_F(EditingSessionTest, TheEditsNeverReplaceAnotherVersionOfTheDocument) {
    enum class Replaced { no, whileOpen, whileSealing };
    struct Case {
        std::string name;
        bool edited;
        Replaced replaced;
        std::string document;               // what the document holds afterwards
        std::optional<std::string> beside;  // what the edits sealed beside it hold
    };
    const std::vector<Case> cases = {
        {"edited", true, Replaced::no, "mine\n", std::nullopt},
        {"read only", false, Replaced::no, "first\n", std::nullopt},
        {"edited, replaced while open", true, Replaced::whileOpen, "theirs\n", "mine\n"},
        {"read only, replaced while open", false, Replaced::whileOpen, "theirs\n", std::nullopt},
        {"edited, replaced while sealing", true, Replaced::whileSealing, "theirs\n", "mine\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(docs());
        fs::create_directories(docs());
        questions_ = ScriptedQuestions();
        sealDocument("first\n");
        open();
        if (c.edited) {
            save("mine\n");
        }
        if (c.replaced == Replaced::whileOpen) {
            sealDocument("theirs\n");
        }
        if (c.replaced == Replaced::whileSealing) {
            SecurityManagerExtensions::setSealStepHook([&](SecurityManagerExtensions::SealStep s) {
                if (s == SecurityManagerExtensions::SealStep::sealed) {
                    sealDocument("theirs\n");
                }
            });
        }
        const auto outcome = session_->sealBack();
        SecurityManagerExtensions::setSealStepHook({});

        EXPECT_TRUE(outcome.finished());
        EXPECT_EQ(plainOf(document()), c.document);
        std::vector<std::string> names = {document().filename().string()};
        if (c.beside) {
            const fs::path beside = docs() / editedName();
            EXPECT_EQ(plainOf(beside), *c.beside);
            EXPECT_EQ(outcome.editedBeside, beside.string());
            names.insert(names.begin(), beside.filename().string());
            ASSERT_EQ(questions_.told.size(), 1u);
            EXPECT_EQ(questions_.told[0].first,
                      "Another version of letter.txt.m2p was saved while you edited it");
            EXPECT_NE(questions_.told[0].second.find(document().string() + " was replaced"),
                      std::string::npos);
            EXPECT_NE(questions_.told[0].second.find("Your edits are kept encrypted with the same "
                                                     "password and hint at " +
                                                     beside.string()),
                      std::string::npos)
                << questions_.told[0].second;
        } else {
            EXPECT_EQ(questions_.told, (std::vector<std::pair<std::string, std::string>>{}));
        }
        EXPECT_EQ(listFolder(docs()), names);
        expectNothingLeft();
    }
}

// Edits sealed beside another version never take a name that is taken.
TEST_F(EditingSessionTest, EditsBesideAnotherVersionNeverReplaceAFileOfTheirName) {
    sealDocument("first\n");
    open();
    save("mine\n");
    sealDocument("theirs\n");
    writeFile(docs() / editedName(), "someone's file");
    (void)session_->sealBack();
    EXPECT_EQ(readFile(docs() / editedName()), "someone's file");
    EXPECT_EQ(plainOf(docs() / editedName(1)), "mine\n");
    EXPECT_EQ(plainOf(document()), "theirs\n");
}

// The copy removed before its application ended (a cache cleaner, or the editor itself): the
// last save kept as the checkpoint is offered, never dropped; Yes puts it in place while the
// document is the one opened, otherwise it is kept beside the document, named, and the user
// is told which password opens it.
TEST_F(EditingSessionTest, AVanishedCopysLastSaveIsOfferedNeverDropped) {
    struct Case {
        std::string name;
        bool saved;     // a checkpoint holds a save
        bool replaced;  // another version took the document's place
        bool yes;       // the answer to the offer
        bool asked;
        std::string document;
        std::optional<std::string> recovered;  // "letter.txt_(recovered).m2p"
        std::string told;                      // the one message; empty: none
    };
    const std::vector<Case> cases = {
        {"yes", true, false, true, true, "saved\n", std::nullopt, ""},
        {"no", true, false, false, true, "first\n", "saved\n",
         "Your last save of letter.txt is kept encrypted"},
        {"replaced", true, true, true, false, "theirs\n", "saved\n",
         "Your last save of letter.txt is kept encrypted"},
        {"never saved", false, false, true, false, "first\n", std::nullopt,
         "Nothing to encrypt again"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(docs());
        fs::create_directories(docs());
        questions_ = ScriptedQuestions();
        questions_.answers = {c.yes};
        sealDocument("first\n");
        open();
        if (c.saved) {
            save("saved\n");
            keepCheckpoint();
        }
        fs::remove(copy());
        if (c.replaced) {
            sealDocument("theirs\n");
        }
        const auto outcome = session_->sealBack();

        EXPECT_TRUE(outcome.copyGone);
        EXPECT_TRUE(outcome.finished());
        EXPECT_EQ(plainOf(document()), c.document);
        ASSERT_EQ(questions_.asked.size(), c.asked ? 1u : 0u);
        if (c.asked) {
            EXPECT_EQ(questions_.asked[0].first, "Your last save of letter.txt is kept");
            EXPECT_NE(questions_.asked[0].second.find("Your last save, made at "),
                      std::string::npos);
            EXPECT_TRUE(questions_.asked[0].second.ends_with("Put it in place of " +
                                                             document().string() + " now?"));
        }
        std::vector<std::string> names = {document().filename().string()};
        if (c.recovered) {
            const fs::path kept = docs() / "letter.txt_(recovered).m2p";
            EXPECT_EQ(plainOf(kept), *c.recovered);
            names.push_back(kept.filename().string());
        }
        EXPECT_EQ(listFolder(docs()), names);
        if (c.told.empty()) {
            EXPECT_EQ(questions_.told.size(), 0u);
        } else {
            ASSERT_EQ(questions_.told.size(), 1u);
            EXPECT_EQ(questions_.told[0].first, c.told);
            if (c.recovered) {
                EXPECT_NE(questions_.told[0].second.find(
                              "encrypted with the password you opened the document with"),
                          std::string::npos);
            } else {
                EXPECT_NE(questions_.told[0].second.find("no save of it was kept"),
                          std::string::npos);
            }
        }
        expectNothingLeft();
    }
}

// A kept save that cannot be placed anywhere stays, and so does the record naming it: the next
// launcher offers it again.
TEST_F(EditingSessionTest, ASaveThatCannotBeKeptBesideTheDocumentKeepsItsCheckpoint) {
    sealDocument("first\n");
    open();
    save("saved\n");
    keepCheckpoint();
    fs::remove(copy());
    ::chmod(docs().c_str(), 0500);
    questions_.answers = {false};
    const auto outcome = session_->sealBack();
    ::chmod(docs().c_str(), 0700);

    EXPECT_FALSE(outcome.finished());
    EXPECT_EQ(plainOf(session_->item().checkpoint), "saved\n");
    EXPECT_EQ(records_.openFiles().size(), 1u);
    ASSERT_EQ(questions_.told.size(), 1u);
    EXPECT_NE(questions_.told[0].second.find("Your last save is encrypted already and kept at " +
                                             session_->item().checkpoint),
              std::string::npos)
        << questions_.told[0].second;
}

// The document out of reach at the seal-back (a stick pulled): nothing is lost, and the user
// reads where the checkpoint holding the edit is, not only of a plain copy in a folder emptied
// at log-out.
TEST_F(EditingSessionTest, ADocumentOutOfReachNamesTheCheckpointHoldingTheEdit) {
    sealDocument("first\n");
    open();
    save("mine\n");
    keepCheckpoint();
    fs::rename(docs(), root_ / "pulled");
    const auto outcome = session_->sealBack();
    fs::rename(root_ / "pulled", docs());

    EXPECT_FALSE(outcome.finished());
    EXPECT_EQ(plainOf(session_->item().checkpoint), "mine\n");
    EXPECT_EQ(records_.openFiles().size(), 1u);
    ASSERT_EQ(questions_.told.size(), 1u);
    EXPECT_NE(questions_.told[0].second.find("Your last save, made at "), std::string::npos);
    EXPECT_NE(
        questions_.told[0].second.find(", is kept encrypted at " + session_->item().checkpoint +
                                       ": open " + document().string() + " again"),
        std::string::npos)
        << questions_.told[0].second;
    EXPECT_EQ(plainOf(document()), "first\n");
}

}  // namespace
