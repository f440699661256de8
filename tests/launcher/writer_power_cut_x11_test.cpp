// The real LibreOffice Writer on an X server (xvfb-run), opened by the real launcher on an
// encrypted .odt. Writer holds a lock on its file for the whole session and saves through a
// file of its own, so this shows that its save still becomes a checkpoint: text typed and saved
// with Ctrl+S, then the power cut (the launcher and Writer killed, the runtime folder emptied).
// Nothing of the save is left in the system's temporary folder, where Writer would keep a copy
// of the document; the next launcher offers that save, and once accepted the document holds
// the typed text.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QScreen>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "Sealkit/SealkitFacade.h"
#include "support/CommandOutput.h"
#include "support/LauncherRuns.h"
#include "support/PrivateDesktop.h"
#include "support/TestFiles.h"
#include "support/X11Driving.h"
#include "support/X11Programs.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

const std::string kPassword = "secret-password";
const std::string kTyped = "Writer saved this line";
const char* const kOffice = "/usr/lib/libreoffice/program/soffice";
const char* const kPython = "/usr/bin/python3";

// The text part of an OpenDocument file (its content.xml); empty when it is no such file.
std::string contentOf(const fs::path& document, const std::vector<std::string>& env) {
    int status = -1;
    const std::string xml = m2test::programOutput(
        {kPython, "-c",
         "import sys, zipfile\n"
         "sys.stdout.write(zipfile.ZipFile(sys.argv[1]).read('content.xml').decode())\n",
         document.string()},
        env, document.parent_path().string(), &status);
    return status == 0 ? xml : std::string();
}

// The content.xml of a sealed document; empty when it does not open.
std::string sealedContentOf(const fs::path& sealed, const std::vector<std::string>& env) {
    return m2::test::readDecrypted(sealed, kPassword,
                                   [&](const fs::path& plain) { return contentOf(plain, env); });
}

QImage grab(unsigned long window) {
    return QGuiApplication::primaryScreen()->grabWindow(window).toImage();
}

// How many dark pixels the upper part of Writer's page holds: the text lines, not the toolbars
// or the status bar.
int darkPixelsAtTop(const QImage& shot) {
    int dark = 0;
    for (int y = shot.height() / 10; y < shot.height() * 2 / 5; ++y) {
        for (int x = shot.width() / 6; x < shot.width() * 4 / 5; ++x) {
            dark += qGray(shot.pixel(x, y)) < 100 ? 1 : 0;
        }
    }
    return dark;
}

// Far more than the blinking cursor, far fewer than the typed line.
constexpr int kTypedDarkPixels = 150;

// Kills every process that runs with `home` as its home: Writer's starter, Writer itself and
// whatever they started, as a power cut would.
void killEverythingIn(const fs::path& home) {
    for (const pid_t pid : m2::test::processesWithHome(home)) {
        ::kill(pid, SIGKILL);
    }
}

// Writer's settings in its private profile: no tip of the day over the document at the first
// start, no recovery of its own after the kill, no question about the file format at a save.
void writeWriterProfile(const fs::path& config) {
    const auto item = [](const std::string& path, const std::string& prop,
                         const std::string& value) {
        return "<item oor:path=\"" + path + "\"><prop oor:name=\"" + prop +
               "\" oor:op=\"fuse\"><value>" + value + "</value></prop></item>\n";
    };
    m2::test::writeFile(
        config / "libreoffice/4/user/registrymodifications.xcu",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<oor:items xmlns:oor=\"http://openoffice.org/2001/registry\" "
        "xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" "
        "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n" +
            item("/org.openoffice.Office.Common/Misc", "ShowTipOfTheDay", "false") +
            item("/org.openoffice.Office.Common/Misc", "FirstRun", "false") +
            item("/org.openoffice.Office.Common/Save/Document", "WarnAlienFormat", "false") +
            item("/org.openoffice.Office.Recovery/AutoSave", "Enabled", "false") +
            item("/org.openoffice.Office.Recovery/RecoveryInfo", "Enabled", "false") +
            "</oor:items>\n");
}

