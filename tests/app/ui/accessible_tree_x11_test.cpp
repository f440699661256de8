// The real `morvane2` as a screen reader meets it: the program on the X server of the test
// with the accessibility bus of its session, its tree read over AT-SPI by a probe that uses
// the desktops' own client library (pyatspi). The first-run sheet's fields are heard by the
// labels beside them, and the main window's table and folder tree by their names. What is typed
// into a password field reaches the bus only as its mask.
#include <gtest/gtest.h>

#include <QProcess>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/library/LibraryManager.h"
#include "guisupport/X11Program.h"
#include "support/LibraryTesting.h"
#include "support/TestFiles.h"
#include "support/X11Driving.h"

namespace {

using m2::test::X11Program;

const std::string kMainTitle = "Morvane 2 Riravevovavi";
// The desktop's client library is a module of the system's Python, not of whatever other
// Python comes first on PATH.
const QString kSystemPython = "/usr/bin/python3";

// The program's tree, read once the names asked for are in it (the tree fills as the
// windows are made); the last reading when they never all came.
QString readTree(X11Program& program, const QStringList& wanted) {
    QString tree;
    (void)m2::test::waitUntil(
        [&] {
            QProcess probe;
            program.runInSession(
                probe, "timeout",
                {"60", kSystemPython, M2_SOURCE_DIR "/tests/tools/accessible_tree.py", "morvane2"});
            probe.waitForFinished(70000);
            tree = QString::fromUtf8(probe.readAllStandardOutput());
            return std::all_of(wanted.begin(), wanted.end(),
                               [&](const QString& line) { return tree.contains(line); });
        },
        std::chrono::seconds(60), std::chrono::milliseconds(500));
    return tree;
}

// Starts the program for a first run, speaking to the accessibility bus (without a desktop
// that asks for it, Qt does so only when told); false when its window did not come.
bool startHeard(X11Program& program) {
    program.setEnvironment("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
    return program.start() && X11Program::waitForWindow(kMainTitle, 20) != 0UL;
}

void expectHeard(const QString& tree, const QStringList& lines) {
    for (const QString& line : lines) {
        EXPECT_TRUE(tree.contains(line)) << line.toStdString() << " not in\n" << tree.toStdString();
    }
}

TEST(AccessibleTree, AScreenReaderHearsEveryFieldByItsLabel) {
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        GTEST_SKIP() << "needs an X server";
    }
    X11Program program;
    ASSERT_TRUE(startHeard(program));

    const QStringList setup = {"password text: Password:", "password text: Confirm:", "text: Hint:",
                               "push button: Use Key File…"};
    expectHeard(readTree(program, setup), setup);

    ASSERT_NE(program.setUpMasterPassword(kMainTitle, "Correct horse 7", "horse"), 0UL);
    const QStringList main = {"table: Library files",
                              "tree: Library folders",
                              "text: Search",
                              "push button: New library folder",
                              "check box: More toolbar items",
                              "table column header: Favourite"};
    expectHeard(readTree(program, main), main);
    EXPECT_TRUE(program.stop());
}

// One heard text event: "<type>\t<role>\t<name>\t<text>".
struct Heard {
    QString type, role, name, text;
};

std::vector<Heard> heardEvents(const QString& output) {
    std::vector<Heard> events;
    for (const QString& line : output.split('\n', Qt::SkipEmptyParts)) {
        const QStringList fields = line.split('\t');
        if (fields.size() == 4) {
            events.push_back({fields[0], fields[1], fields[2], fields[3]});
        }
    }
    return events;
}

// What was heard of the password typed, so far: its masked inserts, and the Hint as heard.
struct Tally {
    int maskedInserts = 0;
    QString hintHeard;
};

Tally tally(const std::vector<Heard>& events) {
    Tally told;
    for (const Heard& event : events) {
        if (!event.type.startsWith("object:text-changed:insert")) {
            continue;
        }
        if (event.role == "password text" && !event.text.isEmpty()) {
            ++told.maskedInserts;
        } else if (event.name.startsWith("Hint")) {
            told.hintHeard += event.text;
        }
    }
    return told;
}

// Reads the listener until what it heard meets `heard`, for up to a generous bound (the
// program may be a slow sanitizer's build); whether it did.
bool hearUntil(QProcess& listener, QByteArray& said,
               const std::function<bool(const std::vector<Heard>&)>& heard) {
    return m2::test::waitUntil(
        [&] {
            said += listener.readAllStandardOutput();
            if (heard(heardEvents(QString::fromUtf8(said)))) {
                return true;
            }
            listener.waitForReadyRead(200);
            return false;
        },
        std::chrono::seconds(60), std::chrono::milliseconds(1));
}

// Whether a field whose name starts with `name` was heard taking the focus.
bool focusHeard(const std::vector<Heard>& events, const QString& name) {
    return std::any_of(events.begin(), events.end(), [&](const Heard& event) {
        return event.type.startsWith("object:state-changed:focused") && event.name.startsWith(name);
    });
}

// Typed into the set-up sheet's Password and Confirm, then into the log-on window at the next
// start: every text event from a password field carries only mask characters, one per
// character typed, and the plain Hint field beside them is heard as typed (so the listener
// truly hears the program). Each field is typed into once it has the focus and the program
// is heard, and the next step waits until what was typed has been heard.
TEST(AccessibleTree, APasswordTypedReachesTheBusOnlyAsItsMask) {
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        GTEST_SKIP() << "needs an X server";
    }
    X11Program program;
    ASSERT_TRUE(startHeard(program));
    QProcess listener;
    program.runInSession(listener, "timeout",
                         {"300", kSystemPython, M2_SOURCE_DIR "/tests/tools/accessible_events.py",
                          "morvane2", "280"});
    QByteArray said;
    while (!said.contains("ready\n") && listener.waitForReadyRead(20000)) {
        said += listener.readAllStandardOutput();
    }
    ASSERT_TRUE(said.contains("ready\n")) << listener.readAllStandardError().toStdString();
    // Events sent before the program joined the accessibility bus reach no one.
    const QStringList sheet = {"password text: Password:"};
    expectHeard(readTree(program, sheet), sheet);

