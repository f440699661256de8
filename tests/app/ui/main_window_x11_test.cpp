// Starts the real `morvane2` on an X server (xvfb-run) with a fresh Documents folder, a
// private home and runtime folder and its own keyring session; waits for its window by
// title, saves a screenshot of it under the build folder and quits it by cancelling the
// first-run setup sheet that stands over it.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>

#include <chrono>
#include <filesystem>
#include <set>
#include <string>

#include "support/TestFiles.h"
#include "support/X11Driving.h"
#include "support/X11Programs.h"

namespace fs = std::filesystem;

namespace {

const std::string kTitle = "Morvane 2 Riravevovavi";

// The X window id of the program's widest visible window with exactly that title (the
// main window, not the setup sheet over it, which follows it with the same title); 0 when the
// two did not appear within the time.
unsigned long waitForWindow(int seconds) {
    QStringList windows;
    const bool both = m2::test::waitUntil(
        [&] {
            windows =
                QString::fromStdString(m2::test::xdo({"search", "--onlyvisible", "--name",
                                                      QString::fromStdString("^" + kTitle + "$")}))
                    .split('\n', Qt::SkipEmptyParts);
            return windows.size() >= 2;
        },
        std::chrono::seconds(seconds));
    if (!both) {
        return 0;
    }
    unsigned long widest = 0;
    int widestWidth = -1;
    for (const QString& window : windows) {
        const std::string geometry = m2::test::xdo({"getwindowgeometry", "--shell", window});
        const auto at = geometry.find("WIDTH=");
        const int width = at == std::string::npos ? 0 : std::stoi(geometry.substr(at + 6));
        if (width > widestWidth) {
            widest = window.toULong();
            widestWidth = width;
        }
    }
    return widest;
}

// Distinct colours in the image, up to a limit: a window that drew nothing has one.
std::size_t colourCount(const QImage& image) {
    std::set<QRgb> colours;
    for (int y = 0; y < image.height() && colours.size() < 64; y += 3) {
        for (int x = 0; x < image.width() && colours.size() < 64; x += 3) {
            colours.insert(image.pixel(x, y));
        }
    }
    return colours.size();
}

TEST(MainWindowX11, FirstRunOpensTheLibraryWindowAndCancellingSetupQuits) {
    ASSERT_FALSE(m2::test::xdo({"getdisplaygeometry"}).empty())
        << "no X server? run under xvfb-run";
    ASSERT_NE(QGuiApplication::instance(), nullptr);

    // A home of its own, with a session bus and an unlocked keyring that end with the test.
    m2::test::KeyringHome session;
    ASSERT_TRUE(session.start());
    const fs::path documents = session.documents();

    QProcess program;
    session.run(program, QString(M2_BINARY_DIR "/morvane2"));
    ASSERT_TRUE(program.waitForStarted(10000));

    const unsigned long window = waitForWindow(60);
    ASSERT_NE(window, 0UL) << "the main window did not appear";
    QGuiApplication::processEvents();
    const QImage shot = m2::test::waitForDrawn(window);
    const fs::path folder = fs::path(M2_BINARY_DIR) / "screenshots";
    fs::create_directories(folder);
    const fs::path file = folder / "main_window_first_run.png";
    ASSERT_TRUE(shot.save(QString::fromStdString(file.string())));
    EXPECT_GE(shot.width(), 640);
    EXPECT_GE(shot.height(), 400);
    EXPECT_GT(colourCount(shot), 8U) << "the window drew nothing: " << file;

    // The catalogue of the fresh Documents folder was read and written there, nowhere else.
    EXPECT_TRUE(fs::is_directory(documents / "Morvane"));

    // The setup sheet keeps the window's own keys from it; cancelling the first-run setup
    // ends the program. Escape goes to each window of the program; only the sheet takes it.
    for (const QString& window : m2::test::visibleWindowsOf(program)) {
        m2::test::press(window.toULong(), "Escape");
    }
    ASSERT_TRUE(program.waitForFinished(20000)) << "cancelling the setup did not end the program";
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
    EXPECT_TRUE(session.stop());
}

}  // namespace

M2_X11_TEST_MAIN()
