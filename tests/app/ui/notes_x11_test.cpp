// Notes end to end: the real `morvane2` on an X server (xvfb-run) with its own bus and
// keyring in a private home. The program logs in, opens the notes view, sets up the notes
// file in the default place and creates two notes in the editor; after a quit and a new start
// the notes view shows both. The notes file, decrypted with the password, holds both notes;
// screenshots of the setup sheet, the editor and the grid go under the build folder.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>

#include "app/notes/NoteReader.h"
#include "support/RekeyingLibrary.h"
#include "support/X11Driving.h"
#include "support/X11Programs.h"

namespace fs = std::filesystem;
using namespace m2::test;

namespace {

const std::string kTitle = "Morvane 2 Riravevovavi";
// Where Log Off is on the notes view's toolbar.
constexpr int kLogOffX = 341;

// Runs inside the keyring session: the master password in the keyring, as after a first run.
int seed() {
    return m2::test::storeMasterPassword(kOldPassword, m2::test::kOldHint) ? 0 : 2;
}

// Starts the program and logs in; answers the main window, 0 when it did not open.
unsigned long logIn(const m2::test::KeyringHome& home, QProcess& program) {
    home.run(program, M2_BINARY_DIR "/morvane2");
    if (!program.waitForStarted(10000)) {
        return 0;
    }
    const unsigned long login = m2::test::waitForX11Window("Login", 60);
    if (login == 0) {
        return 0;
    }
    xdo({"windowfocus", "--sync", QString::number(login), "type", "--delay", "20", kOldPassword});
    press(login, "Return");
    const unsigned long main = m2::test::waitForX11Window(kTitle, 30);
    if (main != 0) {
        (void)waitForDrawn(main);  // its toolbar is there to be clicked
    }
    return main;
}

void showNotes(unsigned long main) {
    clickAt(main, 509, 45);  // the toolbar's Notes button
}

void seedKeyring(const m2::test::KeyringHome& home) {
    QProcess seeding;
    home.run(seeding, QCoreApplication::applicationFilePath(), {"--seed"});
    ASSERT_TRUE(seeding.waitForFinished(60000));
    ASSERT_EQ(seeding.exitCode(), 0) << "seeding the keyring failed";
}

// The notes view at first use: the setup sheet, its default place already chosen, accepted.
void setUpNotes(const QProcess& program, unsigned long main, const std::string& shot) {
    showNotes(main);
    const unsigned long setup = waitForOtherWindow(program, main, 10);
    ASSERT_NE(setup, 0UL) << "no notes setup sheet on first use";
    (void)waitForDrawn(setup);
    if (!shot.empty()) {
        screenshot(setup, shot);
    }
    press(setup, "Return");
    ASSERT_TRUE(waitForOnlyMain(program, main, 10)) << "the setup sheet did not close";
}

// A new note typed in the editor from the toolbar's Add Note button, the first of the notes
// view's toolbar, and not yet created; answers the editor, 0 when none came.
unsigned long typeNote(const QProcess& program, unsigned long main, const QString& title,
                       int categorySteps, const QString& content, const std::string& shot) {
    clickAt(main, 40, 45);
    const unsigned long editor = waitForOtherWindow(program, main, 10);
    if (editor == 0) {
        return 0;
    }
    (void)waitForDrawn(editor);
    xdo({"windowfocus", "--sync", QString::number(editor), "type", "--delay", "20", title});
    press(editor, "Tab");
    for (int step = 0; step < categorySteps; ++step) {
        press(editor, "Down");
    }
    press(editor, "Tab");
    const QImage before = waitForDrawn(editor);
    xdo({"windowfocus", "--sync", QString::number(editor), "type", "--delay", "20", content});
    // The content shown in the editor is the content it holds.
    (void)waitForDrawn(editor, [&](const QImage& now) { return now != before; });
    if (!shot.empty()) {
        screenshot(editor, shot);
    }
    return editor;
}

// A new note created from the toolbar's Add Note button.
void addNote(const QProcess& program, unsigned long main, const QString& title, int categorySteps,
             const QString& content, const std::string& shot) {
    const unsigned long editor = typeNote(program, main, title, categorySteps, content, shot);
    ASSERT_NE(editor, 0UL) << "no note editor for " << title.toStdString();
    // Back to the title, whose Return presses the default button, "Create".
    press(editor, "shift+Tab");
    press(editor, "shift+Tab");
    press(editor, "Return");
    ASSERT_TRUE(waitForOnlyMain(program, main, 10)) << "the note editor did not close";
}

// The titles of the notes in the file, decrypted with the password.
std::map<std::string, std::string> notesIn(const fs::path& file) {
    std::map<std::string, std::string> titles;
    const std::optional<std::string> plain = m2::test::plainWith(file, kOldPassword);
    if (!plain) {
        return titles;
    }
    if (const auto notes = m2::NoteReader::parse(*plain)) {
        for (const auto& note : *notes) {
            titles[note->label] = note->content;
        }
    }
    return titles;
}

// The default place of the notes file in a private home.
fs::path notesFileIn(const m2::test::KeyringHome& home) {
    return home.documents() / "Morvane" / "M2_SecureNotes.m2n.m2p";
}

// A private home with its bus and keyring, the master password stored as after a first run.
void startSeededHome(m2::test::KeyringHome& home) {
    ASSERT_FALSE(xdo({"getdisplaygeometry"}).empty()) << "no X server? run under xvfb-run";
    ASSERT_TRUE(home.start()) << "no private bus and keyring";
    ASSERT_NO_FATAL_FAILURE(seedKeyring(home));
}

// Starts the program, logs on and sets up the notes file in its default place; `main` is then
// the main window.
void logInWithNotes(const m2::test::KeyringHome& home, QProcess& program, unsigned long& main,
                    const std::string& shot) {
    main = logIn(home, program);
    ASSERT_NE(main, 0UL) << "the password did not open the main window";
    ASSERT_NO_FATAL_FAILURE(setUpNotes(program, main, shot));
}

// A new start and log-on shows the notes set up (the grid, no sheet), saved as `shot`, and
// quits.
void restartAndShowNotes(const m2::test::KeyringHome& home, const std::string& shot) {
    QProcess program;
    const unsigned long main = logIn(home, program);
    ASSERT_NE(main, 0UL) << "the password did not open the main window after the restart";
    const QImage library = waitForDrawn(main);
    showNotes(main);
    (void)waitForDrawn(main, [&](const QImage& now) { return now != library; });
    // A sheet that does not come shows nothing to wait for: a second's bound.
    EXPECT_EQ(waitForOtherWindow(program, main, 1), 0UL) << "a sheet came up over the notes view";
    screenshot(main, shot);
    press(main, "ctrl+q");
    ASSERT_TRUE(program.waitForFinished(20000)) << "Ctrl+Q did not end the program";
}

TEST(NotesX11, SetUpCreateTwoNotesAndFindThemAfterARestart) {
    m2::test::KeyringHome home;
    ASSERT_NO_FATAL_FAILURE(startSeededHome(home));
    const fs::path notesFile = notesFileIn(home);

    {
        QProcess program;
        unsigned long main = 0;
        ASSERT_NO_FATAL_FAILURE(logInWithNotes(home, program, main, "x11_notes_setup.png"));
        EXPECT_TRUE(fs::exists(notesFile)) << "no notes file in the default place";

        addNote(program, main, "Bank codes", 0, "PIN 1234", "x11_notes_editor.png");
        addNote(program, main, "Travel plan", 2, "Train at nine", "");
        (void)waitForDrawn(main);
        screenshot(main, "x11_notes_grid.png");
        press(main, "ctrl+q");
        ASSERT_TRUE(program.waitForFinished(20000)) << "Ctrl+Q did not end the program";
    }
    EXPECT_EQ(notesIn(notesFile),
              (std::map<std::string, std::string>{{"Bank codes", "PIN 1234"},
                                                  {"Travel plan", "Train at nine"}}));

    ASSERT_NO_FATAL_FAILURE(restartAndShowNotes(home, "x11_notes_grid_after_restart.png"));
    EXPECT_TRUE(home.stop()) << "a process started in the private home outlived the test";
    EXPECT_EQ(notesIn(notesFile).size(), 2U) << "the restart changed the notes file";
}

// The session ends (a log-out, a closing terminal) while a note is typed and not yet created:
// the program saves it as Create would before it ends, and the next log-on finds it.
TEST(NotesX11, ANoteBeingTypedIsSavedWhenTheProgramIsAskedToEnd) {
    struct Case {
        const char* name;
        int signal;
    };
    for (const Case c : {Case{"sigterm", SIGTERM}, Case{"sighup", SIGHUP}}) {
        SCOPED_TRACE(c.name);
        m2::test::KeyringHome home;
        ASSERT_NO_FATAL_FAILURE(startSeededHome(home));
        const fs::path notesFile = notesFileIn(home);
        {
            QProcess program;
            unsigned long main = 0;
            ASSERT_NO_FATAL_FAILURE(logInWithNotes(home, program, main, ""));
            addNote(program, main, "Kept before", 0, "Saved with Create", "");
            const unsigned long editor =
                typeNote(program, main, "Typed at the end", 1, "Not created yet",
                         std::string("x11_notes_typed_before_") + c.name + ".png");
            ASSERT_NE(editor, 0UL) << "no note editor";
            ASSERT_EQ(::kill(static_cast<pid_t>(program.processId()), c.signal), 0);
            ASSERT_TRUE(program.waitForFinished(20000)) << "the program did not end";
            EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << "ended by the signal itself";
        }
        EXPECT_EQ(notesIn(notesFile),
                  (std::map<std::string, std::string>{{"Kept before", "Saved with Create"},
                                                      {"Typed at the end", "Not created yet"}}));
        ASSERT_NO_FATAL_FAILURE(
            restartAndShowNotes(home, std::string("x11_notes_typed_after_") + c.name + ".png"));
        EXPECT_TRUE(home.stop()) << "a process started in the private home outlived the test";
    }
}

// What another client reads from the clipboard: the content of one target, or "" when the
// clipboard holds nothing.
std::string clipboard(const QString& target = "UTF8_STRING") {
    QProcess xclip;
    xclip.start("xclip", {"-o", "-selection", "clipboard", "-t", target});
    if (!xclip.waitForFinished(10000) || xclip.exitCode() != 0) {
        return {};
    }
    return xclip.readAllStandardOutput().toStdString();
}

// A note's text copied in the editor is marked secret for clipboard managers; Log Off takes it
// off the clipboard, where another client then reads nothing.
TEST(NotesX11, CopiedNoteTextIsMarkedSecretAndGoneAfterLogOff) {
    ASSERT_FALSE(xdo({"getdisplaygeometry"}).empty()) << "no X server? run under xvfb-run";
    ASSERT_FALSE(QStandardPaths::findExecutable("xclip").isEmpty()) << "xclip is not installed";
    m2::test::KeyringHome home;
    ASSERT_TRUE(home.start()) << "no private bus and keyring";
    ASSERT_NO_FATAL_FAILURE(seedKeyring(home));
    QProcess program;
    const unsigned long main = logIn(home, program);
    ASSERT_NE(main, 0UL) << "the password did not open the main window";
    ASSERT_NO_FATAL_FAILURE(setUpNotes(program, main, ""));

    clickAt(main, 40, 45);  // Add Note
    const unsigned long editor = waitForOtherWindow(program, main, 10);
    ASSERT_NE(editor, 0UL) << "no note editor";
    (void)waitForDrawn(editor);
    xdo({"windowfocus", "--sync", QString::number(editor), "type", "--delay", "20", "Safe"});
    press(editor, "Tab");
    press(editor, "Tab");
    xdo({"windowfocus", "--sync", QString::number(editor), "type", "--delay", "20",
         "combination 4711"});
    press(editor, "ctrl+a");
    press(editor, "ctrl+c");
    (void)waitUntil([] { return clipboard() == "combination 4711"; }, std::chrono::seconds(5));
    EXPECT_EQ(clipboard(), "combination 4711");
    EXPECT_NE(clipboard("TARGETS").find("x-kde-passwordManagerHint"), std::string::npos)
        << clipboard("TARGETS");
    EXPECT_EQ(clipboard("x-kde-passwordManagerHint"), "secret");
    press(editor, "shift+Tab");
    press(editor, "shift+Tab");
    press(editor, "Return");
    ASSERT_TRUE(waitForOnlyMain(program, main, 10)) << "the note editor did not close";
    EXPECT_EQ(clipboard(), "combination 4711") << "kept while the program is unlocked";

    screenshot(main, "x11_notes_before_log_off.png");
    clickAt(main, kLogOffX, 45);  // Log Off on the notes view's toolbar
    const unsigned long login = m2::test::waitForX11Window("Login", 10);
    EXPECT_NE(login, 0UL) << "Log Off did not lock";
    (void)waitUntil([] { return clipboard().empty(); }, std::chrono::seconds(2));
    EXPECT_EQ(clipboard(), "");
    program.kill();
    program.waitForFinished(20000);
    EXPECT_TRUE(home.stop()) << "a process started in the private home outlived the test";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::string(argv[1]) == "--seed") {
        return seed();
    }
    return m2::test::runX11Tests(argc, argv);
}
