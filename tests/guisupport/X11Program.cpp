/*
 * Runs the real morvane2 from the build folder inside a session and drives it through xdotool
 * child processes, polling with waitUntil wherever a window must appear, take the focus or become
 * active. The session and the program's QProcess are shared by the members; start comes first, as
 * the pid-based searches read program_.processId(), and stop, also run by the destructor, ends the
 * program before the session. setUpMasterPassword walks the first-run sheet and getting-started
 * question to the main window, WindowManager runs openbox, and screenshot saves a PNG under the
 * build folder.
 */
#include "guisupport/X11Program.h"

#include "support/X11Driving.h"

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <chrono>

namespace fs = std::filesystem;

namespace m2::test {

namespace {

// Does nothing when the program is not running, so stopping twice or after it exited is harmless;
// otherwise kills it and waits up to five seconds.
void end(QProcess& process) {
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(5000);
    }
}

}  // namespace

X11Program::~X11Program() {
    (void)stop();
}

bool X11Program::start() {
    if (!session_.start()) {
        return false;
    }
    session_.run(program_, QString(M2_BINARY_DIR "/morvane2"));
    return program_.waitForStarted(10000);
}

// Only the program is replaced; the session keeps running.
bool X11Program::restartProgram(const QStringList& arguments) {
    end(program_);
    session_.run(program_, QString(M2_BINARY_DIR "/morvane2"), arguments);
    return program_.waitForStarted(10000);
}

bool X11Program::stop() {
    end(program_);
    return session_.stop();
}

unsigned long X11Program::startFirstRun(const std::string& title) {
    return start() ? setUpMasterPassword(title, "Correct horse 7", "my horse") : 0;
}

bool X11Program::quitWithCtrlQ(unsigned long window) {
    // Focus and keystroke go in one xdotool call so the shortcut follows the focus sync directly;
    // the program then has up to 20 seconds to exit.
    xdotool(
        {"windowfocus", "--sync", QString::number(window), "key", "--clearmodifiers", "ctrl+q"});
    return program_.waitForFinished(20000);
}

// The title is anchored with ^ and $ and used as a regular expression as it stands; the pid limits
// the search to this program, and no output gives an empty list.
QStringList X11Program::windowsTitled(const std::string& title) const {
    return QString::fromStdString(
               xdotool({"search", "--onlyvisible", "--pid", QString::number(program_.processId()),
                        "--name", QString::fromStdString("^" + title + "$")}))
        .split('\n', Qt::SkipEmptyParts);
}

unsigned long X11Program::setUpMasterPassword(
    const std::string& title, const std::string& password, const std::string& hint,
    const std::function<bool(int field, bool typed)>& paced) {
    // The sheet is the narrower of the main window and it, and takes the keyboard focus once
    // shown. The log-on window may still show under the same title for a moment before the
    // main window replaces it, so a choice that never takes the focus is made again.
    QStringList windows;
    QString sheet;
    // Picks the narrowest window reporting a width: with windows 1200 and 480 pixels wide, the 480
    // one is the sheet. A window without a WIDTH= line counts as width 0 and is passed over.
    const auto sheetHoldsFocus = [&] {
        windows = windowsTitled(title);
        sheet.clear();
        int sheetWidth = 0;
        for (const QString& window : windows) {
            const QString shape =
                QString::fromStdString(xdotool({"getwindowgeometry", "--shell", window}));
            const int at = shape.indexOf("WIDTH=");
            // at + 6 skips the six characters of "WIDTH=" and the value runs to the end of that
            // line.
            const int width = at < 0 ? 0 : shape.mid(at + 6).section('\n', 0, 0).toInt();
            if (width > 0 && (sheet.isEmpty() || width < sheetWidth)) {
                sheet = window;
                sheetWidth = width;
            }
        }
        return windows.size() >= 2 && !sheet.isEmpty() && holdsFocus(sheet.toULong(), 2);
    };
    // Polled every 100 ms for up to 60 seconds; each poll may itself wait two seconds for the
    // focus.
    if (!waitUntil(sheetHoldsFocus, std::chrono::seconds(60), std::chrono::milliseconds(100))) {
        return 0;
    }
    const auto type = [&](int field, const std::string& text) {
        // paced is told the field index (0 password, 1 repeat, 2 hint) before and after the
        // typing; false at either point ends the setup with 0.
        if (paced && !paced(field, false)) {
            return false;
        }
        xdotool({"type", "--delay", "30", QString::fromStdString(text)});
        return !paced || paced(field, true);
    };
    xdotool({"windowfocus", "--sync", sheet});
    if (!type(0, password)) {
        return 0;
    }
    xdotool({"key", "Tab"});
    if (!type(1, password)) {
        return 0;
    }
    xdotool({"key", "Tab"});
    if (!type(2, hint)) {
        return 0;
    }
    xdotool({"key", "Return"});
    // The getting-started question, in a window of its own ("No"); found by class, as an
    // alert's title is not always searchable by name.
    const QString question = waitForNewWindow(windows, 10);
    if (question.isEmpty()) {
        return 0;
    }
    xdotool({"windowfocus", "--sync", question, "key", "Escape"});
    QStringList left;
    // Done once a single window carries the title, which is then the main window.
    return waitUntil(
               [&] {
                   left = windowsTitled(title);
                   return left.size() == 1;
               },
               std::chrono::seconds(10))
               ? left.front().toULong()
               : 0;
}

