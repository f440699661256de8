// The launcher as a real process against the real engine, with a stand-in default application
// (the "recorder" helper) in a private desktop. The program itself where no alert comes up;
// its own code behind scripted alerts ("scripted_launcher") where one does.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <glib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Sealkit/SealkitFacade.h"
#include "platform/AtomicWrite.h"
#include "support/MemoryScan.h"
#include "support/PrivateDesktop.h"
#include "support/PrivateMounts.h"
#include "support/TestFiles.h"

namespace fs = std::filesystem;
using m2::test::listFolder;
using m2::test::pathExists;
using m2::test::PrivateDesktop;
using m2::test::readFile;
using m2::test::testHelper;
using m2::test::waitForPath;
using m2::test::writeFile;
using namespace std::chrono_literals;

namespace {

// A small tmpfs over a folder of the test's desktop; fill() fills it to the last block, so the
// next write the launcher makes there finds the disk full. Unmounted when it goes.
class FullTmpfsAt {
  public:
    FullTmpfsAt(fs::path at, const char* options) : at_(std::move(at)) {
        fs::create_directories(at_);
        if (!m2::test::privateMountsAvailable(&whyNot_)) {
            return;
        }
        if (m2::test::privilegedMount("tmpfs", at_.c_str(), "tmpfs", 0, options) != 0) {
            whyNot_ = std::string("mounting a small tmpfs failed (") + std::strerror(errno) + ")";
            return;
        }
        mounted_ = true;
    }
    ~FullTmpfsAt() {
        if (mounted_) {
            (void)m2::test::privilegedUnmount(at_.c_str(), MNT_DETACH);
        }
    }
    FullTmpfsAt(const FullTmpfsAt&) = delete;
    FullTmpfsAt& operator=(const FullTmpfsAt&) = delete;

    [[nodiscard]] bool mounted() const { return mounted_; }
    [[nodiscard]] const std::string& whyNot() const { return whyNot_; }
    void fill() const {
        const int fd = ::open((at_ / "filler").c_str(), O_WRONLY | O_CREAT, 0600);
        const std::string block(4096, 'f');
        while (::write(fd, block.data(), block.size()) > 0) {
        }
        ::close(fd);
    }

  private:
    fs::path at_;
    bool mounted_ = false;
    std::string whyNot_;
};

// How long a step that takes about a second may take before the test gives up on it: a
// sanitizer build on a machine busy with other work is many times slower.
constexpr auto kPatience = 90s;

const std::string kInvalid = "Invalid command line arguments\n";

fs::path realLauncher() {
    return fs::path(M2_BINARY_DIR) / "m2-launcher";
}

// One launcher run: started without a shell in the private desktop's environment, the
// password (when given) written to its standard input through a pipe, its standard output
// kept in a file.
class LauncherRun {
  public:
    LauncherRun(const PrivateDesktop& desktop, const fs::path& program,
                const std::vector<std::string>& arguments,
                const std::optional<std::string>& passwordOnInput,
                const std::vector<std::string>& extra = {})
        : output_(desktop / ("launcher-" + std::to_string(++runs_) + ".out")) {
        std::vector<std::string> argv = {program.string()};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        const std::vector<std::string> env = desktop.environment(extra);
        std::vector<char*> cargv;
        for (const auto& a : argv) {
            cargv.push_back(const_cast<char*>(a.c_str()));
        }
        cargv.push_back(nullptr);
        std::vector<char*> cenv;
        for (const auto& e : env) {
            cenv.push_back(const_cast<char*>(e.c_str()));
        }
        cenv.push_back(nullptr);

        int input[2] = {-1, -1};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (passwordOnInput) {
            EXPECT_EQ(::pipe2(input, O_CLOEXEC), 0);
            posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
        } else {
            posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        }
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output_.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addchdir_np(&actions, (desktop / "cwd").c_str());
        EXPECT_EQ(::posix_spawn(&pid_, cargv[0], &actions, nullptr, cargv.data(), cenv.data()), 0);
        posix_spawn_file_actions_destroy(&actions);
        if (passwordOnInput) {
            ::close(input[0]);
            EXPECT_EQ(::write(input[1], passwordOnInput->data(), passwordOnInput->size()),
                      static_cast<ssize_t>(passwordOnInput->size()));
            ::close(input[1]);
        }
    }
    ~LauncherRun() {
        if (!status_) {
            ::kill(pid_, SIGKILL);
            (void)waitFor(10s);
        }
    }
    LauncherRun(const LauncherRun&) = delete;
    LauncherRun& operator=(const LauncherRun&) = delete;

    [[nodiscard]] pid_t pid() const { return pid_; }
    // Its exit status once it has ended; std::nullopt when it still runs after `timeout`.
    std::optional<int> waitFor(std::chrono::milliseconds timeout = kPatience) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!status_) {
            int status = 0;
            const pid_t done = ::waitpid(pid_, &status, WNOHANG);
            if (done == pid_) {
                status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            } else if (std::chrono::steady_clock::now() > deadline) {
                break;
            } else {
                std::this_thread::sleep_for(20ms);
            }
        }
        return status_;
    }
    [[nodiscard]] std::string output() const { return readFile(output_); }

  private:
    static inline int runs_ = 0;
    fs::path output_;
    pid_t pid_ = -1;
    std::optional<int> status_;
};

class LauncherE2eTest : public ::testing::Test {
  protected:
    LauncherE2eTest() {
        desktop_.addApplication("m2-editor", "MimeType=text/plain;inode/directory;\n");
        desktop_.setDefault("text/plain", "m2-editor");
        desktop_.setDefault("inode/directory", "m2-editor");
        fs::create_directories(desktop_ / "tmp");
        ::chmod((desktop_ / "tmp").c_str(), 0700);
        fs::create_directories(desktop_ / "docs");
    }
    // Stand-in applications still waiting are let go and outlived, so none writes into the
    // private desktop once it is gone.
    ~LauncherE2eTest() override {
        release();
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        for (const auto& one : desktop_.recorded()) {
            while (running(one.pid) && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(20ms);
            }
        }
    }
    static bool running(pid_t pid) {
        const std::string stat = "/proc/" + std::to_string(pid) + "/stat";
        if (!pathExists(stat)) {
            return false;
        }
        const std::string text = readFile(stat);
        const auto close = text.rfind(')');
        return close != std::string::npos && text.size() > close + 2 && text[close + 2] != 'Z';
    }

    // A document sealed under `password` and `hint`, made from "<name>.txt" holding `text`.
    fs::path seal(const std::string& name, const std::string& text, const std::string& password,
                  const std::string& hint = "my hint") {
        const fs::path plain = desktop_ / "docs" / (name + ".txt");
        writeFile(plain, text);
        Encryptor encryptor(password, hint, false, false);
        const SealkitOutcome sealed = encryptor.encryptFileOutcome(plain.string(), hint);
        EXPECT_TRUE(sealed.succeeded()) << sealed.message;
        return sealed.path;
    }
    // The "letter" document moved onto `disk`, which is then filled: its seal-back has no room.
    fs::path sealOntoFullDisk(const FullTmpfsAt& disk, const fs::path& folder) {
        const fs::path sealed = seal("letter", "text\n", "secret-password");
        const fs::path document = folder / sealed.filename();
        fs::copy_file(sealed, document);
        fs::remove(sealed);
        disk.fill();
        return document;
    }
    // The document's plain content, read through a copy so the document stays.
    static std::string opened(const fs::path& document, const std::string& password) {
        const m2::test::TempDir dir;
        const fs::path copy = dir / document.filename();
        std::error_code error;
        fs::copy_file(document, copy, error);
        EXPECT_FALSE(error) << document << ": " << error.message();
        if (error) {
            return {};
        }
        fs::permissions(copy, fs::perms::owner_write, fs::perm_options::add);
        Decryptor decryptor(password, "");
        const SealkitOutcome plain = decryptor.decryptFileOutcome(copy.string(), "");
        EXPECT_TRUE(plain.succeeded()) << plain.message;
        return plain.succeeded() ? readFile(plain.path) : std::string();
    }

    // Environment of the launcher and, through it, of the stand-in editor.
    std::vector<std::string> environment(const std::vector<std::string>& extra = {}) const {
        std::vector<std::string> env = {
            "QT_QPA_PLATFORM=offscreen", "TMPDIR=" + (desktop_ / "tmp").string(),
            "M2_TEST_ALERTS=" + alerts().string(), "M2_TEST_CLOSE=" + closeRequest().string()};
        env.insert(env.end(), extra.begin(), extra.end());
        return env;
    }
    [[nodiscard]] fs::path alerts() const { return desktop_ / "alerts"; }
    [[nodiscard]] fs::path closeRequest() const { return desktop_ / "close"; }
    [[nodiscard]] fs::path openFilesList() const {
        return desktop_ / "home/Documents/Morvane/M2_M2Open.m2o";
    }
    // The alerts shown so far: message and informative text.
    [[nodiscard]] std::vector<std::pair<std::string, std::string>> shownAlerts() const {
        std::vector<std::pair<std::string, std::string>> all;
        if (!pathExists(alerts())) {
            return all;
        }
        std::istringstream records(readFile(alerts()));
        for (std::string record; std::getline(records, record, '\x1e');) {
            const auto split = record.find('\x1f');
            all.emplace_back(record.substr(0, split), record.substr(split + 1));
        }
        return all;
    }
    bool waitForAlerts(std::size_t count, std::chrono::milliseconds timeout = kPatience) const {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (shownAlerts().size() < count) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            std::this_thread::sleep_for(20ms);
        }
        return true;
    }
    // Working sub-folders left in both private folders.
    [[nodiscard]] std::vector<std::string> workingFolders() const {
        std::vector<std::string> left;
        for (const fs::path& root : {desktop_ / "run/morvane2", desktop_ / "tmp"}) {
            std::error_code error;
            for (const auto& entry : fs::recursive_directory_iterator(root, error)) {
                if (entry.path().filename().string().starts_with("document-")) {
                    left.push_back(entry.path().string());
                }
            }
        }
        return left;
    }
    // Editor starts on a file (reveals start it on a folder).
    [[nodiscard]] std::vector<PrivateDesktop::Recorded> editors() const {
        std::vector<PrivateDesktop::Recorded> found;
        for (auto& one : desktop_.recorded()) {
            if (!one.arguments.empty() && !fs::is_directory(one.arguments[0])) {
                found.push_back(one);
            }
        }
        return found;
    }
    bool waitForEditor(std::size_t count = 1) const {
        const auto deadline = std::chrono::steady_clock::now() + kPatience;
        while (editors().size() < count) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            std::this_thread::sleep_for(20ms);
        }
        return true;
    }
    [[nodiscard]] std::vector<std::string> reveals() const {
        std::vector<std::string> found;
        for (auto& one : desktop_.recorded()) {
            if (!one.arguments.empty() && fs::is_directory(one.arguments[0])) {
                found.push_back(one.arguments[0]);
            }
        }
        return found;
    }
    // The real vim, without a terminal, running the script "edit.vim" of the desktop on the
    // file, as the default application for text.
    void useVim(const fs::path& vim) {
        writeFile(desktop_ / "data/applications/m2-vim.desktop",
                  "[Desktop Entry]\nType=Application\nName=vim\nExec=" + vim.string() +
                      " -es -u NONE -i NONE -N -S " + (desktop_ / "edit.vim").string() +
                      " %f\nMimeType=text/plain;\n");
        desktop_.setDefault("text/plain", "m2-vim");
    }
    [[nodiscard]] std::string listText() const {
        return pathExists(openFilesList()) ? readFile(openFilesList()) : std::string();
    }
    void release() const { writeFile(desktop_.releaseFile(), ""); }
    // Every file anywhere in the private desktop (home, documents, both private folders)
    // that holds `text` in plain.
    [[nodiscard]] std::vector<std::string> plainCopiesOf(const std::string& text) const {
        std::vector<std::string> found;
        std::error_code error;
        for (auto it = fs::recursive_directory_iterator(desktop_.root(), error);
             !error && it != fs::end(it); it.increment(error)) {
            if (fs::is_regular_file(it->symlink_status(error)) &&
                readFile(it->path()).find(text) != std::string::npos) {
                found.push_back(it->path().string());
            }
        }
        return found;
    }
    void expectSealedButNotPlaced(const fs::path& document, const fs::path& now,
                                  const std::string& before, const std::string& reason);

    PrivateDesktop desktop_;
};

