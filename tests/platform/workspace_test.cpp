/*
 * Tests the platform code that turns paths into file URLs, opens files through GIO, opens a file
 * and waits for its application, and reveals files. The first GIO test builds its own XDG folders
 * and environment by hand. The OpenAndWait fixture uses a PrivateDesktop instead: setDefault picks
 * the handler for a MIME type, and probe runs a helper command (open-and-wait or reveal) with
 * extra environment and an optional wrapper program, answering with named text fields. recorded()
 * lists what the recorder application saw, read from the records folder, so loops clear that
 * folder before each probe.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <thread>

#include "platform/Workspace.h"
#include "support/PrivateDesktop.h"
#include "support/TestFiles.h"

namespace fs = std::filesystem;
using namespace m2::platform;
using namespace m2::test;

namespace {

// Spaces, '#', '?' and '%' are percent-escaped, and so are non-ASCII and control bytes, one byte
// at a time. A lone byte that is not valid UTF-8 comes out as its own escape rather than being
// dropped or replaced.
TEST(Workspace, FileUrlTextEscapesWhatAUrlCannotHold) {
    const struct {
        std::string path;
        std::string url;
    } cases[] = {
        {"/home/u/a.txt", "file:///home/u/a.txt"},
        {"/home/u/my file #1?.txt", "file:///home/u/my%20file%20%231%3F.txt"},
        {"/tmp/100%", "file:///tmp/100%25"},
        {"/tmp/Über", "file:///tmp/%C3%9Cber"},
        {"/tmp/bad\xFF", "file:///tmp/bad%FF"},
        {"/tmp/cr\r", "file:///tmp/cr%0D"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fileUrlText(c.path), c.url) << c.path;
    }
}

// A private desktop whose only handler for text files writes the path it was given into a
// marker file, so the test sees GIO pick and start the default application.
TEST(Workspace, GioOpensTheFileWithTheDefaultApplication) {
    TempDir dir;
    // Every XDG lookup is pointed into the temporary folder, so only this test's desktop entry and
    // mimeapps.list decide the default. XDG_DATA_DIRS stays on /usr/share so GIO can still find
    // the system MIME database and type notes.txt as text/plain.
    const ScopedEnv dataHome("XDG_DATA_HOME", (dir / "data").string());
    const ScopedEnv dataDirs("XDG_DATA_DIRS", "/usr/share");
    const ScopedEnv configHome("XDG_CONFIG_HOME", (dir / "config").string());
    const ScopedEnv configDirs("XDG_CONFIG_DIRS", (dir / "etc").string());
    // Unsetting this keeps any desktop-specific mimeapps list from being consulted ahead of the
    // plain one.
    const ScopedEnv desktop("XDG_CURRENT_DESKTOP", std::nullopt);
    fs::create_directories(dir / "data/applications");
    fs::create_directories(dir / "config");
    const fs::path marker = dir / "opened";
    // GIO substitutes the path for %f, and it reaches the inner script as $1 because "sh" fills
    // $0. The marker then holds exactly the path GIO passed.
    writeFile(dir / "data/applications/m2-test-viewer.desktop",
              "[Desktop Entry]\nType=Application\nName=Viewer\nMimeType=text/plain;\n"
              "Exec=/bin/sh -c 'printf %s \"$1\" > " +
                  marker.string() + "' sh %f\n");
    writeFile(dir / "config/mimeapps.list",
              "[Default Applications]\ntext/plain=m2-test-viewer.desktop\n");
    const fs::path document = dir / "notes.txt";
    writeFile(document, "hello\n");

    GioWorkspace gio;
    ASSERT_TRUE(gio.openFile(document.string()));
    // The handler runs on its own after openFile returns, so the marker is polled for up to 200 ×
    // 25 ms = 5 s.
    for (int i = 0; i < 200 && !fs::exists(marker); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    // The shell creates the marker for the redirect before printf writes into it, so the file can
    // exist while still empty.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(readFile(marker), document.string());
    // Opening the document must not change it.
    EXPECT_EQ(readFile(document), "hello\n");
}

using Outcome = WaitedApplication::Outcome;

// The probe reports the outcome as the enum's integer value in text, so expectations are compared
// the same way.
std::string outcomeText(Outcome outcome) {
    return std::to_string(static_cast<int>(outcome));
}

// A private desktop whose text files open in the recorder; the document lives in "docs".
class OpenAndWait : public testing::Test {
  protected:
    void SetUp() override {
        fs::create_directories(desktop / "docs");
        desktop.addApplication("m2-editor", "MimeType=text/plain;inode/directory;\n");
        desktop.addApplication("org.example.M2Activatable",
                               "MimeType=text/plain;\nDBusActivatable=true\n");
    }
    // The recorder writes its record when it starts, which may be after the probe returned.
    [[nodiscard]] bool waitForRecorded(std::size_t count) const {
        // Polls for at most 2000 × 10 ms = 20 s. Success needs exactly `count` records, so a
        // second unexpected start fails the check.
        for (int i = 0; i < 2000 && desktop.recorded().size() < count; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return desktop.recorded().size() == count;
    }
    // Writes the file each time it is called, so calling it again for the same name resets the
    // content.
    [[nodiscard]] fs::path document(const std::string& name) const {
        const fs::path path = desktop / ("docs/" + name);
        writeFile(path, "plain text\n");
        return path;
    }

    PrivateDesktop desktop;
};

TEST_F(OpenAndWait, WaitsUntilTheApplicationEndsAndTellsHowItEnded) {
    desktop.setDefault("text/plain", "m2-editor");
    const fs::path file = document("report.txt");
    // The probe blocks until the application ends, so it runs on another thread. The recorder
    // holds on until the release file is written, then exits with 5 after appending "edited".
    auto probe = std::async(std::launch::async, [&] {
        return desktop.probe({"open-and-wait", file.string()},
                             {"M2_TEST_RELEASE=" + desktop.releaseFile().string(), "M2_TEST_EXIT=5",
                              "M2_TEST_APPEND=edited\n"});
    });
    ASSERT_TRUE(waitForRecorded(1));
    // After 300 ms with the recorder still held, the probe must not have answered yet. This is
    // also why the measured "ms" below must be at least 300.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(probe.wait_for(std::chrono::seconds(0)), std::future_status::timeout)
        << "answered while the application still ran";
    // Releases the recorder, after which probe.get() returns.
    writeFile(desktop.releaseFile(), "");
    const auto answer = probe.get();

    EXPECT_EQ(answer.at("outcome"), outcomeText(Outcome::Ended));
    EXPECT_EQ(answer.at("exit"), "5");
    EXPECT_EQ(answer.at("signal"), "0");
    EXPECT_GE(std::stoi(answer.at("ms")), 300);
    EXPECT_EQ(readFile(file), "plain text\nedited\n");
    const auto recorded = desktop.recorded();
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_TRUE(recorded[0].after) << "the wait ended only after the application";
}

// A copy in a working folder gives its application a temporary folder inside that folder, so
// what the application keeps there (LibreOffice: a whole copy of the document while it saves)
// never lands in the system's temporary folder on the disk; it goes once the application ends.
// A file anywhere else keeps the system's temporary folder.
TEST_F(OpenAndWait, AWorkingCopysApplicationKeepsItsTemporaryFilesInTheWorkingFolder) {
    desktop.setDefault("text/plain", "m2-editor");
    const fs::path system = desktop / "tmp";
    // The working folder sits under run/morvane2, whose mode is set to owner-only before the
    // letter is written.
    const fs::path working = desktop / "run/morvane2/document-Ab12Cd";
    fs::create_directories(working);
    fs::create_directories(system);
    fs::permissions(desktop / "run/morvane2", fs::perms::owner_all, fs::perm_options::replace);
    writeFile(working / "letter.txt", "plain text\n");
    const fs::path elsewhere = document("report.txt");
    for (const fs::path& file : {working / "letter.txt", elsewhere}) {
        SCOPED_TRACE(file);
        // Each iteration clears earlier records so that recorded() holds only this probe's run.
        for (const std::string& name : listFolder(desktop / "records")) {
            fs::remove(desktop / "records" / name);
        }
        const auto answer = desktop.probe(
            {"open-and-wait", file.string()},
            {"TMPDIR=" + system.string(), "M2_TEST_EDIT=tempcopy", "M2_TEST_APPEND=edited\n"});
        EXPECT_EQ(answer.at("outcome"), outcomeText(Outcome::Ended));
        const auto recorded = desktop.recorded();
        ASSERT_EQ(recorded.size(), 1u);
        const bool inWorking = file.parent_path() == working;
        // For the working copy, TMPDIR is replaced by .m2-editor-temp inside the working folder.
        // For the other file, the TMPDIR given to the probe passes through unchanged.
        EXPECT_EQ(recorded[0].temporaryFolder,
                  inWorking ? (working / ".m2-editor-temp").string() : system.string());
        // The temporary folder is gone once the application ends, leaving only the letter.
        EXPECT_EQ(listFolder(working), std::vector<std::string>{"letter.txt"});
        // The recorder's temporary file lu1.tmp stays in the system folder only in the case that
        // used it.
        EXPECT_EQ(pathExists(system / "lu1.tmp"), !inWorking);
    }
}

// Each row: the default entry, the file's name, and a private session bus or none; the
// recorder exits at once and must have got the file as its one argument. On a bus GIO would
// start a D-Bus-activatable entry through the bus, which gives no process to wait for.
TEST_F(OpenAndWait, TheFileArrivesAsOneArgumentAndItsProcessIsWaitedFor) {
    const std::vector<std::string> noBus;
    // The session_bus helper runs everything after "--" on a private bus that ends with it.
    const std::vector<std::string> bus = {testHelper("session_bus").string(), "--"};
    const struct {
        const char* entry;
        const char* name;
        // References the two vectors above, which outlive the case table.
        const std::vector<std::string>& wrapper;
    } cases[] = {
        {"m2-editor", "notes.txt", noBus},
        {"m2-editor", "it's a $(touch PWNED) \"x\",y.txt", noBus},
        {"m2-editor", "`touch PWNED` \\ ; & | > Über.txt", bus},
        {"org.example.M2Activatable", "activatable.txt", noBus},
        {"org.example.M2Activatable", "activatable on a bus.txt", bus},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        desktop.setDefault("text/plain", c.entry);
        fs::remove_all(desktop / "records");
        fs::create_directory(desktop / "records");
        const fs::path file = document(c.name);

        // With M2_TEST_EXIT=3, seeing exit "3" shows the recorder's own process was waited for,
        // even for the D-Bus-activatable entry on a bus.
        const auto answer =
            desktop.probe({"open-and-wait", file.string()}, {"M2_TEST_EXIT=3"}, c.wrapper);
        EXPECT_EQ(answer.at("outcome"), outcomeText(Outcome::Ended)) << answer.at("message");
        EXPECT_EQ(answer.at("exit"), "3");
        const auto recorded = desktop.recorded();
        ASSERT_EQ(recorded.size(), 1u);
        EXPECT_EQ(recorded[0].arguments, std::vector<std::string>{file.string()});
    }
    // The names carry shell syntax; a PWNED file in any of the places a command could run shows
    // that a name was run by a shell.
    for (const char* folder : {"cwd", "docs", "home"}) {
        EXPECT_FALSE(pathExists(desktop / (std::string(folder) + "/PWNED"))) << folder;
    }
}

TEST_F(OpenAndWait, NoDefaultApplicationOrAFailedStartIsToldWithTheDesktopsText) {
    const fs::path file = document("orphan.txt");
    // With no desktop entries left, nothing handles text/plain.
    fs::remove_all(desktop / "data/applications");
    fs::create_directory(desktop / "data/applications");
    const auto none = desktop.probe({"open-and-wait", file.string()});
    EXPECT_EQ(none.at("outcome"), outcomeText(Outcome::NoApplication));
    EXPECT_FALSE(none.at("message").empty());

    // An entry that needs a terminal, on a PATH without any terminal program.
    desktop.addApplication("m2-console", "MimeType=text/plain;\nTerminal=true\n");
    desktop.setDefault("text/plain", "m2-console");
    // An empty PATH leaves no terminal to start the entry in, so the launch fails before the
    // recorder ever runs.
    const auto broken =
        desktop.probe({"open-and-wait", file.string()}, {"PATH=" + (desktop / "empty").string()});
    EXPECT_EQ(broken.at("outcome"), outcomeText(Outcome::LaunchFailed));
    EXPECT_FALSE(broken.at("message").empty());
    EXPECT_TRUE(desktop.recorded().empty());
}

// A stand-in file manager owns org.freedesktop.FileManager1 on a private session bus.
TEST_F(OpenAndWait, RevealAsksTheFileManagerToShowTheFile) {
    desktop.setDefault("inode/directory", "m2-editor");
    const fs::path file = document("it's a $(touch PWNED) \"x\",y.txt");
    const fs::path record = desktop / "shown";
    // The reveal runs on a private bus where the file_manager helper takes the file manager name
    // and writes what it is asked to show into `record`.
    const auto answer = desktop.probe({"reveal", file.string()}, {},
                                      {testHelper("session_bus").string(), "--",
                                       testHelper("file_manager").string(), record.string()});
    EXPECT_EQ(answer.at("revealed"), "1");
    // The file manager receives the path as a file URL, escaped as fileUrlText does, followed by a
    // newline.
    EXPECT_EQ(readFile(record), fileUrlText(file.string()) + "\n");
    // Gives any fallback folder opening time to start before checking that none did.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(desktop.recorded().empty()) << "the folder was not opened as well";
}

TEST_F(OpenAndWait, RevealWithoutAFileManagerOpensTheFolder) {
    const fs::path file = document("shown.txt");
    const struct {
        const char* name;
        std::vector<std::string> wrapper;
    } cases[] = {
        {"no session bus", {}},
        {"a bus without a file manager", {testHelper("session_bus").string(), "--"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(desktop / "records");
        fs::create_directory(desktop / "records");
        desktop.setDefault("inode/directory", "m2-editor");
        // Without a file manager to answer, reveal falls back to opening the parent folder with
        // the inode/directory default, here the recorder.
        EXPECT_EQ(desktop.probe({"reveal", file.string()}, {}, c.wrapper).at("revealed"), "1");
        ASSERT_TRUE(waitForRecorded(1));
        EXPECT_EQ(desktop.recorded()[0].arguments,
                  std::vector<std::string>{file.parent_path().string()});
    }
    // With no entries at all, the fallback also fails and reveal reports "0".
    fs::remove_all(desktop / "data/applications");
    fs::create_directory(desktop / "data/applications");
    EXPECT_EQ(desktop.probe({"reveal", file.string()}).at("revealed"), "0") << "neither worked";
}

}  // namespace