std::string X11Program::xdotool(const QStringList& arguments) {
    QProcess tool;
    tool.start("xdotool", arguments);
    // The exit status is not read; a tool that fails or cannot start yields an empty, trimmed
    // output.
    tool.waitForFinished(60000);
    return tool.readAllStandardOutput().trimmed().toStdString();
}

// Searches every visible window, not only this program's, and returns the first id listed.
unsigned long X11Program::waitForWindow(const std::string& title, int seconds) {
    std::string found;
    return waitUntil(
               [&] {
                   found = xdotool({"search", "--onlyvisible", "--name",
                                    QString::fromStdString("^" + title + "$")});
                   return !found.empty();
               },
               std::chrono::seconds(seconds))
               ? std::stoul(found.substr(0, found.find('\n')))
               : 0;
}

std::string X11Program::waitForOtherWindow(unsigned long window, int seconds) const {
    const QString pid = QString::number(program_.processId());
    std::string other;
    (void)waitUntil(
        [&] {
            // "." matches any non-empty name, so every titled window of the process qualifies.
            const QStringList found = QString::fromStdString(xdotool({"search", "--onlyvisible",
                                                                      "--pid", pid, "--name", "."}))
                                          .split('\n', Qt::SkipEmptyParts);
            for (const QString& shown : found) {
                if (shown.toULong() != window) {
                    other = shown.toStdString();
                    return true;
                }
            }
            return false;
        },
        std::chrono::seconds(seconds));
    return other;
}

QStringList X11Program::visibleWindows() const {
    return visibleWindowsOf(program_);
}

QString X11Program::waitForNewWindow(const QStringList& known, int seconds) const {
    const unsigned long found = m2::test::waitForNewWindow(program_, known, seconds);
    return found == 0 ? QString() : QString::number(found);
}

bool X11Program::holdsFocus(unsigned long window, int seconds) {
    const std::string id = std::to_string(window);
    return waitUntil(
        [&] {
            // Compares xdotool's decimal id with the window's, so the focus must be on that exact
            // window.
            return xdotool({"getwindowfocus", "-f"}) == id;
        },
        std::chrono::seconds(seconds));
}

bool X11Program::becomesActive(unsigned long window) {
    const std::string id = std::to_string(window);
    return waitUntil(
        [&] {
            // Active for the window manager and holding the input focus, both within a fixed three
            // seconds.
            return xdotool({"getactivewindow"}) == id && xdotool({"getwindowfocus", "-f"}) == id;
        },
        std::chrono::seconds(3));
}

WindowManager::~WindowManager() {
    // Asks openbox to end first and kills it only after five seconds without an exit.
    process_.terminate();
    if (!process_.waitForFinished(5000)) {
        process_.kill();
        process_.waitForFinished(5000);
    }
}

// Runs without session management; start then waits until get_desktop answers 0.
bool WindowManager::start() {
    process_.start("openbox", {"--sm-disable"});
    if (!process_.waitForStarted(10000)) {
        return false;
    }
    // Ready once it tells the root window its desktops.
    return waitUntil([] { return X11Program::xdotool({"get_desktop"}) == "0"; },
                     std::chrono::seconds(5));
}

bool X11Program::isVisible(const std::string& window) {
    QProcess tool;
    tool.start("xdotool", {"getwindowname", QString::fromStdString(window)});
    tool.waitForFinished(10000);
    // Visible means the window exists (getwindowname exits 0) and its id is among the visible
    // titled windows.
    const QString map = QString::fromStdString(xdotool({"search", "--onlyvisible", "--name", "."}));
    return tool.exitCode() == 0 && map.split('\n').contains(QString::fromStdString(window));
}

QImage X11Program::screenshot(unsigned long window, const std::string& name) {
    QGuiApplication::processEvents();
    // Window id 0 grabs the whole primary screen.
    const QImage shot = QGuiApplication::primaryScreen()->grabWindow(window).toImage();
    const fs::path folder = fs::path(M2_BINARY_DIR) / "screenshots";
    fs::create_directories(folder);
    // Saved as name.png in screenshots under the build folder, replacing an earlier shot of the
    // same name.
    shot.save(QString::fromStdString((folder / (name + ".png")).string()));
    return shot;
}

}  // namespace m2::test
