// The real `morvane2` as a screen reader meets it: the program on the X server of the test
// with the accessibility bus of its session, its tree read over AT-SPI by a probe that uses
// the desktops' own client library (pyatspi). The first-run sheet's fields are heard by the
// labels beside them, and the main window's table and folder tree by their names.
#include <gtest/gtest.h>

#include <QProcess>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <string>

#include "guisupport/X11Program.h"

namespace {

using m2::test::X11Program;

const std::string kMainTitle = "Morvane 2 Riravevovavi";

// The program's tree, read once the names asked for are in it (the tree fills as the
// windows are made); the last reading when they never all came.
QString readTree(X11Program& program, const QStringList& wanted) {
    QString tree;
    for (int tries = 0; tries < 20; ++tries) {
        QProcess probe;
        program.runInSession(
            probe, "timeout",
            {"60", "python3", M2_SOURCE_DIR "/tests/tools/accessible_tree.py", "morvane2"});
        probe.waitForFinished(70000);
        tree = QString::fromUtf8(probe.readAllStandardOutput());
        if (std::all_of(wanted.begin(), wanted.end(),
                        [&](const QString& line) { return tree.contains(line); })) {
            break;
        }
        X11Program::xdotool({"sleep", "0.5"});
    }
    return tree;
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
    // Without a desktop that asks for it, Qt speaks to the accessibility bus only when told.
    program.setEnvironment("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
    ASSERT_TRUE(program.start());
    ASSERT_NE(X11Program::waitForWindow(kMainTitle, 20), 0UL);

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

}  // namespace

M2_X11_TEST_MAIN()