std::string processCommandLine(pid_t pid) {
    return readFile("/proc/" + std::to_string(pid) + "/cmdline");
}

// The edit lands in the document, which keeps its own hint; nothing plain and no record stays;
// the password is on no command line. Names and passwords holding what a shell or a comma
// split would take apart.
TEST_F(LauncherE2eTest, AnEditIsSealedBackUnderTheDocumentsOwnHint) {
    struct Case {
        std::string name;
        std::string password;
    };
    const std::vector<Case> cases = {
        {"plain notes", "secret-password"},
        {"it's \"q\" $(touch PWNED) `x`, naïve ü", "pa,ss \"$HOME\" `id` ünï"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(desktop_.releaseFile());
        fs::remove_all(desktop_ / "records");
        fs::create_directories(desktop_ / "records");
        const fs::path document = seal(c.name, "first line\n", c.password);
        LauncherRun launcher(desktop_, realLauncher(), {document.string() + ",-,hint"}, c.password,
                             environment({"M2_TEST_APPEND=edited\n",
                                          "M2_TEST_RELEASE=" + desktop_.releaseFile().string()}));
        ASSERT_TRUE(waitForEditor()) << launcher.output() << testing::PrintToString(shownAlerts())
                                     << " status " << testing::PrintToString(launcher.waitFor(0ms))
                                     << " folders " << testing::PrintToString(workingFolders());
        // The editor ran before it was seen: its run time counts from no later than here.
        const auto editorSeen = std::chrono::steady_clock::now();
        const auto editor = editors().back();
        ASSERT_EQ(editor.arguments.size(), 1u);
        EXPECT_TRUE(editor.arguments[0].starts_with((desktop_ / "run/morvane2").string()));
        EXPECT_NE(listText().find("encryptedPath"), std::string::npos) << listText();
        EXPECT_EQ(processCommandLine(launcher.pid()).find(c.password), std::string::npos);
        EXPECT_EQ(processCommandLine(editor.pid).find(c.password), std::string::npos);

        // An application that ends within moments says nothing about the editing, so this one
        // runs longer than that before it ends, however long a loaded machine took to start it.
        std::this_thread::sleep_until(editorSeen + 4s);
        release();
        ASSERT_EQ(launcher.waitFor(), 0) << launcher.output();
        EXPECT_EQ(opened(document, c.password), "first line\nedited\n");
        EXPECT_EQ(readStoredHint(document.string()), "my hint");
        EXPECT_EQ(workingFolders(), std::vector<std::string>{});
        EXPECT_EQ(listText().find("encryptedPath"), std::string::npos) << listText();
        EXPECT_FALSE(pathExists(desktop_ / "cwd/PWNED"));
        fs::remove(document);
    }
}

TEST_F(LauncherE2eTest, ArgumentsThatDoNotSplitIntoThreePiecesAreRefused) {
    const fs::path document = seal("doc", "text", "secret-password");
    const std::string path = document.string();
    for (const std::string& argument :
         {path + ",secret-password", path + ",,hint", path + ",secret,password,hint",
          ",," + path + ",secret-password"}) {
        SCOPED_TRACE(argument);
        LauncherRun launcher(desktop_, realLauncher(), {"ignored", argument}, std::nullopt,
                             environment());
        EXPECT_EQ(launcher.waitFor(), 0);
        EXPECT_EQ(launcher.output(), kInvalid);
    }
    // Only the first document of the command line counts.
    LauncherRun two(desktop_, realLauncher(), {"a.m2p,x", "also.m2p,x"}, std::nullopt,
                    environment());
    EXPECT_EQ(two.waitFor(), 0);
    EXPECT_EQ(two.output(), kInvalid);
    EXPECT_TRUE(editors().empty());
    EXPECT_EQ(workingFolders(), std::vector<std::string>{});
}

// Started without a document (or with one only the file manager's open request named), the
// launcher waits with its spinner and its close button does nothing.
// Started by hand without an argument, the program says how to use it and ends; it never
// shows a window that waits for nothing.
TEST_F(LauncherE2eTest, WithoutAnArgumentTheProgramTellsItsUsageAndEnds) {
    LauncherRun bare(desktop_, realLauncher(), {}, std::nullopt, environment());
    EXPECT_EQ(bare.waitFor(), 2);
    EXPECT_EQ(bare.output(), "");
    EXPECT_TRUE(shownAlerts().empty());
}

TEST_F(LauncherE2eTest, WithoutADocumentTheWindowStays) {
    LauncherRun idle(desktop_, testHelper("scripted_launcher"), {"/d/report.txt"}, std::nullopt,
                     environment());
    writeFile(closeRequest(), "");
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (pathExists(closeRequest()) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_FALSE(pathExists(closeRequest())) << "the close button was pressed";
    EXPECT_FALSE(idle.waitFor(500ms));
    EXPECT_EQ(idle.output(), "");
    EXPECT_TRUE(shownAlerts().empty());
}

TEST_F(LauncherE2eTest, AWrongPasswordOpensNothing) {
    const fs::path document = seal("doc", "text", "secret-password");
    const std::string before = readFile(document);
    LauncherRun launcher(desktop_, testHelper("scripted_launcher"), {document.string() + ",-,hint"},
                         std::string("wrong-password"), environment());
    EXPECT_EQ(launcher.waitFor(), 0);
    const auto shown = shownAlerts();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].first, "Could not open encrypted file");
    EXPECT_EQ(shown[0].second, "Password incorrect ");
    EXPECT_EQ(workingFolders(), std::vector<std::string>{});
    EXPECT_TRUE(desktop_.recorded().empty());
    EXPECT_EQ(readFile(document), before);
}

TEST_F(LauncherE2eTest, ASecondLauncherOnTheSameDocumentIsRefused) {
    const fs::path document = seal("doc", "text\n", "secret-password");
    const std::vector<std::string> env =
        environment({"M2_TEST_APPEND=one\n", "M2_TEST_EXIT=1",
                     "M2_TEST_RELEASE=" + desktop_.releaseFile().string()});
    LauncherRun first(desktop_, testHelper("scripted_launcher"), {document.string() + ",-,hint"},
                      std::string("secret-password"), env);
    ASSERT_TRUE(waitForEditor());
    // Named with a doubled slash: the same document all the same.
    const std::string doubled = (document.parent_path() / "" / document.filename()).string();
    LauncherRun second(desktop_, testHelper("scripted_launcher"), {doubled + ",-,hint"},
                       std::string("secret-password"), env);
    EXPECT_EQ(second.waitFor(), 0);
    ASSERT_EQ(shownAlerts().size(), 1u);
    EXPECT_EQ(shownAlerts()[0].first, "File is already open for editing");
    EXPECT_EQ(shownAlerts()[0].second, "Please close the App the has the file open and try again");
    EXPECT_EQ(editors().size(), 1u);

    release();
    EXPECT_EQ(first.waitFor(), 0);
    EXPECT_EQ(opened(document, "secret-password"), "text\none\n");
    EXPECT_EQ(shownAlerts().size(), 1u);
}

// What an editor can do in the working folder besides editing the copy, one case each: after
// the editing ends the document and every file sealed beside it hold exactly what the editor
// saved, nothing plain is left anywhere, and the alert says what happened. Run as a normal
// user: root would pass the engine's check that a locked copy can be overwritten.
TEST_F(LauncherE2eTest, WhatTheEditorSavedInTheWorkingFolderIsSealedAndTold) {
    const std::string marker = "edited-by-the-editor\n";
    const std::string edited = "text\n" + marker;
    struct Case {
        std::string edit;      // M2_TEST_EDIT
        bool documentLocked;   // the owner made the document read-only
        std::string document;  // what the document holds afterwards
        std::vector<std::pair<std::string, std::string>> beside;  // new sealed files: name, text
        std::string title;                                        // of the one alert; empty: none
        std::string details;  // with <doc>, <beside> for the paths
    };
    const std::string keptOne = "A file you saved while editing letter.txt is kept encrypted";
    const std::string gone =
        "The edited copy letter.txt was removed before its application ended, and no save of "
        "it was kept, so there was nothing to encrypt: <doc> is unchanged.";
    const std::vector<Case> cases = {
        {"other",
         false,
         "text\n",
         {{"other-letter.txt.m2p", edited}},
         keptOne,
         "Encrypted with the same password and hint as <doc>: <beside>."},
        {"delete", false, "text\n", {}, "Nothing to encrypt again", gone},
        {"rename",
         false,
         "text\n",
         {{"renamed-letter.txt.m2p", edited}},
         keptOne,
         "Encrypted with the same password and hint as <doc>: <beside>. " + gone},
        {"traces", false, edited, {}, "", ""},
        {"readonly", false, edited, {}, "", ""},
        {"", true, edited, {}, "", ""},
    };
    const auto filled = [](std::string text, const std::string& key, const std::string& value) {
        for (auto at = text.find(key); at != std::string::npos; at = text.find(key)) {
            text.replace(at, key.size(), value);
        }
        return text;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.edit.empty() ? "locked document" : c.edit);
        for (const std::string& folder : workingFolders()) {
            fs::remove_all(folder);  // what an earlier failing case left
        }
        fs::remove(openFilesList());
        fs::remove(alerts());
        fs::remove_all(desktop_ / "docs");
        fs::create_directories(desktop_ / "docs");
        const fs::path document = seal("letter", "text\n", "secret-password");
        if (c.documentLocked) {
            fs::permissions(document, fs::perms::owner_write, fs::perm_options::remove);
        }
        LauncherRun launcher(
            desktop_, testHelper("scripted_launcher"), {document.string() + ",-,hint"},
            std::string("secret-password"),
            environment({"M2_TEST_APPEND=" + marker, "M2_TEST_EDIT=" + c.edit, "M2_TEST_EXIT=1"}));
        EXPECT_EQ(launcher.waitFor(), 0) << launcher.output();

        EXPECT_EQ(opened(document, "secret-password"), c.document);
        EXPECT_EQ(readStoredHint(document.string()), "my hint");
        // The document keeps its lock, and a copy the editor locked gives its lock to what
        // holds its edits, as the batch does.
        const bool locked =
            (fs::status(document).permissions() & fs::perms::owner_write) == fs::perms::none;
        EXPECT_EQ(locked, c.documentLocked || c.edit == "readonly");
        std::vector<std::string> expectedNames = {document.filename().string()};
        std::string besidePaths;
        for (const auto& [name, text] : c.beside) {
            const fs::path sealed = desktop_ / "docs" / name;
            EXPECT_EQ(opened(sealed, "secret-password"), text) << name;
            EXPECT_EQ(readStoredHint(sealed.string()), "my hint") << name;
            expectedNames.push_back(name);
            besidePaths += (besidePaths.empty() ? "" : ", ") + sealed.string();
        }
        std::sort(expectedNames.begin(), expectedNames.end());
        EXPECT_EQ(listFolder(desktop_ / "docs"), expectedNames);
        EXPECT_EQ(plainCopiesOf(marker), std::vector<std::string>{});
        EXPECT_EQ(workingFolders(), std::vector<std::string>{});
        EXPECT_EQ(listText().find("encryptedPath"), std::string::npos) << listText();
        using Alert = std::pair<std::string, std::string>;
        std::vector<Alert> expected;
        if (!c.title.empty()) {
            expected.emplace_back(c.title, filled(filled(c.details, "<doc>", document.string()),
                                                  "<beside>", besidePaths));
        }
        EXPECT_EQ(shownAlerts(), expected);
        fs::permissions(document, fs::perms::owner_write, fs::perm_options::add);
    }
}

// A file saved beside the copy whose name is taken beside the document gets the engine's copy
// name and the document's permissions; the file that had the name stays as it was.
TEST_F(LauncherE2eTest, AFileSavedBesideTheCopyNeverReplacesOneBesideTheDocument) {
    const fs::path document = seal("letter", "text\n", "secret-password");
    ::chmod(document.c_str(), 0644);  // shared with the group, unlike the working copy
    const fs::path taken = desktop_ / "docs/other-letter.txt.m2p";
    writeFile(taken, "someone else's file");
    LauncherRun launcher(
        desktop_, testHelper("scripted_launcher"), {document.string() + ",-,hint"},
        std::string("secret-password"),
        environment({"M2_TEST_APPEND=edited\n", "M2_TEST_EDIT=other", "M2_TEST_EXIT=1"}));
    EXPECT_EQ(launcher.waitFor(), 0) << launcher.output();
    EXPECT_EQ(readFile(taken), "someone else's file");
    const fs::path copyName = desktop_ / "docs/other-letter.txt_(copy 1).m2p";
    EXPECT_EQ(opened(copyName, "secret-password"), "text\nedited\n");
    EXPECT_EQ(m2::test::permissionBits(copyName), 0644u) << "the document's, not the copy's";
    ASSERT_EQ(shownAlerts().size(), 1u);
    EXPECT_EQ(shownAlerts()[0].second, "Encrypted with the same password and hint as " +
                                           document.string() + ": " + copyName.string() + ".");
    EXPECT_EQ(workingFolders(), std::vector<std::string>{});
}

