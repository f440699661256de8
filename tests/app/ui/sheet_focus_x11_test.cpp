// The real `morvane2` under a window manager (openbox), driven by the keyboard alone: every
// sheet opened by its shortcut comes up as the active window with the keyboard focus in its
// first field, each of ten times, so what the user types next lands there.
#include <gtest/gtest.h>

#include <QProcess>
#include <QString>
#include <QStringList>

#include <string>

#include "guisupport/X11Program.h"
#include "support/TestFiles.h"
#include "support/X11Driving.h"

namespace {

using m2::test::WindowManager;
using m2::test::X11Program;

const std::string kMainTitle = "Morvane 2 Riravevovavi";
constexpr const char* kPassword = "Correct horse 7";

void key(const char* keys) {
    X11Program::xdotool({"key", "--clearmodifiers", keys});
}

void type(const std::string& text) {
    X11Program::xdotool({"type", "--delay", "20", QString::fromStdString(text)});
}

class SheetFocusX11 : public ::testing::Test {
  protected:
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("DISPLAY")) {
            GTEST_SKIP() << "needs an X server";
        }
        ASSERT_TRUE(openbox_.start());
        ASSERT_TRUE(program_.start());
        main_ = program_.setUpMasterPassword(kMainTitle, kPassword, "horse");
        ASSERT_NE(main_, 0UL);
    }
    void TearDown() override { EXPECT_TRUE(program_.stop()); }

    // Activates the main window and presses the shortcut; the window that came, once it is
    // active with the focus, else 0.
    unsigned long openBy(const char* shortcut, const QStringList& known) {
        X11Program::xdotool({"windowactivate", "--sync", QString::number(main_)});
        key(shortcut);
        const QString sheet = program_.waitForNewWindow(known, 10);
        if (sheet.isEmpty()) {
            return 0;
        }
        if (!X11Program::becomesActive(sheet.toULong())) {
            (void)X11Program::screenshot(0, "sheet_focus_failed");
            return 0;
        }
        return sheet.toULong();
    }
    bool onlyMainLeft() { return m2::test::waitForOnlyMain(program_.process(), main_, 10); }

    WindowManager openbox_;
    X11Program program_;
    unsigned long main_ = 0;
};

TEST_F(SheetFocusX11, EachSheetTakesTheFocusEveryTimeItOpens) {
    const QStringList mainOnly{QString::number(main_)};
    std::string lastPassword = kPassword;
    for (int round = 1; round <= 10; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));

        // A new library folder: its name typed at once, Return makes it.
        const std::string folder = "Focus folder " + std::to_string(round);
        ASSERT_NE(openBy("ctrl+shift+n", mainOnly), 0UL);
        type(folder);
        key("Return");
        ASSERT_TRUE(onlyMainLeft());

        // The cloud folders and, with no notes file yet, the notes setup: each comes active
        // and goes with Escape.
        for (const char* shortcut : {"ctrl+shift+c", "ctrl+2"}) {
            SCOPED_TRACE(shortcut);
            ASSERT_NE(openBy(shortcut, mainOnly), 0UL);
            key("Escape");
            ASSERT_TRUE(onlyMainLeft());
        }

        // The change of the master password, over the settings sheet (the case users met):
        // the new password twice and a hint, typed without a click; Return runs the change,
        // whose report then closes with the sheet.
        const unsigned long settings = openBy("ctrl+comma", mainOnly);
        ASSERT_NE(settings, 0UL);
        const QStringList withSettings = mainOnly + QStringList{QString::number(settings)};
        const QStringList before = program_.visibleWindows();
        key("alt+c");
        const QString change = program_.waitForNewWindow(before, 10);
        ASSERT_FALSE(change.isEmpty());
        if (!X11Program::becomesActive(change.toULong())) {
            (void)X11Program::screenshot(0, "sheet_focus_failed");
            FAIL() << "the change of the master password opened without the focus; active "
                   << X11Program::xdotool({"getactivewindow"}) << " focus "
                   << X11Program::xdotool({"getwindowfocus", "-f"}) << " change "
                   << change.toStdString() << " settings " << settings << " main " << main_;
        }
        lastPassword = "Changed pass " + std::to_string(round);
        type(lastPassword);
        key("Tab");
        type(lastPassword);
        key("Tab");
        type("hint " + std::to_string(round));
        key("Return");
        const QString report = program_.waitForNewWindow(withSettings + QStringList{change}, 20);
        ASSERT_FALSE(report.isEmpty()) << "the typed passwords did not reach the sheet";
        ASSERT_TRUE(X11Program::becomesActive(report.toULong()));
        key("Return");  // the report's Close, and with it the sheet
        ASSERT_TRUE(X11Program::becomesActive(settings));
        key("Escape");
        ASSERT_TRUE(onlyMainLeft());
    }

    // Every folder was made from what was typed into its sheet.
    const std::string folders = m2::test::readFile(program_.documents() / "Morvane/Morvane.m2f");
    for (int round = 1; round <= 10; ++round) {
        EXPECT_NE(folders.find("Focus folder " + std::to_string(round)), std::string::npos);
    }
    // The last password typed is the master password: Log Off by its shortcut, then log on.
    const unsigned long login = openBy("ctrl+l", mainOnly);
    ASSERT_NE(login, 0UL);
    type(lastPassword);
    key("Return");
    ASSERT_TRUE(onlyMainLeft());
    EXPECT_TRUE(X11Program::becomesActive(main_));
}

}  // namespace

M2_X11_TEST_MAIN()
