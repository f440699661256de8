// The real `morvane2` on an X server (xvfb-run) with its own keyring session kept in a
// private home across two starts: the first run creates the master password; the second
// refuses a wrong password, opens the main window with the right one, and with a 3-unit
// time-out and no input locks itself again. Screenshots of setup, login and the lock are
// saved under the build folder.
#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "app/services/Settings.h"
#include "guisupport/X11Program.h"
#include "platform/Paths.h"
#include "support/TestFiles.h"
#include "support/X11Driving.h"
#include "support/X11Programs.h"

namespace fs = std::filesystem;

namespace {

// The visible windows xdotool finds with these search options, oldest first.
std::vector<unsigned long> found(const QStringList& search) {
    std::vector<unsigned long> windows;
    for (const QString& window :
         QString::fromStdString(m2::test::xdo(QStringList{"search", "--onlyvisible"} + search))
             .split('\n', Qt::SkipEmptyParts)) {
        windows.push_back(window.toULong());
    }
    return windows;
}

std::vector<unsigned long> windowsNamed(const std::string& pattern) {
    return found({"--name", QString::fromStdString(pattern)});
}

// Visible windows whose title matches the pattern, once at least `count` are there; empty
// when they did not appear within the time.
std::vector<unsigned long> waitForWindows(const std::string& pattern, int seconds,
                                          std::size_t count = 1) {
    std::vector<unsigned long> windows;
    const bool came = m2::test::waitUntil(
        [&] {
            windows = windowsNamed(pattern);
            return windows.size() >= count;
        },
        std::chrono::seconds(seconds));
    return came ? windows : std::vector<unsigned long>{};
}

// The program's visible windows, found by its window class: an alert's title is not always
// searchable by name.
std::vector<unsigned long> programWindows() {
    return found({"--classname", "^morvane2$"});
}

// Waits for a window of the program that is not among `before` (an alert), and answers it;
// 0 when none came within the time.
unsigned long waitForNewWindow(const std::vector<unsigned long>& before, int seconds) {
    unsigned long found = 0;
    (void)m2::test::waitUntil(
        [&] {
            for (const unsigned long window : programWindows()) {
                if (std::find(before.begin(), before.end(), window) == before.end()) {
                    found = window;
                    return true;
                }
            }
            return false;
        },
        std::chrono::seconds(seconds));
    return found;
}

// Waits until the window is no longer shown.
bool waitGone(unsigned long window, int seconds) {
    return m2::test::waitUntil(
        [&] {
            const auto shown = programWindows();
            return std::find(shown.begin(), shown.end(), window) == shown.end();
        },
        std::chrono::seconds(seconds));
}

int widthOf(unsigned long window) {
    const std::string out =
        m2::test::xdo({"getwindowgeometry", "--shell", QString::number(window)});
    const auto at = out.find("WIDTH=");
    return at == std::string::npos ? 0 : std::stoi(out.substr(at + 6));
}

// The narrowest of the windows: a sheet or alert over the main window, which is wider.
unsigned long narrowest(const std::vector<unsigned long>& windows) {
    unsigned long best = 0;
    int bestWidth = 0;
    for (const unsigned long window : windows) {
        const int width = widthOf(window);
        if (best == 0 || width < bestWidth) {
            best = window;
            bestWidth = width;
        }
    }
    return best;
}

// Sends keys or text to one window; the window gets the keyboard focus first. The program
// takes its input in order, so the next keys need no wait.
void send(unsigned long window, const QStringList& what) {
    m2::test::xdo(QStringList{"windowfocus", "--sync", QString::number(window)} + what);
}

void typeText(unsigned long window, const std::string& text) {
    send(window, {"type", "--delay", "30", QString::fromStdString(text)});
}

// The window's picture once drawn, or the whole screen for window 0.
void screenshot(unsigned long window, const std::string& name) {
    if (window != 0) {
        (void)m2::test::waitForDrawn(window);
    }
    m2::test::screenshot(window, name);
}

class Program {
  public:
    explicit Program(const m2::test::KeyringHome& session) {
        session.run(process_, QString(M2_BINARY_DIR "/morvane2"));
    }
    ~Program() {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }
    [[nodiscard]] bool started() { return process_.waitForStarted(10000); }
    [[nodiscard]] bool ended(int ms = 20000) { return process_.waitForFinished(ms); }