// A sealed edit that cannot be put in place (the document's folder renamed meanwhile, or its
// disk full) is named with the system's reason, as encrypted already; the document stays as it
// was, the record stays, and the next launcher offers to put the edit in place.
void LauncherE2eTest::expectSealedButNotPlaced(const fs::path& document, const fs::path& now,
                                               const std::string& before,
                                               const std::string& reason) {
    EXPECT_EQ(readFile(now), before);
    const auto folders = workingFolders();
    ASSERT_EQ(folders.size(), 1u);
    const auto left = listFolder(folders[0]);
    ASSERT_EQ(left.size(), 1u);
    const std::string kept = (fs::path(folders[0]) / left[0]).string();
    EXPECT_EQ(opened(kept, "secret-password"), "text\nedited\n");
    EXPECT_EQ(readStoredHint(kept), "my hint");
    const auto shown = shownAlerts();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].first, "Could not automatically re-encrypt files");
    // The checkpoint, which outlives a log-out, is named first; the sealed copy in the runtime
    // folder after it.
    const std::string& said = shown[0].second;
    EXPECT_TRUE(said.starts_with("Could not save \"" + document.string() + "\": " + reason +
                                 ". Your last save, made at "))
        << said;
    EXPECT_NE(said.find(", is kept encrypted at " +
                        (desktop_ / "home/.local/state/morvane2/checkpoints").string()),
              std::string::npos)
        << said;
    EXPECT_TRUE(said.ends_with(": open " + document.string() +
                               " again once it can be reached to put it in place. A copy is also "
                               "kept at " +
                               kept +
                               " until then. That folder is emptied when you log out or "
                               "restart: move the file to a folder of yours to keep it."))
        << said;
    EXPECT_NE(listText().find(document.filename().string()), std::string::npos);
    EXPECT_EQ(plainCopiesOf("edited\n"), std::vector<std::string>{});
    // Shown in its folder (no file manager on this desktop's bus: the folder opens).
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    const auto shownFolder = [&] {
        const auto all = reveals();
        return std::find(all.begin(), all.end(), folders[0]) != all.end();
    };
    while (!shownFolder() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_TRUE(shownFolder());
}

TEST_F(LauncherE2eTest, ASealedEditThatCannotBePutInPlaceIsNamedAsEncryptedAlready) {
    const fs::path document = seal("letter", "text\n", "secret-password");
    const std::string before = readFile(document);
    {
        LauncherRun launcher(desktop_, testHelper("scripted_launcher"),
                             {document.string() + ",-,hint"}, std::string("secret-password"),
                             environment({"M2_TEST_APPEND=edited\n", "M2_TEST_EXIT=1",
                                          "M2_TEST_RELEASE=" + desktop_.releaseFile().string()}));
        ASSERT_TRUE(waitForEditor());
        fs::rename(desktop_ / "docs", desktop_ / "renamed");
        release();
        EXPECT_EQ(launcher.waitFor(), 0);
    }
    const fs::path now = desktop_ / "renamed" / document.filename();
    expectSealedButNotPlaced(document, now, before, std::strerror(ENOENT));
    // Back where it was, the next launcher offers the sealed edit and puts it in place on Yes.
    fs::rename(desktop_ / "renamed", desktop_ / "docs");
    fs::remove(alerts());
    LauncherRun next(desktop_, testHelper("scripted_launcher"), {document.string() + ",-,hint"},
                     std::string("wrong-password"), environment({"M2_TEST_ANSWERS=Yes"}));
    EXPECT_EQ(next.waitFor(), 0);
    ASSERT_FALSE(shownAlerts().empty());
    EXPECT_EQ(shownAlerts()[0].first,
              "Changes to a file opened for editing earlier were not put in place");
    EXPECT_EQ(opened(document, "secret-password"), "text\nedited\n");
    EXPECT_EQ(workingFolders(), std::vector<std::string>{});
}

TEST_F(LauncherE2eTest, AFullDiskWhileSealingBackKeepsTheSealedEditAndSaysWhy) {
    const fs::path small = desktop_ / "small";
    const FullTmpfsAt disk(small, "size=64k,mode=0700");
    if (!disk.mounted()) {
        GTEST_SKIP() << disk.whyNot() << "; the full disk cannot be shown";
    }
    const fs::path document = sealOntoFullDisk(disk, small);
    const std::string before = readFile(document);
    LauncherRun launcher(desktop_, testHelper("scripted_launcher"), {document.string() + ",-,hint"},
                         std::string("secret-password"),
                         environment({"M2_TEST_APPEND=edited\n", "M2_TEST_EXIT=1"}));
    EXPECT_EQ(launcher.waitFor(), 0) << launcher.output();
    expectSealedButNotPlaced(document, document, before, std::strerror(ENOSPC));
}

// A file saved beside the copy that cannot be placed beside the document either stays sealed
// in the working folder, which the desktop empties at log-out: the alert says so.
TEST_F(LauncherE2eTest, AFileSavedBesideThatCannotBePlacedIsToldToBeMovedBeforeLogOut) {
    const fs::path small = desktop_ / "small";
    const FullTmpfsAt disk(small, "size=64k,mode=0700");
    if (!disk.mounted()) {
        GTEST_SKIP() << disk.whyNot() << "; the full disk cannot be shown";
    }
    const fs::path document = sealOntoFullDisk(disk, small);
    LauncherRun launcher(
        desktop_, testHelper("scripted_launcher"), {document.string() + ",-,hint"},
        std::string("secret-password"),
        environment({"M2_TEST_APPEND=edited\n", "M2_TEST_EDIT=other", "M2_TEST_EXIT=1"}));
    EXPECT_EQ(launcher.waitFor(), 0) << launcher.output();
    const auto shown = shownAlerts();
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown[0].first, "Could not automatically re-encrypt files");
    const std::string told = "A file you saved while editing is encrypted already and kept at ";
    const auto at = shown[0].second.find(told);
    ASSERT_NE(at, std::string::npos) << shown[0].second;
    const std::string rest = shown[0].second.substr(at + told.size());
    const std::string kept = rest.substr(0, rest.find(": there is nothing"));
    EXPECT_EQ(opened(kept, "secret-password"), "text\nedited\n");
    EXPECT_NE(rest.find(": there is nothing to encrypt or shred. That folder is emptied when you "
                        "log out or restart: move the file to a folder of yours to keep it."),
              std::string::npos)
        << shown[0].second;
}

// Another program still holds the edited copy locked when the editing ends: nothing is sealed
// under it, the user hears why in plain words, and the edit stays where it is said to be.
TEST_F(LauncherE2eTest, ACopyAnotherProgramHoldsLockedIsNotSealedAndToldSo) {
    const fs::path document = seal("letter", "text\n", "secret-password");
    const std::string before = readFile(document);
    LauncherRun launcher(desktop_, testHelper("scripted_launcher"), {document.string() + ",-,hint"},
                         std::string("secret-password"),
                         environment({"M2_TEST_APPEND=edited\n", "M2_TEST_EXIT=1",
                                      "M2_TEST_RELEASE=" + desktop_.releaseFile().string()}));
    ASSERT_TRUE(waitForEditor()) << launcher.output();
    const fs::path copy = editors().back().arguments.at(0);
    const int held = ::open(copy.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    release();
    EXPECT_EQ(launcher.waitFor(), 0) << launcher.output();
    ::close(held);

    const auto shown = shownAlerts();
    // The edit is kept as the checkpoint, in a folder that outlives a log-out: that is named.
    const std::string told = copy.filename().string() +
                             " is still open or locked in another program, so it was not "
                             "encrypted again. Your last save, made at ";
    const std::string where =
        ", is kept encrypted at " + (desktop_ / "home/.local/state/morvane2/checkpoints").string();
    EXPECT_TRUE(std::any_of(shown.begin(), shown.end(), [&](const auto& alert) {
        return alert.second.find(told) != std::string::npos &&
               alert.second.find(where) != std::string::npos;
    })) << testing::PrintToString(shown);
    EXPECT_EQ(readFile(document), before);
    EXPECT_EQ(readFile(copy), "text\nedited\n");
}

// The real vim, scripted without a terminal: it saves the edit, then saves the text as
// "other.txt" in the working folder and quits; its swap file goes with the folder.
TEST_F(LauncherE2eTest, VimsSaveAsInTheWorkingFolderIsKeptEncrypted) {
    const fs::path vim = "/usr/bin/vim";
    if (::access(vim.c_str(), X_OK) != 0) {
        GTEST_SKIP() << "vim is not installed here";
    }
    // The marker is put together by vim, so no file of the test holds it in plain.
    writeFile(desktop_ / "edit.vim",
              "call append(line('$'), 'by-vim-' . 'edited')\n"
              "write\n"
              "call append(line('$'), 'by-vim-' . 'saved-as')\n"
              "execute 'saveas ' . fnameescape(expand('%:p:h') . '/other.txt')\n"
              "cquit\n");
    useVim(vim);
    const fs::path document = seal("letter", "text\n", "secret-password");
    LauncherRun launcher(desktop_, testHelper("scripted_launcher"), {document.string() + ",-,hint"},
                         std::string("secret-password"), environment());
    EXPECT_EQ(launcher.waitFor(), 0) << launcher.output();
    EXPECT_EQ(opened(document, "secret-password"), "text\nby-vim-edited\n");
    const fs::path other = desktop_ / "docs/other.txt.m2p";
    EXPECT_EQ(opened(other, "secret-password"), "text\nby-vim-edited\nby-vim-saved-as\n");
    ASSERT_EQ(shownAlerts().size(), 1u) << launcher.output();
    EXPECT_EQ(shownAlerts()[0].second, "Encrypted with the same password and hint as " +
                                           document.string() + ": " + other.string() + ".");
    EXPECT_EQ(plainCopiesOf("by-vim-edited"), std::vector<std::string>{});
    EXPECT_EQ(workingFolders(), std::vector<std::string>{});
}

// Closing while the editor runs asks first; No keeps the window, Yes drops the copy unsealed.
TEST_F(LauncherE2eTest, ClosingWhileTheEditorRunsAsksAndYesDropsTheCopy) {
    const fs::path document = seal("doc", "text\n", "secret-password");
    const std::string before = readFile(document);
    LauncherRun launcher(desktop_, testHelper("scripted_launcher"), {document.string() + ",-,hint"},
                         std::string("secret-password"),
                         environment({"M2_TEST_APPEND=edited\n", "M2_TEST_ANSWERS=No,Yes",
                                      "M2_TEST_RELEASE=" + desktop_.releaseFile().string()}));
    ASSERT_TRUE(waitForEditor());
    writeFile(closeRequest(), "");
    ASSERT_TRUE(waitForAlerts(1));
    EXPECT_FALSE(launcher.waitFor(300ms)) << "No keeps the launcher";
    writeFile(closeRequest(), "");
    EXPECT_EQ(launcher.waitFor(), 0);

    const std::string question = "The App that opened doc.txt is still running.";
    const std::string text =
        "To preserve any changes made to your file please Quit the App the opened your file "
        "(typically Ctrl+Q).\n\nAre you sure you would like to quit Morvane 2 Riravevovavi? all "
        "changes will be lost.";
    using Alert = std::pair<std::string, std::string>;
    EXPECT_EQ(shownAlerts(), (std::vector<Alert>{{question, text}, {question, text}}));
    EXPECT_EQ(readFile(document), before);
    EXPECT_EQ(workingFolders(), std::vector<std::string>{});
    EXPECT_EQ(listText().find("encryptedPath"), std::string::npos);
    EXPECT_FALSE(editors()[0].after) << "the editor was still running";
    release();
}

// Once the edited copy is sealed again and the launcher ends, nothing in its memory holds the
// password that came through the pipe or the key made from it.
TEST_F(LauncherE2eTest, TheLauncherEndsWithNoPasswordOrKeyInMemory) {
    if (!m2::test::memoryScanTells) {
        GTEST_SKIP() << m2::test::memoryScanSkipped;
    }
    const std::string password =
        "Ochre 27 gulls above the Tarnbridge weir, long after the evening ferry has gone";
    const fs::path document = seal("doc", "text\n", password);
    const fs::path report = desktop_ / "scan";
    LauncherRun launcher(
        desktop_, testHelper("scripted_launcher"), {document.string() + ",-,hint"}, password,
        environment({"M2_TEST_APPEND=edited\n", "M2_TEST_ANSWERS=Yes",
                     "M2_TEST_SCAN_MASKED=" + m2::test::MaskedValue::of(password).maskedHex(),
                     "M2_TEST_SCAN_REPORT=" + report.string()}));
    EXPECT_EQ(launcher.waitFor(), 0) << launcher.output();
    EXPECT_EQ(opened(document, password), "text\nedited\n");
    EXPECT_EQ(readFile(report), "nothing");
}

// An application that hands the file to a window already open ends at once: the launcher
// asks before it seals, again on each close request, and seals on Yes.
TEST_F(LauncherE2eTest, AnApplicationThatEndsAtOnceIsAskedAbout) {
    const fs::path document = seal("doc", "text\n", "secret-password");
    LauncherRun launcher(desktop_, testHelper("scripted_launcher"), {document.string() + ",-,hint"},
                         std::string("secret-password"),
                         environment({"M2_TEST_APPEND=edited\n", "M2_TEST_ANSWERS=No,Yes"}));
    ASSERT_TRUE(waitForAlerts(1));
    EXPECT_FALSE(launcher.waitFor(300ms));
    writeFile(closeRequest(), "");
    EXPECT_EQ(launcher.waitFor(), 0);
    const std::string question = "Have you finished editing doc.txt?";
    const std::string text =
        "Save your changes and close the file in its application, then choose Yes: Morvane 2 "
        "will encrypt it again. Choose No to keep editing.";
    using Alert = std::pair<std::string, std::string>;
    EXPECT_EQ(shownAlerts(), (std::vector<Alert>{{question, text}, {question, text}}));
    EXPECT_EQ(opened(document, "secret-password"), "text\nedited\n");
    EXPECT_EQ(workingFolders(), std::vector<std::string>{});
}

// A launcher killed while editing leaves its plain copy; the next launcher tells the user,
// shows the copy, and keeps both it and its record.
TEST_F(LauncherE2eTest, ACopyLeftByAKilledLauncherIsReportedAndKept) {
    const fs::path document = seal("doc", "text\n", "secret-password");
    {
        LauncherRun killed(desktop_, testHelper("scripted_launcher"),
                           {document.string() + ",-,hint"}, std::string("secret-password"),
                           environment({"M2_TEST_APPEND=edited\n",
                                        "M2_TEST_RELEASE=" + desktop_.releaseFile().string()}));
        ASSERT_TRUE(waitForEditor());
        ::kill(killed.pid(), SIGKILL);
        EXPECT_EQ(killed.waitFor(), 128 + SIGKILL);
    }
    const auto folders = workingFolders();
    ASSERT_EQ(folders.size(), 1u);
    const fs::path copy = fs::path(folders[0]) / "doc.txt";

    // The same document again, with a wrong password: the orphan first, then the refusal.
    LauncherRun next(desktop_, testHelper("scripted_launcher"), {document.string() + ",-,hint"},
                     std::string("wrong-password"), environment());
    EXPECT_EQ(next.waitFor(), 0);
    const auto shown = shownAlerts();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].first, "A file opened for editing earlier was not encrypted again");
    EXPECT_EQ(shown[0].second, "Its plain copy is kept at " + copy.string() +
                                   ". Open it to recover your changes, then encrypt or shred it.");
    EXPECT_EQ(shown[1].second, "Password incorrect ");
    EXPECT_EQ(readFile(copy), "text\nedited\n");
    // Its record stays as long as the copy holds the edits.
    EXPECT_NE(listText().find("encryptedPath"), std::string::npos);
    ASSERT_TRUE(waitForPath(desktop_ / "records", kPatience));
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (reveals().empty() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_EQ(reveals(), std::vector<std::string>{folders[0]});
    release();
}

}  // namespace