    const std::string password = "Qj4Vx9zKw";
    const std::string hint = "plainhint";
    const int typed = static_cast<int>(password.size());
    const QStringList fields = {"Password", "Confirm", "Hint"};
    const auto paced = [&](int field, bool done) {
        if (!done) {
            // The first field has the focus as the sheet comes, before anyone listens.
            return field == 0 || hearUntil(listener, said, [&](const auto& events) {
                       return focusHeard(events, fields[field]);
                   });
        }
        return hearUntil(listener, said, [&](const auto& events) {
            const Tally told = tally(events);
            return field == 2 ? told.hintHeard.size() >= static_cast<int>(hint.size())
                              : told.maskedInserts >= (field + 1) * typed;
        });
    };
    ASSERT_NE(program.setUpMasterPassword(kMainTitle, password, hint, paced), 0UL)
        << said.toStdString();
    ASSERT_TRUE(program.restartProgram());
    const unsigned long login = X11Program::waitForWindow("Login", 60);
    ASSERT_NE(login, 0UL);
    const QStringList logOn = {"password text: Enter your master password"};
    expectHeard(readTree(program, logOn), logOn);
    X11Program::xdotool({"windowfocus", "--sync", QString::number(login)});
    ASSERT_TRUE(X11Program::holdsFocus(login, 20));
    X11Program::xdotool({"type", "--delay", "30", QString::fromStdString(password)});
    EXPECT_TRUE(hearUntil(listener, said, [&](const auto& events) {
        return tally(events).maskedInserts >= 3 * typed;
    })) << said.toStdString();
    X11Program::xdotool({"key", "Return"});
    const unsigned long main = X11Program::waitForWindow(kMainTitle, 30);
    ASSERT_NE(main, 0UL);