  private:
    QProcess process_;
};

constexpr const char* title = "^Morvane 2 Riravevovavi$";
constexpr const char* password = "Correct horse 7";

TEST(LoginLockX11, FirstRunThenLoginThenIdleLock) {
    ASSERT_FALSE(m2::test::xdo({"getdisplaygeometry"}).empty())
        << "no X server? run under xvfb-run";

    // One home, bus and keyring for both starts: what the first start stored is there for
    // the second.
    m2::test::KeyringHome session;
    ASSERT_TRUE(session.start());
    const fs::path documents = session.documents();

    {  // First run: the setup sheet over the main window.
        Program first(session);
        ASSERT_TRUE(first.started());
        const auto windows = waitForWindows(title, 60, 2);
        ASSERT_GE(windows.size(), 2U) << "no setup sheet over the main window";
        const unsigned long sheet = narrowest(windows);
        // Keys go to the sheet once it holds the keyboard focus, which it takes once shown.
        ASSERT_TRUE(m2::test::X11Program::holdsFocus(sheet, 10)) << "the sheet took no focus";
        screenshot(sheet, "x11_setup_first_run.png");
        typeText(sheet, password);
        send(sheet, {"key", "Tab"});
        typeText(sheet, password);
        send(sheet, {"key", "Tab"});
        typeText(sheet, "my horse");
        send(sheet, {"key", "Return"});
        // The getting-started question: "No".
        const unsigned long question = waitForNewWindow(windows, 10);
        if (question == 0) {
            screenshot(0, "x11_first_run_failed.png");
        }
        ASSERT_NE(question, 0UL) << "no question about the guide";
        send(question, {"key", "Escape"});
        (void)m2::test::waitUntil([] { return windowsNamed(title).size() == 1; },
                                  std::chrono::seconds(10));
        const auto main = windowsNamed(title);
        ASSERT_EQ(main.size(), 1U) << "the sheet did not go";
        send(main.front(), {"key", "--clearmodifiers", "ctrl+q"});
        ASSERT_TRUE(first.ended()) << "Ctrl+Q did not end the first run";
    }

    // A 3-unit time-out for the second start.
    m2::platform::setDocumentsFolderOverride(documents);
    ASSERT_TRUE(m2::Settings::instance().DatabaseSetup()) << "the first run stored nothing";
    m2::Settings::instance().setTimeOutInterval(3);
    m2::platform::setDocumentsFolderOverride(std::nullopt);

    Program second(session);
    ASSERT_TRUE(second.started());
    auto login = waitForWindows("^Login$", 60);
    ASSERT_EQ(login.size(), 1U) << "no login window at the second start";
    screenshot(login.front(), "x11_login.png");
    typeText(login.front(), "wrong password");
    send(login.front(), {"key", "Return"});
    const unsigned long refusal = waitForNewWindow(login, 10);  // "Invalid Password"
    ASSERT_NE(refusal, 0UL) << "a wrong password was not refused";
    send(refusal, {"key", "Escape"});
    // Keys sent while the refusal is up would be lost to the login behind it.
    ASSERT_TRUE(waitGone(refusal, 10)) << "Escape did not close the refusal";
    EXPECT_EQ(waitForWindows("^Login$", 5).size(), 1U) << "a wrong password closed the login";
    send(login.front(), {"key", "ctrl+a", "BackSpace"});
    typeText(login.front(), password);
    send(login.front(), {"key", "Return"});
    const auto main = waitForWindows(title, 20);
    ASSERT_EQ(main.size(), 1U) << "the right password did not open the main window";
    const auto lastInput = std::chrono::steady_clock::now();
    screenshot(main.front(), "x11_main_window_logged_in.png");

    // No input from here: more than 3 units of about 1.07 s, plus up to one tick.
    const auto locked = waitForWindows("^Login$", 20);
    ASSERT_EQ(locked.size(), 1U) << "the window did not lock itself";
    const auto after = std::chrono::steady_clock::now() - lastInput;
    EXPECT_LT(after, std::chrono::seconds(9));
    EXPECT_GT(after, std::chrono::seconds(3));
    screenshot(locked.front(), "x11_locked.png");
    EXPECT_TRUE(waitForWindows(title, 1).empty()) << "the main window stayed on screen";

    typeText(locked.front(), password);
    send(locked.front(), {"key", "Return"});
    const auto back = waitForWindows(title, 10);
    ASSERT_EQ(back.size(), 1U) << "the password did not bring the window back";
    send(back.front(), {"key", "--clearmodifiers", "ctrl+q"});
    EXPECT_TRUE(second.ended()) << "Ctrl+Q did not end the program";
    EXPECT_TRUE(session.stop());
}

}  // namespace

M2_X11_TEST_MAIN()
