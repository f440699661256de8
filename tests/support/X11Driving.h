#pragma once

// Drives a real program's windows on an X server with xdotool (no shell) and takes their
// screenshots with Qt. Include only from *_x11_test.cpp files, which link Qt6::Gui.

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QStringList>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

namespace m2::test {

// For the few checks that something does NOT happen, where no condition can be waited for.
inline void pause(int milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

// Asks `condition` every `every` until it holds or `bound` has passed; answers whether it
// held.
template <class Condition>
[[nodiscard]] bool waitUntil(Condition&& condition, std::chrono::milliseconds bound,
                             std::chrono::milliseconds every = std::chrono::milliseconds(50)) {
    const auto end = std::chrono::steady_clock::now() + bound;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= end) {
            return false;
        }
        std::this_thread::sleep_for(every);
    }
    return true;
}

// Runs xdotool with these arguments (no shell); answers its standard output.
inline std::string xdo(const QStringList& arguments) {
    QProcess tool;
    tool.start("xdotool", arguments);
    tool.waitForFinished(30000);
    return tool.readAllStandardOutput().trimmed().toStdString();
}

// The window's picture once the program has drawn it: not one flat colour, `shows` holds,
// and a picture taken a moment later is the same (nothing left to draw), waiting up to
// `seconds`. The last picture taken when it never did, for the caller's own check.
inline QImage waitForDrawn(unsigned long window,
                           const std::function<bool(const QImage&)>& shows = {}, int seconds = 10) {
    QImage last;
    const auto settled = [&] {
        // Xvfb has no window manager to keep a sheet above its window.
        xdo({"windowraise", QString::number(window)});
        const QImage shot = QGuiApplication::primaryScreen()->grabWindow(window).toImage();
        const bool same = !shot.isNull() && shot == last;
        last = shot;
        if (!same || (shows && !shows(shot))) {
            return false;
        }
        const QRgb first = shot.pixel(0, 0);
        for (int y = 0; y < shot.height(); y += 4) {
            for (int x = 0; x < shot.width(); x += 4) {
                if (shot.pixel(x, y) != first) {
                    return true;
                }
            }
        }
        return false;
    };
    (void)waitUntil(settled, std::chrono::seconds(seconds), std::chrono::milliseconds(100));
    return last;
}

// A click at a point of the window, in its own coordinates; returns once the X server has
// it. The program takes its input in order, so a following key or click needs no wait, but
// what the click shows must be waited for.
inline void clickAt(unsigned long window, int x, int y) {
    xdo({"mousemove", "--window", QString::number(window), QString::number(x), QString::number(y),
         "click", "1"});
}

// Keys to the window, given the keyboard first; returns once the X server has them.
inline void press(unsigned long window, const QString& what) {
    xdo({"windowfocus", "--sync", QString::number(window), "key", "--clearmodifiers", what});
}

// The program's visible windows, sheets and alerts included (found by class: an alert's
// title is not always searchable).
inline QStringList visibleWindowsOf(const QProcess& program) {
    return QString::fromStdString(xdo({"search", "--onlyvisible", "--pid",
                                       QString::number(program.processId()), "--classname", "."}))
        .split('\n', Qt::SkipEmptyParts);
}

// A visible window of the program not among `known` (a sheet or an alert it opened), waiting
// up to `seconds`; 0 when none came.
inline unsigned long waitForNewWindow(const QProcess& program, const QStringList& known,
                                      int seconds) {
    unsigned long found = 0;
    (void)waitUntil(
        [&] {
            for (const QString& window : visibleWindowsOf(program)) {
                if (!known.contains(window)) {
                    found = window.toULong();
                    return true;
                }
            }
            return false;
        },
        std::chrono::seconds(seconds));
    return found;
}

// A visible window of the program other than `main`, waiting up to `seconds`; 0 when none
// came.
inline unsigned long waitForOtherWindow(const QProcess& program, unsigned long main, int seconds) {
    return waitForNewWindow(program, {QString::number(main)}, seconds);
}

// Waits until no window of the program but `main` is shown.
inline bool waitForOnlyMain(const QProcess& program, unsigned long main, int seconds) {
    return waitUntil(
        [&] { return visibleWindowsOf(program) == QStringList{QString::number(main)}; },
        std::chrono::seconds(seconds));
}

inline void screenshot(unsigned long window, const std::string& name) {
    // Xvfb has no window manager to keep a sheet above its window.
    xdo({"windowraise", QString::number(window)});
    const QImage shot = QGuiApplication::primaryScreen()->grabWindow(window).toImage();
    const std::filesystem::path folder = std::filesystem::path(M2_BINARY_DIR) / "screenshots";
    std::filesystem::create_directories(folder);
    EXPECT_TRUE(shot.save(QString::fromStdString((folder / name).string())));
}

}  // namespace m2::test