    listener.closeWriteChannel();
    listener.waitForFinished(30000);
    said += listener.readAllStandardOutput();
    const std::vector<Heard> events = heardEvents(QString::fromUtf8(said));
    for (const Heard& event : events) {
        if (event.role == "password text") {
            for (const char c : password) {
                EXPECT_FALSE(event.text.contains(QChar(c)))
                    << event.type.toStdString() << " of " << event.name.toStdString()
                    << " carried \"" << event.text.toStdString() << "\"";
            }
        }
    }
    const Tally told = tally(events);
    // Each character typed is still told: Password, Confirm and the log-on field.
    EXPECT_GE(told.maskedInserts, 3 * typed) << said.toStdString();
    EXPECT_EQ(told.hintHeard.toStdString(), hint) << said.toStdString();
    EXPECT_TRUE(program.quitWithCtrlQ(main));
    EXPECT_TRUE(program.stop());
}

// The library of an earlier run: a folder "Papers", selected, holding one file marked as a
// favourite and as encrypted.
void seedMarkedFile(const X11Program& program) {
    qputenv("M2_DOCUMENTS_DIR", QByteArray::fromStdString(program.documents().string()));
    const std::filesystem::path file = program.documents() / "Deed.pdf";
    m2::test::writeFile(file, "deed");
    m2::LibraryManager seed;
    seed.folderManager.initItems();
    const auto papers = m2::test::addDocumentsFolder(seed, "Papers");
    papers->selected = true;
    seed.folderManager.setCurrent(papers);
    seed.fileManager.addFilesByUrl({file.string()}, true, papers->id);
    for (const auto& entry : seed.fileManager.library) {
        entry->favorite = true;
        entry->encrypted = true;
    }
    seed.save();
}

// The marks of a file are heard by their names; the notes set-up's choices are heard as radio
// buttons; a document handed over at the start
// turns the log-on window to it, which names it; a folder named like a document is told as
// a folder, and the log-on window stays as it was, asking for no document's password.
TEST(AccessibleTree, ChoicesHandOversAndRefusalsAreHeardTruly) {
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        GTEST_SKIP() << "needs an X server";
    }
    X11Program program;
    seedMarkedFile(program);
    ASSERT_TRUE(startHeard(program));
    const unsigned long main = program.setUpMasterPassword(kMainTitle, "Correct horse 7", "horse");
    ASSERT_NE(main, 0UL);
    const QStringList marks = {"table cell: Deed.pdf", "table cell: Favourite",
                               "table cell: Encrypted"};
    expectHeard(readTree(program, marks), marks);
    X11Program::xdotool(
        {"windowfocus", "--sync", QString::number(main), "key", "--clearmodifiers", "ctrl+2"});
    const QStringList choices = {
        "radio button: Create a new notes file in the default place (Documents/Morvane)",
        "radio button: Create a new notes file in a folder of my choice",
        "radio button: Use an existing notes file (M2_SecureNotes.m2n.m2p)"};
    expectHeard(readTree(program, choices), choices);

    const QString documents = QString::fromStdString(program.documents().string());
    m2::test::writeFile(program.documents() / "Report.m2p", "sealed");
    ASSERT_TRUE(program.restartProgram({documents + "/Report.m2p"}));
    ASSERT_NE(X11Program::waitForWindow("Morvane 2 Pro", 30), 0UL);
    const QString opens = "Opens \"Report.m2p\" in " + documents;
    const QStringList handOver = {"label: " + opens, "[" + opens + "]"};
    expectHeard(readTree(program, handOver), handOver);

    std::filesystem::create_directory(program.documents() / "a dir.m2p");
    ASSERT_TRUE(program.restartProgram({documents + "/a dir.m2p"}));
    const QString told = "\"" + documents + "/a dir.m2p\" is a folder, not an encrypted file.";
    const QStringList refusal = {told};
    expectHeard(readTree(program, refusal), refusal);
    EXPECT_NE(X11Program::waitForWindow("Login", 5), 0UL);
    EXPECT_EQ(X11Program::waitForWindow("Morvane 2 Pro", 1), 0UL) << "a password was asked";
    EXPECT_TRUE(program.stop());
}

}  // namespace

M2_X11_TEST_MAIN()
