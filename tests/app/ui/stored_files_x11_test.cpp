// The real `morvane2` started over damaged or crafted stored files (the settings, the library
// and the folder tree): each start reaches its login window within five seconds, says that
// the settings were kept aside when they were the damaged ones, logs on with the same master
// password (the keyring's digest is untouched) and keeps the damaged file aside.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <QString>
#include <QStringList>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "guisupport/X11Program.h"
#include "support/TestFiles.h"
#include "support/X11Driving.h"

namespace fs = std::filesystem;

namespace {

using m2::test::X11Program;

// Both strings are used by the setup in the test and again at each log-on, so a case passes only
// if the password chosen at the first run still opens the program.
const std::string kMainTitle = "Morvane 2 Riravevovavi";
constexpr const char* kPassword = "Correct horse 7";

// Opens all `levels` tags before closing any, so nested("<a>", "</a>", 2) gives "<a><a></a></a>"
// and zero levels give an empty string; at 30,000 levels of "<array>" and "</array>" the text is
// 450,000 characters.
std::string nested(const std::string& open, const std::string& close, int levels) {
    std::string text;
    for (int i = 0; i < levels; ++i) {
        text += open;
    }
    for (int i = 0; i < levels; ++i) {
        text += close;
    }
    return text;
}

// One way a stored file can be damaged: writes it in place of the file at `path`.
struct Damage {
    // Shown in the trace of each case, and compared with "garbage" and searched for "nested"
    // further down, so renaming an entry changes which cases take the screenshot or skip the
    // kept-aside check.
    const char* name;
    // Gets the target path, already removed, and that file's valid content for the damages built
    // from it.
    std::function<void(const fs::path& path, const std::string& valid)> make;
};

// A fresh list of eight damages on each call; the test calls it once per stored file, so 24
// restarts in all.
std::vector<Damage> damages() {
    return {
        {"empty", [](const fs::path& p, const std::string&) { m2::test::writeFile(p, ""); }},
        {"garbage",
         [](const fs::path& p, const std::string&) {
             // The length is given because the literal begins with a NUL byte, which would
             // otherwise end the string at once.
             m2::test::writeFile(p, std::string("\0\xff<<garbage&;\x01", 14));
         }},
        {"truncated",
         [](const fs::path& p, const std::string& valid) {
             // Keeps the first half, rounded down: a 201-byte valid file becomes its first 100
             // bytes.
             m2::test::writeFile(p, valid.substr(0, valid.size() / 2));
         }},
        {"nested 30,000 deep",
         [](const fs::path& p, const std::string&) {
             // Settings get a property-list shape; the library and the folder tree both get a
             // libraryFiles shape.
             const bool settings = p.extension() == ".plist";
             m2::test::writeFile(p, settings
                                        ? "<?xml version=\"1.0\"?><plist>" +
                                              nested("<array>", "</array>", 30000) + "</plist>"
                                        : "<libraryFiles>" + nested("<file>", "</file>", 30000) +
                                              "</libraryFiles>");
         }},
        {"a 64 MiB value",
         [](const fs::path& p, const std::string&) {
             // 64u << 20 is 67,108,864 bytes of 'A'.
             const std::string huge(64u << 20, 'A');
             const bool settings = p.extension() == ".plist";
             m2::test::writeFile(
                 p, settings ? "<?xml version=\"1.0\"?><plist><dict><key>k</key><string>" + huge +
                                   "</string></dict></plist>"
                             : "<libraryFiles version=\"1\"><file fileName=\"" + huge +
                                   "\" filePath=\"/p\" absolutePath=\"file:///p/a\" "
                                   "id=\"1\"/></libraryFiles>");
         }},
        {"a FIFO",
         [](const fs::path& p, const std::string&) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
        {"a link to /dev/zero",
         [](const fs::path& p, const std::string&) { fs::create_symlink("/dev/zero", p); }},
        {"a folder", [](const fs::path& p, const std::string&) { fs::create_directories(p); }},
    };
}

// Names in the folder that begin with the file's name followed by ".unreadable".
std::vector<std::string> keptAside(const fs::path& file) {
    // A name counts when it starts with the prefix (rfind at position 0), so
    // "Morvane.m2l.unreadable" and any longer name after it match, while the file itself does not.
    std::vector<std::string> names;
    const std::string prefix = file.filename().string() + ".unreadable";
    for (const auto& entry : fs::directory_iterator(file.parent_path())) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(prefix, 0) == 0) {
            names.push_back(name);
        }
    }
    return names;
}