TEST(WriterPowerCutX11, TheSaveMadeInWriterIsRecovered) {
    int status = -1;
    m2test::commandOutput("xdotool getdisplaygeometry", &status);
    ASSERT_EQ(status, 0) << "no X server? run under xvfb-run";
    if (::access(kOffice, X_OK) != 0) {
        GTEST_SKIP() << "LibreOffice Writer is not installed here (Debian package "
                        "libreoffice-writer)";
    }
    ASSERT_EQ(::access(kPython, X_OK), 0) << "python3 reads the document's zip";
    m2::test::PrivateDesktop desktop;
    fs::create_directories(desktop / "docs");
    fs::create_directories(desktop / "tmp");  // the system's temporary folder, on the disk
    writeWriterProfile(desktop / "config");
    m2::test::writeFile(
        desktop / "data/applications/m2-writer.desktop",
        "[Desktop Entry]\nType=Application\nName=Writer\nExec=" + std::string(kOffice) +
            " --writer --nologo --norestore %U\n"
            "MimeType=application/vnd.oasis.opendocument.text;\n");
    desktop.setDefault("application/vnd.oasis.opendocument.text", "m2-writer");
    const std::string display = std::getenv("DISPLAY") != nullptr ? std::getenv("DISPLAY") : "";
    const char* xauthority = std::getenv("XAUTHORITY");
    // The system's content types tell an .odt by its name; Writer draws with plain X.
    const std::vector<std::string> environment = desktop.environment(
        {"QT_QPA_PLATFORM=xcb", "DISPLAY=" + display,
         "XAUTHORITY=" + std::string(xauthority != nullptr ? xauthority : ""),
         "XDG_DATA_DIRS=/usr/share", "SAL_USE_VCLPLUGIN=gen",
         "TMPDIR=" + (desktop / "tmp").string(), "M2_TEST_ALERTS=" + (desktop / "alerts").string(),
         "M2_TEST_ANSWERS=Yes"});
    struct Cleanup {
        fs::path home;
        ~Cleanup() { killEverythingIn(home); }
    } cleanup{desktop / "home"};

    // A real Writer document, made by Writer itself from a line of text.
    m2::test::writeFile(desktop / "docs/letter.txt", "Dear reader,\n");
    m2test::programOutput({kOffice, "--headless", "--convert-to", "odt", "--outdir",
                           (desktop / "docs").string(), (desktop / "docs/letter.txt").string()},
                          environment, (desktop / "docs").string(), &status);
    ASSERT_EQ(status, 0);
    fs::remove(desktop / "docs/letter.txt");
    ASSERT_NE(contentOf(desktop / "docs/letter.odt", environment).find("Dear reader,"),
              std::string::npos);
    Encryptor encryptor(kPassword, "my hint", false, false);
    const SealkitOutcome sealed =
        encryptor.encryptFileOutcome((desktop / "docs/letter.odt").string(), "my hint");
    ASSERT_TRUE(sealed.succeeded()) << sealed.message;
    const fs::path document = sealed.path;
    const std::string opened = sealedContentOf(document, environment);
    ASSERT_EQ(opened.find(kTyped), std::string::npos);

    QProcess launcher;
    ASSERT_NO_FATAL_FAILURE(
        m2::test::startWithPassword(launcher, fs::path(M2_BINARY_DIR) / "m2-launcher",
                                    document.string() + ",-,hint", environment, kPassword));
    const unsigned long writer = m2::test::waitForX11Window("letter.odt - LibreOffice Writer", 90);
    ASSERT_NE(writer, 0UL) << "Writer did not show the document: "
                           << launcher.readAllStandardOutput().toStdString()
                           << launcher.readAllStandardError().toStdString();
    // Drawn once the page shows white in the middle of the window.
    (void)m2::test::waitForDrawn(
        writer,
        [](const QImage& shot) {
            return qGray(shot.pixel(shot.width() / 2, shot.height() / 2)) > 200;
        },
        60);
    m2::test::screenshot(writer, "writer_opened.png");
    QStringList launcherWindows = m2::test::visibleWindowsOf(launcher);
    launcherWindows.sort();
    unsigned long own = 0;  // the launcher's window; Writer's may be listed with it
    for (const QString& window : launcherWindows) {
        if (m2::test::xdo({"getwindowname", window}) == "Morvane 2 Riravevovavi") {
            own = window.toULong();
        }
    }
    ASSERT_NE(own, 0UL) << "the launcher shows no window of its own";

    // Writer may take keys only a moment after it drew the page: the line is typed again until
    // it shows.
    const int before = darkPixelsAtTop(grab(writer));
    bool typed = false;
    for (int attempt = 0; attempt < 3 && !typed; ++attempt) {
        m2::test::press(writer, "ctrl+End");
        m2::test::press(writer, "Return");
        m2::test::xdo({"windowfocus", "--sync", QString::number(writer), "type", "--delay", "40",
                       QString::fromStdString(kTyped)});
        typed = m2::test::waitUntil(
            [&] { return darkPixelsAtTop(grab(writer)) > before + kTypedDarkPixels; }, 20s, 200ms);
    }
    ASSERT_TRUE(typed) << "the typed line never showed in Writer";
    m2::test::press(writer, "ctrl+s");
    const fs::path checkpoints = desktop / "home/.local/state/morvane2/checkpoints";
    auto lastSave = std::chrono::steady_clock::now();
    const bool kept = m2::test::waitUntil(
        [&] {
            if (std::chrono::steady_clock::now() - lastSave > 20s) {
                m2::test::press(writer,
                                "ctrl+s");  // a key Writer dropped; saving again is harmless
                lastSave = std::chrono::steady_clock::now();
            }
            for (const std::string& name : m2::test::pathExists(checkpoints)
                                               ? m2::test::listFolder(checkpoints)
                                               : std::vector<std::string>{}) {
                if (sealedContentOf(checkpoints / name, environment).find(kTyped) !=
                    std::string::npos) {
                    return true;
                }
            }
            return false;
        },
        90s, 200ms);
    m2::test::screenshot(writer, "writer_saved.png");
    ASSERT_TRUE(kept) << "no checkpoint holds the save: "
                      << launcher.readAllStandardOutput().toStdString();
    m2::test::screenshot(own, "writer_launcher_after_save.png");
    // No alarm: the launcher shows no window beyond its own, and no checkpoint failed.
    QStringList windowsNow = m2::test::visibleWindowsOf(launcher);
    windowsNow.sort();
    EXPECT_EQ(windowsNow.join(' ').toStdString(), launcherWindows.join(' ').toStdString());
    std::string said;
    while (launcher.waitForReadyRead(500)) {  // nothing reads its pipe while no loop runs
        said += launcher.readAllStandardOutput().toStdString();
    }
    EXPECT_EQ(said.find("Could not keep the last save encrypted"), std::string::npos) << said;
    EXPECT_EQ(said.find("Your last save could not be kept encrypted"), std::string::npos) << said;

    // The power cut.
    ::kill(static_cast<pid_t>(launcher.processId()), SIGKILL);
    ASSERT_TRUE(launcher.waitForFinished(10000));
    killEverythingIn(desktop / "home");
    const bool writerGone = m2::test::waitUntil(
        [&] { return m2::test::processesWithHome(desktop / "home").empty(); }, 30s);
    ASSERT_TRUE(writerGone);
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(desktop / "run", error)) {
        fs::remove_all(entry.path(), error);
    }
    EXPECT_EQ(sealedContentOf(document, environment), opened);
    // Writer keeps a whole copy of the document in its temporary folder while it saves: that
    // one was in the working folder, so nothing of the save is left on the disk.
    for (const auto& entry : fs::recursive_directory_iterator(desktop / "tmp", error)) {
        if (entry.is_regular_file()) {
            EXPECT_EQ(contentOf(entry.path(), environment).find(kTyped), std::string::npos)
                << entry.path();
            EXPECT_EQ(m2::test::readFile(entry.path()).find(kTyped), std::string::npos)
                << entry.path();
        }
    }

    QProcess next;
    ASSERT_NO_FATAL_FAILURE(
        m2::test::startWithPassword(next, m2::test::testHelper("scripted_launcher"),
                                    document.string() + ",-,hint", environment, "wrong-password"));
    ASSERT_TRUE(next.waitForFinished(90000));
    const std::string alerts = m2::test::readFile(desktop / "alerts");
    EXPECT_EQ(alerts.rfind("Edits to a file opened for editing earlier can be recovered", 0), 0u)
        << alerts;
    EXPECT_EQ(alerts.find("Your last save could not be kept encrypted"), std::string::npos)
        << alerts;
    const std::string recovered = sealedContentOf(document, environment);
    EXPECT_NE(recovered.find(kTyped), std::string::npos) << recovered;
    EXPECT_NE(recovered.find("Dear reader,"), std::string::npos) << recovered;
}

}  // namespace

M2_X11_TEST_MAIN()
