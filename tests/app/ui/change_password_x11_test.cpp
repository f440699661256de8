// The change of the master password end to end: the real `morvane2` on an X server
// (xvfb-run) with its own keyring session over a private home, driven by keys. A library of
// three documents and a notes file under the old password is seeded inside the same keyring;
// the program logs in, changes the password through the settings sheet and quits; at the
// next start the old password is refused and the new one opens, and every document and the
// notes file open with the new password.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QScreen>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "app/services/Settings.h"
#include "guisupport/X11Program.h"
#include "support/RekeyingLibrary.h"
#include "support/TestFiles.h"
#include "support/X11Driving.h"
#include "support/X11Programs.h"

namespace fs = std::filesystem;
using namespace m2::test;

namespace {

const char* const kDocuments[] = {"alpha.txt", "beta.txt", "gamma.txt"};

// Runs inside the keyring session: the master password in the keyring, the library and the
// notes file sealed under it.
int seed(const fs::path& files) {
    if (!m2::test::storeMasterPassword(kOldPassword, m2::test::kOldHint)) {
        return 2;
    }
    fs::create_directories(files);
    std::vector<fs::path> sealed;
    for (const char* name : kDocuments) {
        sealed.push_back(
            m2::test::sealWith(std::string("text of ") + name, files, name, kOldPassword));
    }
    m2::test::saveDocumentsLibrary(sealed, true);
    m2::Settings::instance().setNotesPath(
        m2::test::sealWith("<morvane/>", files, "M2_SecureNotes.m2n", kOldPassword).string());
    return 0;
}

const std::string kTitle = "Morvane 2 Riravevovavi";

// The whole screen: sheets are windows of their own, shown over the main window.
void screenshot(const std::string& name) {
    const QImage shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    const fs::path folder = fs::path(M2_BINARY_DIR) / "screenshots";
    fs::create_directories(folder);
    EXPECT_TRUE(shot.save(QString::fromStdString((folder / name).string())));
}

class ChangePasswordX11 : public testing::Test {
  protected:
    m2::test::KeyringHome session;
    fs::path files = session.home() / "files";

    void SetUp() override {
        ASSERT_FALSE(xdo({"getdisplaygeometry"}).empty()) << "no X server? run under xvfb-run";
        ASSERT_TRUE(session.start()) << "no private bus and keyring";
    }

    // Starts `program` with `arguments` in the private home, bus and keyring, which are kept
    // across starts.
    void startInKeyringSession(QProcess& process, const QString& program,
                               const QStringList& arguments = {}) {
        session.run(process, program, arguments);
        ASSERT_TRUE(process.waitForStarted(10000));
    }

    // Types the password into the login window, replacing what it holds, and presses Return;
    // the login window.
    static unsigned long logIn(const std::string& password) {
        const unsigned long login = X11Program::waitForWindow("Login", 60);
        if (login != 0) {
            press(login, "ctrl+a");
            xdo({"type", "--delay", "20", QString::fromStdString(password)});
            xdo({"key", "Return"});
        }
        return login;
    }

    static bool allUnder(const fs::path& folder, const std::string& password) {
        for (const char* name : kDocuments) {
            if (plainWith(folder / (std::string(name) + ".m2p"), password) !=
                std::string("text of ") + name) {
                return false;
            }
        }
        return plainWith(folder / "M2_SecureNotes.m2n.m2p", password) ==
               std::optional<std::string>("<morvane/>");
    }
};

TEST_F(ChangePasswordX11, TheNewPasswordOpensEverythingAndTheOldOneNothing) {
    QProcess seeding;
    startInKeyringSession(seeding, QCoreApplication::applicationFilePath(),
                          {"--seed", QString::fromStdString(files.string())});
    ASSERT_TRUE(seeding.waitForFinished(60000));
    ASSERT_EQ(seeding.exitCode(), 0) << "seeding the keyring and the library failed";

    const QString program = M2_BINARY_DIR "/morvane2";
    {
        QProcess first;
        startInKeyringSession(first, program);
        ASSERT_NE(logIn(kOldPassword), 0UL) << "the login window did not appear";
        const unsigned long main = X11Program::waitForWindow(kTitle, 30);
        ASSERT_NE(main, 0UL) << "the old password did not open the main window";
        (void)waitForDrawn(main);
        press(main, "ctrl+comma");
        const unsigned long settings = waitForOtherWindow(first, main, 10);
        ASSERT_NE(settings, 0UL) << "no settings sheet";
        (void)waitForDrawn(settings);
        screenshot("x11_settings_sheet.png");
        press(settings, "alt+c");
        const QStringList open = {QString::number(main), QString::number(settings)};
        const unsigned long change = waitForNewWindow(first, open, 10);
        ASSERT_NE(change, 0UL) << "no sheet to change the password";
        ASSERT_TRUE(X11Program::holdsFocus(change, 10)) << "the sheet did not take the keys";
        xdo({"type", "--delay", "20", kNewPassword});
        xdo({"key", "Tab"});
        xdo({"type", "--delay", "20", kNewPassword});
        xdo({"key", "Tab"});
        xdo({"type", "--delay", "20", m2::test::kNewHint});
        (void)waitForDrawn(change);
        screenshot("x11_change_password_sheet.png");
        xdo({"key", "Return"});
        ASSERT_TRUE(waitUntil([&] { return allUnder(files, kNewPassword); },
                              std::chrono::seconds(60), std::chrono::milliseconds(250)))
            << "the documents and the notes did not reach the new password";
        const unsigned long report =
            waitForNewWindow(first, open + QStringList{QString::number(change)}, 10);
        ASSERT_NE(report, 0UL) << "no report of the change";
        (void)waitForDrawn(report);
        screenshot("x11_change_password_report.png");
        press(report, "Escape");  // the report, and with it the sheet
        ASSERT_TRUE(
            waitUntil([&] { return visibleWindowsOf(first) == open; }, std::chrono::seconds(10)))
            << "the report or the sheet stayed";
        press(settings, "Escape");
        ASSERT_TRUE(waitForOnlyMain(first, main, 10)) << "the settings sheet stayed";
        press(main, "ctrl+q");
        ASSERT_TRUE(first.waitForFinished(20000)) << "Ctrl+Q did not end the program";
    }
    {
        QProcess second;
        startInKeyringSession(second, program);
        const unsigned long login = logIn(kOldPassword);
        ASSERT_NE(login, 0UL) << "the login window did not appear";
        // Refused: the "Invalid Password" alert, and no main window after it.
        const unsigned long alert = waitForOtherWindow(second, login, 10);
        ASSERT_NE(alert, 0UL) << "the old password was not refused";
        // Nothing to wait for when nothing opens: a second is the bound of that proof.
        EXPECT_EQ(X11Program::waitForWindow(kTitle, 1), 0UL)
            << "the old password still opens the library";
        press(alert, "Return");
        ASSERT_TRUE(waitForOnlyMain(second, login, 10)) << "the alert stayed";
        ASSERT_NE(logIn(kNewPassword), 0UL);
        const unsigned long main = X11Program::waitForWindow(kTitle, 30);
        ASSERT_NE(main, 0UL) << "the new password did not open the main window";
        (void)waitForDrawn(main);
        screenshot("x11_after_change.png");
        press(main, "ctrl+q");
        ASSERT_TRUE(second.waitForFinished(20000));
    }
    EXPECT_TRUE(allUnder(files, kNewPassword));
    EXPECT_TRUE(session.stop()) << "a process started in the private home outlived the test";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--seed") {
        return seed(argv[2]);
    }
    return m2::test::runX11Tests(argc, argv);
}