namespace {

// The path an alert about left edits names: after "kept at " or "at ", up to ". ".
std::string namedPath(const std::string& text) {
    for (const std::string lead : {"Its plain copy is kept at ", "your master password, at "}) {
        if (const auto at = text.find(lead); at != std::string::npos) {
            const auto from = at + lead.size();
            return text.substr(from, text.find(". ", from) - from);
        }
    }
    return {};
}

bool isLeftEditsAlert(const std::string& message) {
    return message == "A file opened for editing earlier was not encrypted again" ||
           message == "Changes to a file opened for editing earlier were not put in place" ||
           message == "Edits to a file opened for editing earlier can be recovered";
}

}  // namespace

// The launcher killed at each step of its seal-back, and at random moments in it: afterwards
// the edits are in the document, or the next launcher names a file that holds them (and puts a
// sealed one in place on Yes); nothing plain is ever left beside the document.
TEST_F(LauncherE2eTest, AKillDuringTheSealBackNeverStrandsTheEdits) {
    const std::vector<std::string> steps = {"kept",         "sealed",         "placed",
                                            "shredding",    "plainDestroyed", "sealedRemoved",
                                            "recordRemoved"};
    constexpr int kRandomMoments = 20;
    std::mt19937 random(20261210);
    const std::string body(200 * 1024, 'x');
    for (int round = 0; round < static_cast<int>(steps.size()) + kRandomMoments; ++round) {
        const bool atStep = round < static_cast<int>(steps.size());
        const std::string what = atStep ? steps[round] : "random " + std::to_string(round);
        SCOPED_TRACE(what);
        fs::remove(alerts());
        fs::remove_all(desktop_ / "docs");
        fs::create_directories(desktop_ / "docs");
        const fs::path document = seal("doc", body, "secret-password");
        const std::string edited = body + "edited-" + std::to_string(round) + "\n";
        std::vector<std::string> extra = {"M2_TEST_APPEND=edited-" + std::to_string(round) + "\n",
                                          "M2_TEST_ANSWERS=Yes"};
        if (atStep) {
            extra.push_back("M2_TEST_KILL_AT=" + steps[round]);
        }
        {
            // The editor ends at once, so the launcher asks and seals on Yes. On a machine so
            // busy that the editor took over 3 s, the launcher takes it for a whole editing
            // session and seals without asking: the round then checks that seal instead.
            LauncherRun killed(desktop_, testHelper("scripted_launcher"),
                               {document.string() + ",-,hint"}, std::string("secret-password"),
                               environment(extra));
            if (!atStep) {
                const auto pause =
                    std::chrono::microseconds(std::uniform_int_distribution<>(0, 40000)(random));
                const auto deadline = std::chrono::steady_clock::now() + kPatience;
                while (shownAlerts().empty() && !killed.waitFor(0ms) &&
                       std::chrono::steady_clock::now() < deadline) {
                    std::this_thread::sleep_for(20ms);
                }
                if (!killed.waitFor(0ms)) {
                    ASSERT_FALSE(shownAlerts().empty()) << killed.output();
                    std::this_thread::sleep_for(pause);
                    ::kill(killed.pid(), SIGKILL);
                }
            }
            ASSERT_TRUE(killed.waitFor()) << killed.output();
        }
        // Nothing but ciphertext beside the document.
        for (const std::string& name : listFolder(desktop_ / "docs")) {
            EXPECT_EQ(readFile(desktop_ / "docs" / name).find("edited-"), std::string::npos)
                << name;
        }
        const bool inDocument = opened(document, "secret-password") == edited;

        fs::remove(alerts());
        LauncherRun next(desktop_, testHelper("scripted_launcher"), {document.string() + ",-,hint"},
                         std::string("wrong-password"), environment({"M2_TEST_ANSWERS=Yes"}));
        EXPECT_EQ(next.waitFor(), 0);
        std::vector<std::pair<std::string, std::string>> told;
        for (const auto& alert : shownAlerts()) {
            if (isLeftEditsAlert(alert.first)) {
                told.push_back(alert);
            }
        }
        if (inDocument) {
            EXPECT_EQ(told.size(), 0u) << testing::PrintToString(told);
            EXPECT_EQ(workingFolders(), std::vector<std::string>{});
            continue;
        }
        ASSERT_EQ(told.size(), 1u) << testing::PrintToString(shownAlerts());
        if (told[0].first == "A file opened for editing earlier was not encrypted again") {
            const std::string plain = namedPath(told[0].second);
            EXPECT_EQ(readFile(plain), edited) << plain;
        } else {
            // Offered and accepted: the sealed copy (or the checkpoint holding the same as the
            // plain copy the kill left) is now the document.
            EXPECT_TRUE(told[0].second.find("Put them in place of") != std::string::npos ||
                        told[0].second.find("Put it in place of") != std::string::npos)
                << told[0].second;
            EXPECT_EQ(opened(document, "secret-password"), edited);
            EXPECT_EQ(workingFolders(), std::vector<std::string>{});
        }
        for (const std::string& folder : workingFolders()) {
            fs::remove_all(folder);
        }
        fs::remove(openFilesList());
        fs::remove_all(desktop_ / "home/.local/state/morvane2/checkpoints");
    }
}

// A document is the file, not the text of its path: every other spelling of an open one is
// refused, and of two launchers started at the same moment exactly one opens it, whose edit
// the document then holds.
TEST_F(LauncherE2eTest, OneLauncherPerDocumentHoweverItIsNamed) {
    const fs::path document = seal("doc", "text\n", "secret-password");
    fs::create_directory_symlink(desktop_ / "docs", desktop_ / "linked");
    const std::string name = document.filename().string();
    const std::vector<std::string> spellings = {
        (desktop_ / "docs/." / name).string(), (desktop_ / "docs/../docs" / name).string(),
        (desktop_ / "linked" / name).string(), "../docs/" + name};
    const auto editing = [&](const std::string& text) {
        return environment({"M2_TEST_APPEND=" + text, "M2_TEST_EXIT=1",
                            "M2_TEST_RELEASE=" + desktop_.releaseFile().string()});
    };
    {
        LauncherRun first(desktop_, testHelper("scripted_launcher"),
                          {document.string() + ",-,hint"}, std::string("secret-password"),
                          editing("one\n"));
        ASSERT_TRUE(waitForEditor());
        for (const std::string& spelling : spellings) {
            SCOPED_TRACE(spelling);
            fs::remove(alerts());
            LauncherRun again(desktop_, testHelper("scripted_launcher"), {spelling + ",-,hint"},
                              std::string("secret-password"), editing("two\n"));
            EXPECT_EQ(again.waitFor(), 0);
            ASSERT_EQ(shownAlerts().size(), 1u);
            EXPECT_EQ(shownAlerts()[0].first, "File is already open for editing");
        }
        EXPECT_EQ(editors().size(), 1u);
        release();
        EXPECT_EQ(first.waitFor(), 0);
        EXPECT_EQ(opened(document, "secret-password"), "text\none\n");
    }

    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        fs::remove(alerts());
        fs::remove(desktop_.releaseFile());
        const std::size_t before = editors().size();
        const std::string text = opened(document, "secret-password");
        LauncherRun a(desktop_, testHelper("scripted_launcher"), {document.string() + ",-,hint"},
                      std::string("secret-password"), editing("a\n"));
        LauncherRun b(desktop_, testHelper("scripted_launcher"), {spellings[round % 4] + ",-,hint"},
                      std::string("secret-password"), editing("b\n"));
        ASSERT_TRUE(waitForAlerts(1));
        ASSERT_TRUE(waitForEditor(before + 1));
        EXPECT_EQ(shownAlerts()[0].first, "File is already open for editing");
        release();
        EXPECT_EQ(a.waitFor(), 0);
        EXPECT_EQ(b.waitFor(), 0);
        EXPECT_EQ(shownAlerts().size(), 1u);
        ASSERT_EQ(editors().size(), before + 1);
        const std::string edit = opened(document, "secret-password");
        EXPECT_TRUE(edit == text + "a\n" || edit == text + "b\n") << edit;
        EXPECT_EQ(workingFolders(), std::vector<std::string>{});
    }
}