// Clears earlier kept-aside copies before the file, so the count after a start reflects that start
// only; remove_all also takes away a folder damage, removes a symlink without touching /dev/zero,
// and does nothing for an absent path.
void removeAll(const fs::path& file) {
    for (const std::string& name : keptAside(file)) {
        fs::remove_all(file.parent_path() / name);
    }
    fs::remove_all(file);
}

TEST(StoredFiles, DamagedFilesNeverHoldTheStartNorResetThePassword) {
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        GTEST_SKIP() << "needs an X server";
    }
    X11Program program;
    ASSERT_TRUE(program.start());
    // Completes the first run once, so that the settings read next carry the master password set
    // here.
    ASSERT_NE(program.setUpMasterPassword(kMainTitle, kPassword, "horse"), 0UL);
    const fs::path base = program.documents() / "Morvane";
    const fs::path settings = base / "Morvane2.plist";
    const std::string goodSettings = m2::test::readFile(settings);
    const std::string goodLibrary =
        R"(<?xml version="1.0" encoding="UTF-8"?><libraryFiles version="1"><file fileName="a.txt" )"
        R"(filePath="/p" absolutePath="file:///p/a.txt" id="1"/></libraryFiles>)";
    const std::string goodFolders =
        R"(<?xml version="1.0" encoding="UTF-8"?><folderRoot version="1"><folder folderNameID="Home" )"
        R"(id="1"/></folderRoot>)";
    // Guards that the captured settings already hold databaseSetupKey, since every case writes
    // them back before the program starts again.
    ASSERT_NE(goodSettings.find("databaseSetupKey"), std::string::npos);

    const struct {
        fs::path file;
        std::string valid;
    } stored[] = {
        {settings, goodSettings},
        {base / "Morvane.m2l", goodLibrary},
        {base / "Morvane.m2f", goodFolders},
    };
    for (const auto& target : stored) {
        for (const Damage& damage : damages()) {
            SCOPED_TRACE(target.file.filename().string() + " as " + damage.name);
            // Each case starts from no stored files and no kept-aside copies, then the good
            // settings alone, so one case's damage cannot leak into the next.
            for (const auto& other : stored) {
                removeAll(other.file);
            }
            m2::test::writeFile(settings, goodSettings);
            // For the settings target this removes the good settings just written, leaving only
            // the damage.
            removeAll(target.file);
            damage.make(target.file, target.valid);

            // Timed from before the restart so the process start counts toward the five seconds;
            // waitForWindow alone could return a window found right at its limit.
            const auto started = std::chrono::steady_clock::now();
            ASSERT_TRUE(program.restartProgram());
            const bool isSettings = target.file == settings;
            const unsigned long login = X11Program::waitForWindow("Login", 5);
            const auto waited = std::chrono::steady_clock::now() - started;
            ASSERT_NE(login, 0UL) << "no login window";
            EXPECT_LT(waited, std::chrono::seconds(5));
            // Damaged settings bring an alert from the same process besides the login; it must
            // take the focus and be closed with Return before the password can reach the login.
            if (isSettings) {
                // The alert comes over the login window: said once, then the login.
                const unsigned long alert =
                    m2::test::waitForOtherWindow(program.process(), login, 5);
                ASSERT_NE(alert, 0UL) << "no alert about the settings";
                X11Program::xdotool({"windowfocus", "--sync", QString::number(alert)});
                ASSERT_TRUE(X11Program::holdsFocus(alert, 5));
                X11Program::xdotool({"key", "Return"});
            }

            // Focus is set and waited for before typing, so no keystroke of the password goes
            // elsewhere.
            X11Program::xdotool({"windowfocus", "--sync", QString::number(login)});
            ASSERT_TRUE(X11Program::holdsFocus(login, 5));
            X11Program::xdotool({"type", "--delay", "5", kPassword});
            X11Program::xdotool({"key", "Return"});
            const unsigned long main = X11Program::waitForWindow(kMainTitle, 5);
            EXPECT_NE(main, 0UL) << "the master password no longer opens the program";
            if (main != 0 && isSettings && std::string(damage.name) == "garbage") {
                (void)X11Program::screenshot(main, "stored_files_after_damaged_settings");
            }

            // The folder tree's reader cuts deep nesting itself and keeps the original at
            // its first save; everything else damaged is set aside at once.
            const bool cut = target.file.extension() == ".m2f" &&
                             std::string(damage.name).find("nested") != std::string::npos;
            if (!cut) {
                // Exactly one copy: removeAll cleared the earlier ones, so this counts the copy
                // made by this start.
                EXPECT_EQ(keptAside(target.file).size(), 1u);
            }
        }
    }
    EXPECT_TRUE(program.stop());
}

}  // namespace

M2_X11_TEST_MAIN()
