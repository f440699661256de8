// The real vim in a real xterm on an X server (xvfb-run), opened by the real launcher: two
// saves with ":w", then the power cut (the launcher and the terminal killed, the runtime
// folder emptied). The next launcher offers the second save, and once accepted the document
// holds it.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Sealkit/SealkitFacade.h"
#include "support/CommandOutput.h"
#include "support/LauncherRuns.h"
#include "support/PrivateDesktop.h"
#include "support/TestFiles.h"
#include "support/X11Programs.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Both seals the document and opens the checkpoints, so any checkpoint sealed with another
// password reads as empty and never matches.
const std::string kPassword = "secret-password";

// A sealed file's plain content; empty when it does not open.
std::string plainOf(const fs::path& sealed) {
    return m2::test::readDecrypted(sealed, kPassword,
                                   [](const fs::path& plain) { return m2::test::readFile(plain); });
}

// The text is put inside single quotes for the shell, so it must hold no single quote; windowfocus
// --sync comes first so the keys reach the terminal and not another window.
void type(unsigned long window, const std::string& text) {
    m2test::commandOutput("xdotool windowfocus --sync " + std::to_string(window) +
                          " type --delay 40 '" + text + "'");
}

// Unlike type, keys go unquoted as xdotool key names, such as Escape or Return.
void key(unsigned long window, const std::string& keys) {
    m2test::commandOutput("xdotool windowfocus --sync " + std::to_string(window) + " key " + keys);
}

TEST(VimPowerCutX11, TheSecondOfTwoSavesIsRecovered) {
    int status = -1;
    // xdotool ends with a nonzero status when it cannot reach a display.
    m2test::commandOutput("xdotool getdisplaygeometry", &status);
    ASSERT_EQ(status, 0) << "no X server? run under xvfb-run";
    // A machine without vim or xterm skips the test instead of failing it.
    if (::access("/usr/bin/vim", X_OK) != 0 || ::access("/usr/bin/xterm", X_OK) != 0) {
        GTEST_SKIP() << "vim or xterm is not installed here";
    }
    m2::test::PrivateDesktop desktop;
    fs::create_directories(desktop / "docs");
    // The title m2-vim-terminal is what the window is found by; -u NONE -i NONE -N starts vim with
    // no vimrc and no viminfo, in nocompatible mode, so no local settings change the keys typed
    // below.
    m2::test::writeFile(desktop / "data/applications/m2-vim.desktop",
                        "[Desktop Entry]\nType=Application\nName=vim\nExec=/usr/bin/xterm -T "
                        "m2-vim-terminal -e /usr/bin/vim -u NONE -i NONE -N %f\n"
                        "MimeType=text/plain;\n");
    desktop.setDefault("text/plain", "m2-vim");
    m2::test::writeFile(desktop / "docs/letter.txt", "first line\n");
    Encryptor encryptor(kPassword, "my hint", false, false);
    const SealkitOutcome sealed =
        encryptor.encryptFileOutcome((desktop / "docs/letter.txt").string(), "my hint");
    ASSERT_TRUE(sealed.succeeded()) << sealed.message;
    const fs::path document = sealed.path;
    // An unset DISPLAY or XAUTHORITY becomes an empty value instead of a null pointer.
    const std::string display = std::getenv("DISPLAY") != nullptr ? std::getenv("DISPLAY") : "";
    const char* xauthority = std::getenv("XAUTHORITY");
    // The alerts file named here is read after the second launcher ends.
    const std::vector<std::string> environment = desktop.environment(
        {"QT_QPA_PLATFORM=offscreen", "DISPLAY=" + display,
         "XAUTHORITY=" + std::string(xauthority != nullptr ? xauthority : ""),
         "M2_TEST_ALERTS=" + (desktop / "alerts").string(), "M2_TEST_ANSWERS=Yes"});

    QProcess launcher;
    ASSERT_NO_FATAL_FAILURE(
        m2::test::startWithPassword(launcher, fs::path(M2_BINARY_DIR) / "m2-launcher",
                                    document.string() + ",-,hint", environment, kPassword));
    const unsigned long terminal = m2::test::waitForX11Window("m2-vim-terminal", 15);
    ASSERT_NE(terminal, 0UL) << "vim's terminal did not appear: "
                             << launcher.readAllStandardOutput().toStdString()
                             << launcher.readAllStandardError().toStdString();
    std::this_thread::sleep_for(1s);  // vim draws its screen

    const fs::path checkpoints = desktop / "home/.local/state/morvane2/checkpoints";
    // Every 100 ms for up to 60 s, each checkpoint is decrypted and compared whole; a missing
    // folder counts as empty, so the wait starts before the first checkpoint exists.
    const auto waitForCheckpoint = [&](const std::string& text) {
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (std::chrono::steady_clock::now() < deadline) {
            for (const std::string& name : m2::test::pathExists(checkpoints)
                                               ? m2::test::listFolder(checkpoints)
                                               : std::vector<std::string>{}) {
                if (plainOf(checkpoints / name) == text) {
                    return true;
                }
            }
            std::this_thread::sleep_for(100ms);
        }
        return false;
    };
    // G moves to the last line and o opens a line below it in insert mode, so the typed text
    // follows "first line".
    type(terminal, "Go");
    type(terminal, "vim wrote this first");
    key(terminal, "Escape");
    type(terminal, ":w");
    key(terminal, "Return");
    // Each save is waited for before the next edit, so the second checkpoint comes from a separate
    // later save.
    ASSERT_TRUE(waitForCheckpoint("first line\nvim wrote this first\n"));
    type(terminal, "o");
    type(terminal, "and this second");
    key(terminal, "Escape");
    type(terminal, ":w");
    key(terminal, "Return");
    ASSERT_TRUE(waitForCheckpoint("first line\nvim wrote this first\nand this second\n"));

    // The power cut.
    ::kill(static_cast<pid_t>(launcher.processId()), SIGKILL);
    // Only after the launcher has ended is the terminal killed, so the launcher never sees its
    // editor end.
    ASSERT_TRUE(launcher.waitForFinished(10000));
    const std::string terminalPid =
        m2test::commandOutput("xdotool getwindowpid " + std::to_string(terminal));
    ASSERT_FALSE(terminalPid.empty());
    ::kill(static_cast<pid_t>(std::stol(terminalPid)), SIGKILL);  // vim goes with its terminal
    std::error_code error;
    // The error_code overloads keep a missing run folder or a failed removal from throwing.
    for (const auto& entry : fs::directory_iterator(desktop / "run", error)) {
        fs::remove_all(entry.path(), error);
    }
    // The saves so far reached only checkpoints; the sealed document still holds its first
    // content.
    EXPECT_EQ(plainOf(document), "first line\n");

    // The scripted launcher is given a password that differs from kPassword.
    QProcess next;
    ASSERT_NO_FATAL_FAILURE(
        m2::test::startWithPassword(next, m2::test::testHelper("scripted_launcher"),
                                    document.string() + ",-,hint", environment, "wrong-password"));
    ASSERT_TRUE(next.waitForFinished(60000));
    const std::string alerts = m2::test::readFile(desktop / "alerts");
    // rfind with position 0 matches only at the start, so the alerts must begin with this text.
    EXPECT_EQ(alerts.rfind("Edits to a file opened for editing earlier can be recovered", 0), 0u)
        << alerts;
    // The recovered content is the second save, not the first.
    EXPECT_EQ(plainOf(document), "first line\nvim wrote this first\nand this second\n");
}

}  // namespace

M2_X11_TEST_MAIN()