// With two documents on the command line the first is edited and sealed as usual; the
// second is told of on standard error and touched by nothing.
TEST_F(LauncherE2eTest, OnlyTheFirstDocumentOfTheCommandLineIsOpened) {
    const fs::path first = seal("first", "one\n", "secret-password");
    const fs::path second = seal("second", "two\n", "secret-password");
    const std::string untouched = readFile(second);
    LauncherRun launcher(desktop_, testHelper("scripted_launcher"),
                         {first.string() + ",-,hint", second.string() + ",-,hint"},
                         std::string("secret-password"),
                         environment({"M2_TEST_APPEND=edited\n", "M2_TEST_EXIT=1",
                                      "M2_TEST_RELEASE=" + desktop_.releaseFile().string()}));
    ASSERT_TRUE(waitForEditor());
    EXPECT_FALSE(launcher.waitFor(300ms)) << "the second document does not end the run";
    release();
    EXPECT_EQ(launcher.waitFor(), 0);
    EXPECT_EQ(opened(first, "secret-password"), "one\nedited\n");
    EXPECT_EQ(readFile(second), untouched);
    EXPECT_EQ(editors().size(), 1u);
    EXPECT_EQ(workingFolders(), std::vector<std::string>{});
}

// An editor that saved under another name and removed the copy: closing the window removes
// nothing, and the next launcher names the saved file.
TEST_F(LauncherE2eTest, ClosingAfterASaveAsRemovesNothingAndTheSavedFileIsNamed) {
    const fs::path document = seal("doc", "text\n", "secret-password");
    const std::string before = readFile(document);
    {
        LauncherRun launcher(desktop_, testHelper("scripted_launcher"),
                             {document.string() + ",-,hint"}, std::string("secret-password"),
                             environment({"M2_TEST_APPEND=edited\n", "M2_TEST_EDIT=saveas",
                                          "M2_TEST_RELEASE=" + desktop_.releaseFile().string()}));
        ASSERT_TRUE(waitForEditor());
        writeFile(closeRequest(), "");
        EXPECT_EQ(launcher.waitFor(), 0);
    }
    EXPECT_TRUE(shownAlerts().empty()) << testing::PrintToString(shownAlerts());
    const auto folders = workingFolders();
    ASSERT_EQ(folders.size(), 1u);
    const fs::path saved = fs::path(folders[0]) / "saved-doc.txt";
    EXPECT_EQ(readFile(saved), "text\nedited\n");
    EXPECT_EQ(readFile(document), before);
    release();

    LauncherRun next(desktop_, testHelper("scripted_launcher"), {document.string() + ",-,hint"},
                     std::string("wrong-password"), environment());
    EXPECT_EQ(next.waitFor(), 0);
    ASSERT_FALSE(shownAlerts().empty());
    EXPECT_EQ(shownAlerts()[0].second,
              "Its plain copy is kept at " + saved.string() +
                  ". Open it to recover your changes, then encrypt or shred it.");
    EXPECT_EQ(readFile(saved), "text\nedited\n");
}

// A list of open files that cannot be written (its disk full) refuses the document with the
// system's reason: nothing is decrypted, nothing left, the editor never starts.
TEST_F(LauncherE2eTest, AnUnwritableListOfOpenFilesRefusesTheDocument) {
    const fs::path document = seal("doc", "text\n", "secret-password");
    const fs::path base = openFilesList().parent_path();
    const FullTmpfsAt disk(base, "size=16k,mode=0700");
    if (!disk.mounted()) {
        GTEST_SKIP() << disk.whyNot() << "; the full disk cannot be shown";
    }
    disk.fill();
    LauncherRun launcher(desktop_, testHelper("scripted_launcher"), {document.string() + ",-,hint"},
                         std::string("secret-password"), environment());
    EXPECT_EQ(launcher.waitFor(), 0);
    const auto shown = shownAlerts();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].first, "Could not record the document as open for editing");
    EXPECT_NE(shown[0].second.find(std::strerror(ENOSPC)), std::string::npos) << shown[0].second;
    EXPECT_TRUE(editors().empty());
    EXPECT_EQ(workingFolders(), std::vector<std::string>{});
}

// A document named as long as the folder allows is edited and sealed back, and a temporary a
// killed run left beside it goes at the launcher's start.
TEST_F(LauncherE2eTest, TheLongestNamedDocumentIsSealedBackAndOldLeftoversGo) {
    const fs::path document = seal(std::string(247, 'l'), "text\n", "secret-password");
    ASSERT_EQ(document.filename().string().size(), 255u);
    const fs::path leftover = desktop_ / "docs/.m2-Zz9Yy8";
    writeFile(leftover, "partial ciphertext");
    ::chmod(leftover.c_str(), 0600);
    const timespec times[2] = {{0, UTIME_OMIT}, {1000000000, 0}};
    ::utimensat(AT_FDCWD, leftover.c_str(), times, 0);
    LauncherRun launcher(desktop_, testHelper("scripted_launcher"), {document.string() + ",-,hint"},
                         std::string("secret-password"),
                         environment({"M2_TEST_APPEND=edited\n", "M2_TEST_EXIT=1"}));
    EXPECT_EQ(launcher.waitFor(), 0) << launcher.output();
    EXPECT_TRUE(shownAlerts().empty()) << testing::PrintToString(shownAlerts());
    EXPECT_EQ(opened(document, "secret-password"), "text\nedited\n");
    EXPECT_EQ(listFolder(desktop_ / "docs"),
              std::vector<std::string>{document.filename().string()});
    EXPECT_EQ(workingFolders(), std::vector<std::string>{});
}

