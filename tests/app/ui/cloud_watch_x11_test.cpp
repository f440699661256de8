// The real program on an X server keeps a cloud folder watched whatever happens to it: a
// file brought back after a shred shows again; the folder moved away and back, removed and
// made again, replaced by another folder, or missing at the start and made later is watched
// again, and new files show within the next check; with the user's watches used up by
// another program, the user is told and a deep new file still shows, as does a file arriving
// while the alert is left open. The saved library file
// tells what the program took in; the check is shortened to keep the waits short.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QProcess>

#include <chrono>
#include <filesystem>
#include <string>

#include "guisupport/WatchedDropbox.h"
#include "guisupport/X11Program.h"
#include "support/TestFiles.h"
#include "support/X11Driving.h"
#include "support/X11Programs.h"

namespace fs = std::filesystem;
using m2::test::X11Program;

namespace {

const std::string kTitle = "Morvane 2 Riravevovavi";
constexpr int kCheckMs = 2000;

// The check every 2 seconds, so the waits stay short.
[[maybe_unused]] const bool kShortCheck =
    qputenv("M2_TEST_CLOUD_CHECK_MS", QByteArray::number(kCheckMs));

bool savedHas(const X11Program& program, const std::string& name) {
    const fs::path file = program.documents() / "Morvane" / "Morvane.m2l";
    return fs::exists(file) &&
           m2::test::readFile(file).find("fileName=\"" + name + "\"") != std::string::npos;
}

// Waits for the saved library to hold (or no longer hold) the file: at most two checks, the
// rescan, and a margin for a loaded machine.
bool waitSaved(const X11Program& program, const std::string& name, bool held = true) {
    return m2::test::waitUntil([&] { return savedHas(program, name) == held; },
                               std::chrono::milliseconds(2 * kCheckMs) + std::chrono::seconds(15),
                               std::chrono::milliseconds(200));
}

// A file written into the folder shows; then another, through the watch alone.
void expectWatched(const X11Program& program, const fs::path& dropbox, const std::string& step) {
    m2::test::writeFile(dropbox / (step + ".txt"), step);
    EXPECT_TRUE(waitSaved(program, step + ".txt")) << step << ": the file did not show";
    m2::test::writeFile(dropbox / (step + "-later.txt"), step);
    EXPECT_TRUE(waitSaved(program, step + "-later.txt")) << step << ": not watched afterwards";
}

void quit(X11Program& program, unsigned long window) {
    ASSERT_TRUE(program.quitWithCtrlQ(window)) << "Ctrl+Q did not end the program";
    EXPECT_TRUE(program.stop()) << "a process started in the private home outlived the test";
}

TEST(CloudWatchX11, AShreddedFileBroughtBackAndAFolderMovedRemovedOrReplacedStayWatched) {
    ASSERT_FALSE(X11Program::xdotool({"getdisplaygeometry"}).empty())
        << "no X server? run under xvfb-run";
    X11Program program;
    const fs::path dropbox = program.home() / "Dropbox";
    const unsigned long window = m2::test::startOverWatchedDropbox(program, kTitle, "s1.txt");
    ASSERT_NE(window, 0UL) << "the program did not start, or its setup did not lead to its window";
    // The refresh at log-on has ended once the notice under the folders shows.
    ASSERT_TRUE(
        m2::test::watchingShown(m2::test::waitForDrawn(window, m2::test::watchingShown, 20)))
        << "the refresh at log-on did not end in the watching notice";
    m2::test::screenshot(window, "x11_cloud_watch_home.png");

    // Shred the one row of the Dropbox folder, selected: the toolbar's Shred, then "Yes"
    // (Tab from "No", Space).
    m2::test::clickAt(window, 400, 145);
    m2::test::clickAt(window, 391, 45);
    const unsigned long question = m2::test::waitForOtherWindow(program.process(), window, 10);
    ASSERT_NE(question, 0UL) << "no question before the shred";
    (void)m2::test::waitForDrawn(question);
    m2::test::screenshot(question, "x11_cloud_watch_shred_question.png");
    m2::test::press(question, "Tab");
    m2::test::press(question, "space");
    const unsigned long report = m2::test::waitForNewWindow(
        program.process(), {QString::number(window), QString::number(question)}, 60);
    ASSERT_NE(report, 0UL) << "no report after the shred";
    (void)m2::test::waitForDrawn(report);
    m2::test::press(report, "Return");
    ASSERT_TRUE(m2::test::waitForOnlyMain(program.process(), window, 10));
    EXPECT_FALSE(fs::exists(dropbox / "s1.txt")) << "the file was not shredded";
    EXPECT_TRUE(waitSaved(program, "s1.txt", false)) << "the library still holds it";

    // A sync client brings the file back from another device.
    m2::test::writeFile(dropbox / "s1.txt.partial", "back");
    fs::rename(dropbox / "s1.txt.partial", dropbox / "s1.txt");
    EXPECT_TRUE(waitSaved(program, "s1.txt")) << "the file brought back did not show";
    m2::test::screenshot(window, "x11_cloud_watch_brought_back.png");

    fs::rename(dropbox, program.home() / "Dropbox-away");
    fs::rename(program.home() / "Dropbox-away", dropbox);
    expectWatched(program, dropbox, "moved-back");

    fs::remove_all(dropbox);
    fs::create_directories(dropbox);
    expectWatched(program, dropbox, "made-again");

    fs::create_directories(program.home() / "Other");
    fs::rename(dropbox, program.home() / "Dropbox-old");
    fs::rename(program.home() / "Other", dropbox);
    expectWatched(program, dropbox, "replaced");
    m2::test::screenshot(window, "x11_cloud_watch_replaced.png");
    quit(program, window);
}

TEST(CloudWatchX11, AFolderMadeAfterTheStartIsWatchedAndPastTheWatchLimitTheUserIsTold) {
    ASSERT_FALSE(X11Program::xdotool({"getdisplaygeometry"}).empty())
        << "no X server? run under xvfb-run";
    X11Program program;
    const fs::path dropbox = program.home() / "Dropbox";
    const unsigned long window = m2::test::startOverWatchedDropbox(program, kTitle, "");
    ASSERT_NE(window, 0UL) << "the program did not start, or its setup did not lead to its window";
    // The refresh at log-on has ended once the notice tells the folder is missing.
    ASSERT_TRUE(
        m2::test::watchingShown(m2::test::waitForDrawn(window, m2::test::watchingShown, 20)))
        << "the refresh at log-on did not end in the notice of the missing folder";
    m2::test::screenshot(window, "x11_cloud_watch_missing.png");

    fs::create_directories(dropbox);
    expectWatched(program, dropbox, "made-later");

    // Another program of the user takes every watch left (the limit is per user).
    const fs::path hogged = program.home() / "hogged";
    fs::create_directories(hogged);
    QProcess hog;
    hog.start(M2_BINARY_DIR "/test-helpers/watch_hog",
              {QString::fromStdString(hogged.string()), "0"});
    ASSERT_TRUE(hog.waitForStarted(10000));
    ASSERT_TRUE(hog.waitForReadyRead(120000)) << "the helper did not reach the limit";
    ASSERT_TRUE(hog.readAllStandardOutput().startsWith("holding")) << "the helper failed";

    fs::path deep = dropbox;
    for (int level = 0; level < 30; ++level) {
        deep /= "level-" + std::to_string(level);
    }
    fs::create_directories(deep);
    m2::test::writeFile(deep / "deep.txt", "deep");

    const unsigned long alert =
        m2::test::waitForOtherWindow(program.process(), window, 2 * kCheckMs / 1000 + 15);
    ASSERT_NE(alert, 0UL) << "the user was not told about the limit";
    (void)m2::test::waitForDrawn(alert);
    m2::test::screenshot(alert, "x11_cloud_watch_limit_alert.png");
    // The alert left open: the checks go on, and what arrives meanwhile shows.
    EXPECT_TRUE(waitSaved(program, "deep.txt")) << "the deep file waited for the alert";
    m2::test::writeFile(dropbox / "while-told.txt", "told");
    EXPECT_TRUE(waitSaved(program, "while-told.txt")) << "a file arriving under the alert waited";
    m2::test::screenshot(window, "x11_cloud_watch_under_the_alert.png");
    m2::test::press(alert, "Return");
    ASSERT_TRUE(m2::test::waitForOnlyMain(program.process(), window, 10));
    EXPECT_TRUE(waitSaved(program, "deep.txt")) << "the deep file did not show";
    m2::test::screenshot(window, "x11_cloud_watch_limit.png");
    EXPECT_FALSE(m2::test::waitForOtherWindow(program.process(), window, 2 * kCheckMs / 1000 + 1))
        << "told more than once";

    hog.closeWriteChannel();
    EXPECT_TRUE(hog.waitForFinished(30000));
    quit(program, window);
}

}  // namespace

M2_X11_TEST_MAIN()