namespace {

// A launcher run cut short the way a power cut does it: the launcher and its editor are
// killed, and the runtime folder, a memory file system, comes back empty.
class PowerCutTest : public LauncherE2eTest {
  protected:
    [[nodiscard]] fs::path checkpointFolder() const {
        return desktop_ / "home/.local/state/morvane2/checkpoints";
    }
    [[nodiscard]] std::vector<std::string> checkpoints() const {
        return pathExists(checkpointFolder()) ? listFolder(checkpointFolder())
                                              : std::vector<std::string>{};
    }
    // Waits until a checkpoint holds `text` (its plain content, decrypted with `password`):
    // one in place under its name, not the temporary it is written as first.
    bool waitForCheckpoint(const std::string& password, const std::string& text) const {
        const auto deadline = std::chrono::steady_clock::now() + kPatience;
        while (std::chrono::steady_clock::now() < deadline) {
            for (const std::string& name : checkpoints()) {
                const fs::path file = checkpointFolder() / name;
                if (name.starts_with(m2::platform::kTemporaryPrefix) ||
                    file.extension() != ".m2p") {
                    continue;
                }
                const auto content = readStoredContent(file.string());
                if (content && content->sizesAgree() && plainOf(file, password) == text) {
                    return true;
                }
            }
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }
    // Waits until the copy of the record beside the checkpoint says what the checkpoint holds:
    // the launcher writes it once the checkpoint is in place.
    bool waitForKeptState() const {
        const auto deadline = std::chrono::steady_clock::now() + kPatience;
        while (std::chrono::steady_clock::now() < deadline) {
            for (const std::string& name : checkpoints()) {
                if (name.ends_with(".m2o") &&
                    readFile(checkpointFolder() / name).find("savedInode=") != std::string::npos) {
                    return true;
                }
            }
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }
    // A sealed file's plain content; empty when it does not open.
    static std::string plainOf(const fs::path& sealed, const std::string& password) {
        const m2::test::TempDir dir;
        const fs::path copy = dir / sealed.filename();
        std::error_code error;
        fs::copy_file(sealed, copy, error);
        Decryptor decryptor(password, "");
        const SealkitOutcome plain = decryptor.decryptFileOutcome(copy.string(), "");
        return !error && plain.succeeded() ? readFile(plain.path) : std::string();
    }
    // Waits until the clock file times are stamped with has passed the time `file` was
    // written at, so that a launcher started now starts after it, as after a run killed.
    static bool waitUntilWrittenBeforeNow(const fs::path& file) {
        struct stat info {};
        if (::stat(file.c_str(), &info) != 0) {
            return false;
        }
        const auto deadline = std::chrono::steady_clock::now() + kPatience;
        while (std::chrono::steady_clock::now() < deadline) {
            timespec now{};
            ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
            if (now.tv_sec > info.st_mtim.tv_sec ||
                (now.tv_sec == info.st_mtim.tv_sec && now.tv_nsec > info.st_mtim.tv_nsec)) {
                return true;
            }
            std::this_thread::sleep_for(1ms);
        }
        return false;
    }
    void cut(LauncherRun& launcher, const fs::path& runtime) const {
        ::kill(launcher.pid(), SIGKILL);
        EXPECT_EQ(launcher.waitFor(), 128 + SIGKILL);
        for (const auto& editor : editors()) {
            ::kill(editor.pid, SIGKILL);
        }
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(runtime, error)) {
            fs::remove_all(entry.path(), error);
        }
    }
    // The next launcher, on the same document with a wrong password: what it tells of the
    // earlier run comes before its own refusal.
    std::vector<std::pair<std::string, std::string>> nextLauncher(
        const fs::path& document, const std::string& answers = "Yes",
        const std::vector<std::string>& extra = {}) {
        fs::remove(alerts());
        std::vector<std::string> env = {"M2_TEST_ANSWERS=" + answers};
        env.insert(env.end(), extra.begin(), extra.end());
        LauncherRun next(desktop_, testHelper("scripted_launcher"), {document.string() + ",-,hint"},
                         std::string("wrong-password"), environment(env));
        EXPECT_EQ(next.waitFor(), 0) << next.output();
        return shownAlerts();
    }
};

// Each case: the edit the editor saved (none: it saved nothing), and where the launcher was
// cut. The next launcher offers the last save with its time and puts it in place, or says
// truly that nothing was kept; the record never goes without a word, and nothing plain stays.
TEST_F(PowerCutTest, TheNextLauncherOffersTheLastSaveOrSaysNothingWasKept) {
    struct Case {
        std::string name;
        std::string edit;    // M2_TEST_APPEND; empty: nothing saved
        std::string killAt;  // a step of the seal-back; empty: cut while the editor runs
    };
    const std::vector<Case> cases = {
        {"saved, cut while editing", "saved-edit-1\n", ""},
        {"nothing saved", "", ""},
        {"cut in the seal-back before the document held the edit", "saved-edit-2\n", "sealed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(desktop_ / "docs");
        fs::create_directories(desktop_ / "docs");
        fs::remove(openFilesList());
        fs::remove(desktop_.releaseFile());
        const fs::path document = seal("letter", "first line\n", "secret-password");
        const std::string before = readFile(document);
        std::vector<std::string> extra = {"M2_TEST_RELEASE=" + desktop_.releaseFile().string()};
        if (!c.edit.empty()) {
            extra.push_back("M2_TEST_APPEND=" + c.edit);
        }
        if (!c.killAt.empty()) {
            extra.push_back("M2_TEST_KILL_AT=" + c.killAt);
            extra.push_back("M2_TEST_ANSWERS=Yes");
        }
        LauncherRun launcher(desktop_, testHelper("scripted_launcher"),
                             {document.string() + ",-,hint"}, std::string("secret-password"),
                             environment(extra));
        ASSERT_TRUE(waitForEditor(editors().size() + 1)) << launcher.output();
        if (!c.edit.empty()) {
            ASSERT_TRUE(waitForCheckpoint("secret-password", "first line\n" + c.edit))
                << launcher.output();
        }
        if (c.killAt.empty()) {
            cut(launcher, desktop_ / "run");
        } else {
            release();  // the editor ends, the launcher asks, seals and dies at the step
            EXPECT_EQ(launcher.waitFor(), 128 + SIGKILL) << launcher.output();
            cut(launcher, desktop_ / "run");
        }
        EXPECT_EQ(readFile(document), before) << "the document is untouched until the seal-back";

        const auto shown = nextLauncher(document);
        ASSERT_GE(shown.size(), 1u);
        if (c.edit.empty()) {
            EXPECT_EQ(shown[0].first,
                      "Edits to a file opened for editing earlier could not be recovered");
            EXPECT_NE(
                shown[0].second.find("No encrypted save of it was kept, so the edits made since "),
                std::string::npos)
                << shown[0].second;
            EXPECT_NE(shown[0].second.find("The document holds what it held when it was opened."),
                      std::string::npos);
            EXPECT_EQ(readFile(document), before);
        } else {
            EXPECT_EQ(shown[0].first,
                      "Edits to a file opened for editing earlier can be recovered");
            EXPECT_TRUE(shown[0].second.starts_with(
                document.string() +
                " was still open for editing when Morvane 2 ended without finishing (a crash or "
                "a power cut). Its last save kept encrypted was made at "))
                << shown[0].second;
            EXPECT_NE(shown[0].second.find(" and is kept at " + checkpointFolder().string()),
                      std::string::npos);
            EXPECT_TRUE(
                shown[0].second.ends_with(". Put it in place of " + document.string() + " now?"));
            EXPECT_EQ(opened(document, "secret-password"), "first line\n" + c.edit);
            EXPECT_EQ(readStoredHint(document.string()), "my hint");
            EXPECT_EQ(plainCopiesOf(c.edit), std::vector<std::string>{});
        }
        EXPECT_EQ(checkpoints(), std::vector<std::string>{});
        EXPECT_EQ(listText().find("encryptedPath"), std::string::npos) << listText();
        EXPECT_EQ(listFolder(desktop_ / "docs"), std::vector<std::string>{document.filename()});
    }
}

// An editor that keeps its file locked for the whole session, as LibreOffice does: each save
// is still kept encrypted (the checkpoint only reads the file), nothing alarms the user, and
// after a cut the next launcher offers it.
TEST_F(PowerCutTest, EverySaveOfAFileTheEditorKeepsLockedIsKeptWithoutAnAlarm) {
    for (const std::string lock : {"lock", "ofdlock"}) {
        SCOPED_TRACE(lock);
        fs::remove_all(desktop_ / "docs");
        fs::create_directories(desktop_ / "docs");
        fs::remove(alerts());
        const fs::path document = seal("letter", "first line\n", "secret-password");
        LauncherRun launcher(desktop_, testHelper("scripted_launcher"),
                             {document.string() + ",-,hint"}, std::string("secret-password"),
                             environment({"M2_TEST_RELEASE=" + desktop_.releaseFile().string(),
                                          "M2_TEST_APPEND=locked-edit\n", "M2_TEST_EDIT=" + lock}));
        ASSERT_TRUE(waitForEditor(editors().size() + 1)) << launcher.output();
        ASSERT_TRUE(waitForCheckpoint("secret-password", "first line\nlocked-edit\n"))
            << launcher.output();
        EXPECT_EQ(shownAlerts(), (std::vector<std::pair<std::string, std::string>>{}));
        cut(launcher, desktop_ / "run");

        const auto shown = nextLauncher(document);
        ASSERT_GE(shown.size(), 1u);
        EXPECT_EQ(shown[0].first, "Edits to a file opened for editing earlier can be recovered");
        EXPECT_EQ(opened(document, "secret-password"), "first line\nlocked-edit\n");
        EXPECT_EQ(checkpoints(), std::vector<std::string>{});
    }
}

// Another computer seals the document while it is open here, and its sync client renames its
// version over this one: the launcher never seals over it. An edit is kept beside it under a
// name that says what it is, and the user is told which file holds which; without an edit,
// nothing is written and nothing is said.
TEST_F(PowerCutTest, ADocumentReplacedByAnotherVersionWhileOpenIsNeverSealedOver) {
    for (const bool edited : {true, false}) {
        SCOPED_TRACE(edited ? "edited" : "only read");
        fs::remove(desktop_.releaseFile());
        fs::remove_all(desktop_ / "docs");
        fs::create_directories(desktop_ / "docs");
        fs::remove(alerts());
        const fs::path document = seal("letter", "first line\n", "secret-password");
        std::vector<std::string> extra = {"M2_TEST_RELEASE=" + desktop_.releaseFile().string(),
                                          "M2_TEST_EXIT=1"};
        if (edited) {
            extra.push_back("M2_TEST_APPEND=edit-here\n");
        }
        LauncherRun launcher(desktop_, testHelper("scripted_launcher"),
                             {document.string() + ",-,hint"}, std::string("secret-password"),
                             environment(extra));
        ASSERT_TRUE(waitForEditor(editors().size() + 1)) << launcher.output();
        if (edited) {
            ASSERT_TRUE(waitForCheckpoint("secret-password", "first line\nedit-here\n"));
        }
        // The other machine's version, as a sync client puts it in place.
        const m2::test::TempDir other;
        writeFile(other / "letter.txt", "their version\n");
        const SealkitOutcome theirs = Encryptor("secret-password", "my hint", false, false)
                                          .encryptFileOutcome((other / "letter.txt").string(), "");
        ASSERT_TRUE(theirs.succeeded()) << theirs.message;
        fs::copy_file(theirs.path, desktop_ / "docs/.syncthing.letter.tmp");
        fs::rename(desktop_ / "docs/.syncthing.letter.tmp", document);
        release();
        EXPECT_EQ(launcher.waitFor(), 0) << launcher.output();

        EXPECT_EQ(opened(document, "secret-password"), "their version\n");
        const std::vector<std::string> names = listFolder(desktop_ / "docs");
        const auto shown = shownAlerts();
        if (edited) {
            ASSERT_EQ(names.size(), 2u) << testing::PrintToString(names);
            EXPECT_TRUE(names[0].starts_with("letter (edited on ")) << names[0];
            EXPECT_TRUE(names[0].ends_with(").txt.m2p")) << names[0];
            const fs::path beside = desktop_ / "docs" / names[0];
            EXPECT_EQ(opened(beside, "secret-password"), "first line\nedit-here\n");
            ASSERT_EQ(shown.size(), 1u) << testing::PrintToString(shown);
            EXPECT_EQ(shown[0].first,
                      "Another version of letter.txt.m2p was saved while you edited it");
            EXPECT_NE(shown[0].second.find(document.string() + " was replaced"), std::string::npos);
            EXPECT_NE(shown[0].second.find(beside.string()), std::string::npos);
        } else {
            EXPECT_EQ(names, std::vector<std::string>{document.filename().string()});
            EXPECT_EQ(shown, (std::vector<std::pair<std::string, std::string>>{}));
        }
        EXPECT_EQ(checkpoints(), std::vector<std::string>{});
        EXPECT_EQ(workingFolders(), std::vector<std::string>{});
        EXPECT_EQ(listText().find("encryptedPath"), std::string::npos) << listText();
    }
}

// A cache cleaner (or the editor itself) removes the working copy after a save and before the
// editor ends: the save kept encrypted is offered and put in place, never dropped.
TEST_F(PowerCutTest, ASaveWhoseCopyWasRemovedBeforeTheEditorEndedIsRecovered) {
    const fs::path document = seal("letter", "first line\n", "secret-password");
    const fs::path removeNow = desktop_ / "remove-now";
    LauncherRun launcher(
        desktop_, testHelper("scripted_launcher"), {document.string() + ",-,hint"},
        std::string("secret-password"),
        environment({"M2_TEST_APPEND=kept-edit\n", "M2_TEST_REMOVE_AT=" + removeNow.string(),
                     "M2_TEST_RELEASE=" + desktop_.releaseFile().string(), "M2_TEST_EXIT=1",
                     "M2_TEST_ANSWERS=Yes"}));
    ASSERT_TRUE(waitForEditor()) << launcher.output();
    const fs::path copy = editors().back().arguments.at(0);
    ASSERT_TRUE(waitForCheckpoint("secret-password", "first line\nkept-edit\n"));
    writeFile(removeNow, "");
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (pathExists(copy) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(20ms);
    }
    ASSERT_FALSE(pathExists(copy));
    release();
    EXPECT_EQ(launcher.waitFor(), 0) << launcher.output();

    const auto shown = shownAlerts();
    ASSERT_EQ(shown.size(), 1u) << testing::PrintToString(shown);
    EXPECT_EQ(shown[0].first, "Your last save of letter.txt is kept");
    EXPECT_NE(shown[0].second.find("Your last save, made at "), std::string::npos);
    EXPECT_EQ(opened(document, "secret-password"), "first line\nkept-edit\n");
    EXPECT_EQ(checkpoints(), std::vector<std::string>{});
    EXPECT_EQ(listFolder(desktop_ / "docs"), std::vector<std::string>{document.filename()});
    EXPECT_EQ(listText().find("encryptedPath"), std::string::npos) << listText();
}

// The list of open files is synced: another machine's launcher rewrites it while this one has
// the document open, and its version has no record of this one. After a cut here, the next
// launcher still finds the save through the copy of the record kept beside the checkpoint, and
// the other machine's record stays on the list through all of it.
TEST_F(PowerCutTest, ARecordAnotherMachineDroppedStillLeadsToTheSaveAndItsRecordStays) {
    const fs::path document = seal("letter", "first line\n", "secret-password");
    LauncherRun launcher(desktop_, testHelper("scripted_launcher"), {document.string() + ",-,hint"},
                         std::string("secret-password"),
                         environment({"M2_TEST_APPEND=saved-here\n",
                                      "M2_TEST_RELEASE=" + desktop_.releaseFile().string()}));
    ASSERT_TRUE(waitForEditor()) << launcher.output();
    ASSERT_TRUE(waitForCheckpoint("secret-password", "first line\nsaved-here\n"));
    const std::string theirs =
        "<file plainPath=\"/run/user/1000/morvane2/document-Q2w3E4//notes.txt\" "
        "encryptedPath=\"" +
        (desktop_ / "docs/notes.txt.m2p").string() +
        "\" checkpoint=\"/home/alice/.local/state/morvane2/checkpoints/document-Q2w3E4.m2p\" "
        "host=\"0f0f0f0f0f0f0f0f0f0f0f0f0f0f0f0f\"/>";
    writeFile(openFilesList().parent_path() / ".syncthing.M2_M2Open.m2o.tmp",
              "<?xml version=\"1.0\"?>\n<openFiles version=\"1\">" + theirs + "</openFiles>\n");
    fs::rename(openFilesList().parent_path() / ".syncthing.M2_M2Open.m2o.tmp", openFilesList());
    cut(launcher, desktop_ / "run");

    const auto shown = nextLauncher(document);
    ASSERT_GE(shown.size(), 1u);
    EXPECT_EQ(shown[0].first, "Edits to a file opened for editing earlier can be recovered");
    EXPECT_EQ(opened(document, "secret-password"), "first line\nsaved-here\n");
    EXPECT_EQ(checkpoints(), std::vector<std::string>{});
    EXPECT_NE(listText().find("host=\"0f0f0f0f0f0f0f0f0f0f0f0f0f0f0f0f\""), std::string::npos)
        << listText();
    EXPECT_EQ(listText().find(document.string()), std::string::npos) << listText();
}

// A launcher killed while it wrote beside its checkpoint leaves a partial temporary there,
// moments before the next launcher starts: that one removes it, however short the moment.
TEST_F(PowerCutTest, ATemporaryLeftJustBeforeTheNextLauncherStartedGoes) {
    const fs::path document = seal("letter", "first line\n", "secret-password");
    fs::create_directories(checkpointFolder());
    const fs::path leftover = checkpointFolder() / ".m2-Qr7sT2";
    writeFile(leftover, "<?xml version=\"1.0\" encoding=\"UTF-8\"?><file plainPath=");
    ::chmod(leftover.c_str(), 0600);
    ASSERT_TRUE(waitUntilWrittenBeforeNow(leftover));

    (void)nextLauncher(document);
    EXPECT_EQ(checkpoints(), std::vector<std::string>{});
    EXPECT_EQ(opened(document, "secret-password"), "first line\n");
}

// A kill leaves the runtime folder and the plain copy in it. The next opening never leaves the
// user to find it there: a copy its checkpoint holds is removed and the checkpoint offered with
// the time of the save; a copy never saved is removed and the user told nothing had changed.
TEST_F(PowerCutTest, AfterAKillTheNextOpeningOffersTheSaveAndLeavesNothingPlain) {
    struct Case {
        std::string name;
        std::string edit;  // empty: nothing saved
        std::string title;
        std::string says;
        std::string document;
    };
    const std::vector<Case> cases = {
        {"saved", "kept-edit\n", "Edits to a file opened for editing earlier can be recovered",
         "Its plain copy was removed: its last save holds the same. Its last save kept "
         "encrypted was made at ",
         "first line\nkept-edit\n"},
        {"never saved", "", "Nothing had changed in a file opened for editing earlier",
         "Nothing had been saved in it since it was opened, so nothing was lost: its plain copy "
         "was overwritten and removed.",
         "first line\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(desktop_ / "docs");
        fs::create_directories(desktop_ / "docs");
        fs::remove(alerts());
        const fs::path document = seal("letter", "first line\n", "secret-password");
        std::vector<std::string> extra = {"M2_TEST_RELEASE=" + desktop_.releaseFile().string()};
        if (!c.edit.empty()) {
            extra.push_back("M2_TEST_APPEND=" + c.edit);
        }
        LauncherRun launcher(desktop_, testHelper("scripted_launcher"),
                             {document.string() + ",-,hint"}, std::string("secret-password"),
                             environment(extra));
        ASSERT_TRUE(waitForEditor(editors().size() + 1)) << launcher.output();
        if (!c.edit.empty()) {
            ASSERT_TRUE(waitForCheckpoint("secret-password", "first line\n" + c.edit));
            ASSERT_TRUE(waitForKeptState()) << launcher.output();
        }
        ::kill(launcher.pid(), SIGKILL);
        EXPECT_EQ(launcher.waitFor(), 128 + SIGKILL);
        ASSERT_EQ(workingFolders().size(), 1u) << "a kill leaves the runtime folder";

        const auto shown = nextLauncher(document);
        ASSERT_GE(shown.size(), 1u);
        EXPECT_EQ(shown[0].first, c.title);
        EXPECT_NE(shown[0].second.find(c.says), std::string::npos) << shown[0].second;
        EXPECT_EQ(opened(document, "secret-password"), c.document);
        EXPECT_EQ(workingFolders(), std::vector<std::string>{});
        EXPECT_EQ(plainCopiesOf("first line"), std::vector<std::string>{});
        EXPECT_EQ(checkpoints(), std::vector<std::string>{});
        EXPECT_EQ(listText().find("encryptedPath"), std::string::npos) << listText();
    }
}

// A kill leaves a plain copy saved after its last checkpoint, with the second names launchers
// gave it (the one kept while sealing, an older launcher's checkpoint link). The next launcher
// names the copy and leaves it under that one name only, so encrypting it takes all of it.
TEST_F(PowerCutTest, APlainCopyKeptAfterAKillHasOnlyTheNameTheUserIsTold) {
    const fs::path document = seal("letter", "first line\n", "secret-password");
    const std::string before = readFile(document);
    LauncherRun launcher(desktop_, testHelper("scripted_launcher"), {document.string() + ",-,hint"},
                         std::string("secret-password"),
                         environment({"M2_TEST_APPEND=checkpointed\n",
                                      "M2_TEST_RELEASE=" + desktop_.releaseFile().string()}));
    ASSERT_TRUE(waitForEditor()) << launcher.output();
    const fs::path copy = editors().back().arguments.at(0);
    ASSERT_TRUE(waitForCheckpoint("secret-password", "first line\ncheckpointed\n"));
    ::kill(launcher.pid(), SIGKILL);
    EXPECT_EQ(launcher.waitFor(), 128 + SIGKILL);
    // A save the checkpoint never saw, and the names the copy had in a cut mid-sealing.
    writeFile(copy, "first line\ncheckpointed\nnot checkpointed\n");
    const fs::path folder = copy.parent_path();
    fs::create_directory(folder / ".m2-checkpoint");
    fs::create_hard_link(copy, folder / ".m2-checkpoint" / copy.filename());
    fs::create_hard_link(copy, folder / ".m2-edited-copy");

    const auto shown = nextLauncher(document);
    ASSERT_GE(shown.size(), 1u);
    EXPECT_EQ(shown[0].first, "A file opened for editing earlier was not encrypted again");
    EXPECT_NE(shown[0].second.find("Its plain copy is kept at " + copy.lexically_normal().string()),
              std::string::npos)
        << shown[0].second;
    EXPECT_EQ(fs::hard_link_count(copy), 1u);
    EXPECT_EQ(plainCopiesOf("not checkpointed"), std::vector<std::string>{copy.string()});
    EXPECT_EQ(readFile(document), before);  // the user decides what the copy's edits become
}

// Opened again with its password, the document's own copy that a kill left, holding a save no
// checkpoint holds, is sealed: put in place on Yes, kept beside the document on No. Nothing
// plain of it is left under any name, and the user is never sent to a hidden folder.
TEST_F(PowerCutTest, OpenedAgainThePlainCopyAKillLeftIsSealedWithThePassword) {
    for (const std::string answer : {"Yes", "No"}) {
        SCOPED_TRACE(answer);
        fs::remove_all(desktop_ / "docs");
        fs::create_directories(desktop_ / "docs");
        fs::remove(desktop_.releaseFile());
        const fs::path document = seal("letter", "first line\n", "secret-password");
        const std::string unsaved = "first line\nunsaved-" + answer + "\n";
        fs::path copy;
        {
            LauncherRun killed(desktop_, testHelper("scripted_launcher"),
                               {document.string() + ",-,hint"}, std::string("secret-password"),
                               environment({"M2_TEST_RELEASE=" + desktop_.releaseFile().string()}));
            ASSERT_TRUE(waitForEditor(editors().size() + 1)) << killed.output();
            copy = editors().back().arguments.at(0);
            ::kill(killed.pid(), SIGKILL);
            EXPECT_EQ(killed.waitFor(), 128 + SIGKILL);
        }
        writeFile(copy, unsaved);  // a save the killed launcher never kept
        fs::create_hard_link(copy, copy.parent_path() / ".m2-edited-copy");

        fs::remove(alerts());
        LauncherRun next(desktop_, testHelper("scripted_launcher"), {document.string() + ",-,hint"},
                         std::string("secret-password"),
                         environment({"M2_TEST_ANSWERS=" + answer, "M2_TEST_EXIT=1",
                                      "M2_TEST_RELEASE=" + desktop_.releaseFile().string()}));
        ASSERT_TRUE(waitForEditor(editors().size() + 1)) << next.output();
        release();
        EXPECT_EQ(next.waitFor(), 0) << next.output();

        const auto shown = shownAlerts();
        ASSERT_GE(shown.size(), 1u);
        EXPECT_EQ(shown[0].first, "Edits to a file opened for editing earlier can be recovered");
        EXPECT_NE(shown[0].second.find("Its plain copy holds a save made at "), std::string::npos)
            << shown[0].second;
        const fs::path kept = desktop_ / "docs/letter.txt_(recovered).m2p";
        if (answer == "Yes") {
            EXPECT_EQ(opened(document, "secret-password"), unsaved);
            EXPECT_FALSE(pathExists(kept));
        } else {
            EXPECT_EQ(opened(document, "secret-password"), "first line\n");
            EXPECT_EQ(opened(kept, "secret-password"), unsaved);
            ASSERT_GE(shown.size(), 2u);
            EXPECT_NE(shown[1].second.find("with the password you gave now, at " + kept.string()),
                      std::string::npos)
                << shown[1].second;
        }
        EXPECT_EQ(plainCopiesOf("unsaved-"), std::vector<std::string>{});
        EXPECT_EQ(workingFolders(), std::vector<std::string>{});
        EXPECT_EQ(checkpoints(), std::vector<std::string>{});
    }
}

// Two homes share one list of open files (a synced Documents folder). Home A's launcher is cut
// after a save; home B's launcher opens another document meanwhile and leaves A's record
// alone, although A's launcher no longer runs; A's next launcher then offers A's save. Both
// records were on the one list, and each went only with its own launcher.
TEST_F(PowerCutTest, TwoHomesOnOneListKeepEachOthersRecords) {
    const fs::path letter = seal("letter", "first line\n", "secret-password");
    const fs::path notes = seal("notes", "their notes\n", "secret-password");
    LauncherRun a(desktop_, testHelper("scripted_launcher"), {letter.string() + ",-,hint"},
                  std::string("secret-password"),
                  environment({"M2_TEST_APPEND=home-a\n",
                               "M2_TEST_RELEASE=" + desktop_.releaseFile().string()}));
    ASSERT_TRUE(waitForEditor()) << a.output();
    ASSERT_TRUE(waitForCheckpoint("secret-password", "first line\nhome-a\n"));
    ::kill(a.pid(), SIGKILL);
    EXPECT_EQ(a.waitFor(), 128 + SIGKILL);
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(desktop_ / "run", error)) {
        fs::remove_all(entry.path(), error);  // home A's power cut
    }

    const fs::path homeB = desktop_ / "home-b";
    fs::create_directories(desktop_ / "run-b");
    ::chmod((desktop_ / "run-b").c_str(), 0700);
    LauncherRun b(
        desktop_, testHelper("scripted_launcher"), {notes.string() + ",-,hint"},
        std::string("secret-password"),
        environment({"HOME=" + homeB.string(), "XDG_RUNTIME_DIR=" + (desktop_ / "run-b").string(),
                     "XDG_CACHE_HOME=" + (homeB / ".cache").string(),
                     "M2_DOCUMENTS_DIR=" + (desktop_ / "home/Documents").string(), "M2_TEST_EXIT=1",
                     "M2_TEST_RELEASE=" + desktop_.releaseFile().string()}));
    ASSERT_TRUE(waitForEditor(2)) << b.output();
    EXPECT_EQ(shownAlerts(), (std::vector<std::pair<std::string, std::string>>{}))
        << "home B has nothing to say of home A's document";
    EXPECT_NE(listText().find(letter.string()), std::string::npos) << listText();
    EXPECT_NE(listText().find(notes.string()), std::string::npos) << listText();

    const auto shown = nextLauncher(letter);
    ASSERT_GE(shown.size(), 1u);
    EXPECT_EQ(shown[0].first, "Edits to a file opened for editing earlier can be recovered");
    EXPECT_EQ(opened(letter, "secret-password"), "first line\nhome-a\n");
    EXPECT_EQ(listText().find(letter.string()), std::string::npos) << listText();
    EXPECT_NE(listText().find(notes.string()), std::string::npos) << "home B still edits it";

    release();
    EXPECT_EQ(b.waitFor(), 0) << b.output();
    EXPECT_EQ(listText().find("encryptedPath"), std::string::npos) << listText();
}

// A cut while the sealed edits were on their way into place leaves them as our temporary
// beside the document, complete and newer than the checkpoint: the next launcher neither
// removes it as a leftover nor passes it by, but offers it; declined, it stays beside the
// document under a name of its own, with the document's permissions.
TEST_F(PowerCutTest, ASealedTemporaryBesideTheDocumentIsOfferedNeverDropped) {
    const fs::path document = seal("letter", "first line\n", "secret-password");
    ::chmod(document.c_str(), 0640);
    LauncherRun launcher(desktop_, testHelper("scripted_launcher"), {document.string() + ",-,hint"},
                         std::string("secret-password"),
                         environment({"M2_TEST_APPEND=saved\n",
                                      "M2_TEST_RELEASE=" + desktop_.releaseFile().string()}));
    ASSERT_TRUE(waitForEditor());
    ASSERT_TRUE(waitForCheckpoint("secret-password", "first line\nsaved\n"));
    cut(launcher, desktop_ / "run");
    // What the seal-back had written beside the document when the power went: a newer save.
    const m2::test::TempDir scratch;
    writeFile(scratch / "letter.txt", "first line\nsaved\nsaved again\n");
    Encryptor encryptor("secret-password", "my hint", false, false);
    const SealkitOutcome sealed =
        encryptor.encryptFileOutcome((scratch / "letter.txt").string(), "my hint");
    ASSERT_TRUE(sealed.succeeded()) << sealed.message;
    const fs::path temporary = desktop_ / "docs/.m2-Ab12Cd";
    fs::copy_file(sealed.path, temporary);
    ::chmod(temporary.c_str(), 0600);
    ASSERT_TRUE(waitUntilWrittenBeforeNow(temporary));

    const auto shown = nextLauncher(document, "No");
    ASSERT_GE(shown.size(), 2u);
    EXPECT_EQ(shown[0].first, "Edits to a file opened for editing earlier can be recovered");
    EXPECT_NE(shown[0].second.find(" and is kept at " + temporary.string()), std::string::npos)
        << shown[0].second;
    const fs::path kept = desktop_ / "docs/letter.txt_(recovered).m2p";
    EXPECT_EQ(shown[1].first, "Edits to a file opened for editing earlier are kept encrypted");
    EXPECT_NE(shown[1].second.find("is kept at " + kept.string() +
                                   ", encrypted with the password the document had when "
                                   "it was opened."),
              std::string::npos)
        << shown[1].second;
    EXPECT_EQ(opened(kept, "secret-password"), "first line\nsaved\nsaved again\n");
    EXPECT_EQ(m2::test::permissionBits(kept), 0640u);
    EXPECT_EQ(opened(document, "secret-password"), "first line\n");
    EXPECT_FALSE(pathExists(temporary));
    EXPECT_EQ(checkpoints(), std::vector<std::string>{});
    EXPECT_EQ(listText().find("encryptedPath"), std::string::npos) << listText();
}

// A document too large for the runtime folder (a small tmpfs here) opens from a private folder
// in the user's cache, never /tmp, and the user is told so once. After a cut, the plain copy
// left there is overwritten and removed, since the checkpoint holds its save.
TEST_F(PowerCutTest, ALargeDocumentsPlainCopyOnTheDiskIsToldAndRemovedAfterACut) {
    const fs::path runtime = desktop_ / "small-run";
    const FullTmpfsAt small(runtime, "size=256k,mode=0700");
    if (!small.mounted()) {
        GTEST_SKIP() << small.whyNot() << "; the small runtime folder cannot be made";
    }
    const std::string body(512 * 1024, 'b');
    const fs::path document = seal("large", body, "secret-password");
    LauncherRun launcher(
        desktop_, testHelper("scripted_launcher"), {document.string() + ",-,hint"},
        std::string("secret-password"),
        environment({"XDG_RUNTIME_DIR=" + runtime.string(), "M2_TEST_APPEND=large-edit\n",
                     "M2_TEST_RELEASE=" + desktop_.releaseFile().string()}));
    ASSERT_TRUE(waitForEditor()) << launcher.output();
    const fs::path disk = desktop_ / "cache/morvane2/working";
    ASSERT_TRUE(editors()[0].arguments[0].starts_with(disk.string())) << editors()[0].arguments[0];
    EXPECT_EQ(m2::test::permissionBits(disk), 0700u);
    ASSERT_TRUE(waitForAlerts(1));
    EXPECT_EQ(shownAlerts()[0].first, "The plain copy of large.txt.m2p is on the disk");
    EXPECT_NE(shownAlerts()[0].second.find("its plain copy is kept at " + disk.string()),
              std::string::npos)
        << shownAlerts()[0].second;
    ASSERT_TRUE(waitForCheckpoint("secret-password", body + "large-edit\n"));
    ASSERT_TRUE(waitForKeptState()) << launcher.output();
    cut(launcher, runtime);
    ASSERT_EQ(listFolder(disk).size(), 1u) << "the disk keeps the plain copy through the cut";

    const auto shown = nextLauncher(document, "Yes", {"XDG_RUNTIME_DIR=" + runtime.string()});
    ASSERT_GE(shown.size(), 1u);
    EXPECT_EQ(shown[0].first, "Edits to a file opened for editing earlier can be recovered");
    EXPECT_NE(shown[0].second.find("Its plain copy left on the disk was overwritten and removed. "),
              std::string::npos)
        << shown[0].second;
    EXPECT_EQ(opened(document, "secret-password"), body + "large-edit\n");
    EXPECT_EQ(listFolder(disk), std::vector<std::string>{});
    EXPECT_EQ(plainCopiesOf("large-edit"), std::vector<std::string>{});
    EXPECT_EQ(listText().find("encryptedPath"), std::string::npos) << listText();
}

// A large document opened and never saved, then a cut: nothing of its plain copy stays on the
// disk, and the user is told that nothing had changed rather than sent to recover changes.
TEST_F(PowerCutTest, ALargeDocumentNeverSavedLeavesNothingPlainOnTheDiskAfterACut) {
    const fs::path runtime = desktop_ / "small-run";
    const FullTmpfsAt small(runtime, "size=256k,mode=0700");
    if (!small.mounted()) {
        GTEST_SKIP() << small.whyNot() << "; the small runtime folder cannot be made";
    }
    const std::string body(512 * 1024, 'n');
    const fs::path document = seal("large", body, "secret-password");
    const std::string before = readFile(document);
    LauncherRun launcher(desktop_, testHelper("scripted_launcher"), {document.string() + ",-,hint"},
                         std::string("secret-password"),
                         environment({"XDG_RUNTIME_DIR=" + runtime.string(),
                                      "M2_TEST_RELEASE=" + desktop_.releaseFile().string()}));
    ASSERT_TRUE(waitForEditor()) << launcher.output();
    const fs::path disk = desktop_ / "cache/morvane2/working";
    ASSERT_TRUE(editors()[0].arguments[0].starts_with(disk.string())) << editors()[0].arguments[0];
    cut(launcher, runtime);
    ASSERT_EQ(listFolder(disk).size(), 1u) << "the disk keeps the plain copy through the cut";

    const auto shown = nextLauncher(document, "Yes", {"XDG_RUNTIME_DIR=" + runtime.string()});
    ASSERT_GE(shown.size(), 1u);
    EXPECT_EQ(shown[0].first, "Nothing had changed in a file opened for editing earlier");
    EXPECT_EQ(readFile(document), before);
    EXPECT_EQ(listFolder(disk), std::vector<std::string>{});
    EXPECT_EQ(plainCopiesOf(std::string(4096, 'n')), std::vector<std::string>{});
    EXPECT_EQ(listText().find("encryptedPath"), std::string::npos) << listText();
}

// The real vim saves twice (it writes a new file and renames, keeping a backup meanwhile);
// after the cut, the second save is what the next launcher puts in place.
TEST_F(PowerCutTest, VimsSecondSaveSurvivesTheCut) {
    const fs::path vim = "/usr/bin/vim";
    if (::access(vim.c_str(), X_OK) != 0) {
        GTEST_SKIP() << "vim is not installed here";
    }
    writeFile(desktop_ / "edit.vim",
              "call append(line('$'), 'vim-' . 'first')\n"
              "write\n"
              "call append(line('$'), 'vim-' . 'second')\n"
              "write\n"
              "sleep 120\n");
    useVim(vim);
    const fs::path document = seal("letter", "text\n", "secret-password");
    LauncherRun launcher(desktop_, testHelper("scripted_launcher"), {document.string() + ",-,hint"},
                         std::string("secret-password"), environment());
    ASSERT_TRUE(waitForCheckpoint("secret-password", "text\nvim-first\nvim-second\n"))
        << launcher.output();
    // vim is no recorder: found by its working copy among this user's processes.
    cut(launcher, desktop_ / "run");
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
        const std::string cmdline = pathExists(entry.path() / "cmdline")
                                        ? readFile(entry.path() / "cmdline")
                                        : std::string();
        if (cmdline.find((desktop_ / "edit.vim").string()) != std::string::npos) {
            ::kill(std::stoi(entry.path().filename().string()), SIGKILL);
        }
    }
    const auto shown = nextLauncher(document);
    ASSERT_GE(shown.size(), 1u);
    EXPECT_EQ(shown[0].first, "Edits to a file opened for editing earlier can be recovered");
    EXPECT_EQ(opened(document, "secret-password"), "text\nvim-first\nvim-second\n");
    EXPECT_EQ(plainCopiesOf("vim-second"), std::vector<std::string>{});
}

// A password in the argument itself opens nothing, and the launcher says why.
// While the refusal of a password given in the argument waits for the user, the password is
// already gone from the process's argument list, which every user can read.
TEST_F(LauncherE2eTest, APasswordInTheArgumentIsNotReadableWhileTheLauncherRuns) {
    const fs::path document = seal("doc", "text\n", "secret-password");
    LauncherRun launcher(desktop_, realLauncher(), {document.string() + ",secret-password,hint"},
                         std::nullopt, environment());
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (launcher.output().find("Nothing was opened") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(20ms);
    }
    ASSERT_FALSE(launcher.waitFor(0ms)) << "the alert waits for the user";
    const std::string commandLine = processCommandLine(launcher.pid());
    EXPECT_EQ(commandLine.find("secret-password"), std::string::npos) << commandLine;
    EXPECT_NE(commandLine.find(document.string() + ",xxxxxxxxxxxxxxx,hint"), std::string::npos)
        << commandLine;
}

TEST_F(LauncherE2eTest, APasswordOnTheCommandLineOpensNothing) {
    const fs::path document = seal("doc", "text\n", "secret-password");
    const std::string before = readFile(document);
    LauncherRun launcher(desktop_, testHelper("scripted_launcher"),
                         {document.string() + ",secret-password,hint"}, std::nullopt,
                         environment());
    EXPECT_EQ(launcher.waitFor(), 0);
    const std::string why =
        "Nothing was opened: a password on the command line can be read by every user of this "
        "computer while the launcher runs. Give the document as \"<path>,-,hint\" and write the "
        "password to the launcher's standard input through a pipe, as Morvane 2 Riravevovavi "
        "does.";
    EXPECT_EQ(launcher.output(), why + "\n");
    ASSERT_EQ(shownAlerts().size(), 1u);
    EXPECT_EQ(shownAlerts()[0],
              std::make_pair(std::string("The password on the command line was not used"), why));
    EXPECT_EQ(editors().size(), 0u);
    EXPECT_EQ(workingFolders(), std::vector<std::string>{});
    EXPECT_EQ(readFile(document), before);
}

}  // namespace

namespace {

// A thumbnail's name: the MD5 of the file's URI, as the freedesktop thumbnail cache has it.
std::string thumbnailName(const fs::path& file) {
    gchar* uri = g_filename_to_uri(file.lexically_normal().c_str(), nullptr, nullptr);
    gchar* md5 = g_compute_checksum_for_string(G_CHECKSUM_MD5, uri, -1);
    std::string name = std::string(md5) + ".png";
    g_free(md5);
    g_free(uri);
    return name;
}

// While the editor runs, a thumbnailer makes thumbnails of the working copy (and fails on it
// once) and the editor adds it to the recent files: after the seal-back none of that names
// the copy, and what names other files stays.
TEST_F(LauncherE2eTest, TheDesktopsThumbnailsAndRecentEntriesOfTheCopyGoWithIt) {
    const fs::path document = seal("photo", "picture\n", "secret-password");
    LauncherRun launcher(desktop_, testHelper("scripted_launcher"), {document.string() + ",-,hint"},
                         std::string("secret-password"),
                         environment({"M2_TEST_APPEND=edited\n", "M2_TEST_EXIT=1",
                                      "M2_TEST_RELEASE=" + desktop_.releaseFile().string()}));
    ASSERT_TRUE(waitForEditor()) << launcher.output();
    const fs::path copy = editors()[0].arguments[0];
    const fs::path other = desktop_ / "docs/holiday.png";
    const fs::path thumbnails = desktop_ / "cache/thumbnails";
    const std::vector<std::string> sizes = {"normal", "large", "fail/gnome-thumbnail-factory"};
    for (const std::string& size : sizes) {
        fs::create_directories(thumbnails / size);
        writeFile(thumbnails / size / thumbnailName(copy), "a picture of the plain copy");
        writeFile(thumbnails / size / thumbnailName(other), "another picture");
    }
    GBookmarkFile* recent = g_bookmark_file_new();
    for (const fs::path& file : {copy, other}) {
        gchar* uri = g_filename_to_uri(file.lexically_normal().c_str(), nullptr, nullptr);
        g_bookmark_file_add_application(recent, uri, "viewer", "viewer %u");
        g_free(uri);
    }
    const fs::path list = desktop_ / "data/recently-used.xbel";
    ASSERT_TRUE(g_bookmark_file_to_file(recent, list.c_str(), nullptr));
    g_bookmark_file_free(recent);

    release();
    ASSERT_EQ(launcher.waitFor(), 0) << launcher.output();
    EXPECT_EQ(opened(document, "secret-password"), "picture\nedited\n");
    for (const std::string& size : sizes) {
        SCOPED_TRACE(size);
        EXPECT_FALSE(pathExists(thumbnails / size / thumbnailName(copy)));
        EXPECT_TRUE(pathExists(thumbnails / size / thumbnailName(other)));
    }
    const std::string kept = readFile(list);
    EXPECT_EQ(kept.find(copy.parent_path().lexically_normal().filename().string()),
              std::string::npos)
        << kept;
    EXPECT_NE(kept.find("holiday.png"), std::string::npos) << kept;
}

}  // namespace
