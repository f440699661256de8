// A share as GNOME gives it to programs: an SFTP server on this machine mounted through GVFS
// (gvfsd on a private session bus, its FUSE view under $XDG_RUNTIME_DIR/gvfs). Encrypting,
// decrypting and shredding there either work, or are refused in the user's words with
// nothing lost.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "Sealkit/SealkitFacade.h"
#include "Sealkit/ShareWrites.h"
#include "support/CommandOutput.h"
#include "support/TestFiles.h"

namespace fs = std::filesystem;
using m2::test::isMountPoint;
using m2::test::listFolder;
using m2::test::readFile;
using m2::test::TempDir;
using m2::test::writeFile;

namespace {

const std::string kPassword = "share password";
using Clock = std::chrono::steady_clock;

// A program started in the background, its output in a log file; ended with SIGTERM (and
// waited for) when it goes.
class Background {
  public:
    Background() = default;
    Background(const Background&) = delete;
    Background& operator=(const Background&) = delete;
    ~Background() { stop(); }

    bool start(std::vector<std::string> argv, std::vector<std::string> env, const fs::path& log) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(),
                                         O_WRONLY | O_CREAT | O_APPEND, 0600);
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
        const std::vector<char*> argp = m2test::execPointers(argv);
        const std::vector<char*> envp = m2test::execPointers(env);
        const int failed =
            ::posix_spawn(&pid_, argv[0].c_str(), &actions, nullptr, argp.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (failed != 0) {
            pid_ = -1;
        }
        return failed == 0;
    }

    // Waits until it ends, at most `limit`: its exit status, or -1 (still running: ended).
    int wait(std::chrono::seconds limit) {
        const auto deadline = Clock::now() + limit;
        int status = 0;
        while (pid_ > 0 && Clock::now() < deadline) {
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        stop();
        return -1;
    }

    void stop() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }

  private:
    pid_t pid_ = -1;
};

// Polls `ready` every 20 ms for at most `limit`.
template <typename Ready>
bool waitFor(Ready ready, std::chrono::seconds limit) {
    const auto deadline = Clock::now() + limit;
    while (!ready()) {
        if (Clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// A TCP port on 127.0.0.1 that nothing listens on now.
int freePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    int port = -1;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
        port = ntohs(address.sin_port);
    }
    ::close(fd);
    return port;
}

// An OpenSSH server on 127.0.0.1 that lets this user in by a key held in an agent, a private
// session bus whose gvfsd mounts it over SFTP, and the folder `share` on it as the FUSE view
// shows it. Every program is ended when it goes; mounted() false says why not.
class SftpShare {
  public:
    SftpShare() {
        const passwd* user = ::getpwuid(::geteuid());
        for (const char* program : {"/usr/sbin/sshd", "/usr/bin/ssh-keygen", "/usr/bin/ssh-agent",
                                    "/usr/bin/ssh-add", "/usr/bin/dbus-daemon", "/usr/bin/gio",
                                    "/usr/libexec/gvfsd-sftp", "/usr/libexec/gvfsd-fuse"}) {
            if (!fs::exists(program)) {
                why_ = std::string(program) + " is not installed";
                return;
            }
        }
        if (user == nullptr || ::access("/dev/fuse", R_OK | W_OK) != 0) {
            why_ = "this user cannot use FUSE";
            return;
        }
        const fs::path root = dir_.path();
        fs::create_directories(root / "share");
        // Short, as /run/user/UID is: ssh's control socket under it must fit a socket name.
        char runtime[] = "/tmp/m2-gvfs-XXXXXX";
        if (::mkdtemp(runtime) == nullptr) {
            why_ = "no runtime folder";
            return;
        }
        run_ = runtime;
        int status = 0;
        for (const char* key : {"hostkey", "userkey"}) {
            (void)m2test::programOutput({"/usr/bin/ssh-keygen", "-q", "-t", "ed25519", "-N", "",
                                         "-f", (root / key).string()},
                                        {}, root.string(), &status);
            if (status != 0) {
                why_ = "ssh-keygen failed";
                return;
            }
        }
        fs::copy_file(root / "userkey.pub", root / "authorized_keys");
        const int port = freePort();
        writeFile(root / "sshd_config",
                  "Port " + std::to_string(port) + "\nListenAddress 127.0.0.1\nHostKey " +
                      (root / "hostkey").string() + "\nAuthorizedKeysFile " +
                      (root / "authorized_keys").string() +
                      "\nPidFile none\nStrictModes no\nUsePAM no\nPasswordAuthentication no\n"
                      "KbdInteractiveAuthentication no\nSubsystem sftp internal-sftp\n");
        const std::string agentSocket = (root / "agent").string();
        const std::string bus = "unix:path=" + (root / "bus").string();
        env_ = {"PATH=/usr/bin:/bin", "HOME=" + root.string(), "XDG_RUNTIME_DIR=" + run_.string(),
                "SSH_AUTH_SOCK=" + agentSocket, "DBUS_SESSION_BUS_ADDRESS=" + bus};
        const fs::path log = root / "log";
        if (!sshd_.start({"/usr/sbin/sshd", "-D", "-e", "-f", (root / "sshd_config").string()},
                         env_, log) ||
            !agent_.start({"/usr/bin/ssh-agent", "-D", "-a", agentSocket}, env_, log) ||
            !waitFor([&] { return fs::exists(agentSocket); }, std::chrono::seconds(10))) {
            why_ = "sshd or ssh-agent did not start: " + readFile(log);
            return;
        }
        Background add;
        if (!add.start({"/usr/bin/ssh-add", (root / "userkey").string()}, env_, log) ||
            add.wait(std::chrono::seconds(10)) != 0) {
            why_ = "ssh-add failed: " + readFile(log);
            return;
        }
        if (!bus_.start({"/usr/bin/dbus-daemon", "--session", "--nofork", "--nopidfile",
                         "--address=" + bus},
                        env_, log) ||
            !waitFor([&] { return fs::exists(root / "bus"); }, std::chrono::seconds(10))) {
            why_ = "no session bus: " + readFile(log);
            return;
        }
        uri_ = "sftp://" + std::string(user->pw_name) + "@127.0.0.1:" + std::to_string(port) +
               (root / "share").string();
        Background mount;
        if (!mount.start({"/usr/bin/gio", "mount", uri_}, env_, log) ||
            mount.wait(std::chrono::seconds(30)) != 0) {
            why_ = "gio mount failed: " + readFile(log);
            return;
        }
        view_ = run_ / "gvfs" /
                ("sftp:host=127.0.0.1,port=" + std::to_string(port) + ",user=" + user->pw_name);
        view_ += (root / "share").string();
        mounted_ = waitFor([&] { return fs::exists(view_); }, std::chrono::seconds(10));
        if (!mounted_) {
            why_ = "the GVFS FUSE view did not appear: " + readFile(log);
        }
    }

    ~SftpShare() {
        if (!uri_.empty()) {
            Background unmount;
            if (unmount.start({"/usr/bin/gio", "mount", "-u", uri_}, env_, dir_ / "log")) {
                (void)unmount.wait(std::chrono::seconds(10));
            }
        }
        // gvfsd and its FUSE view end with their bus.
        bus_.stop();
        agent_.stop();
        sshd_.stop();
        if (!run_.empty()) {
            const fs::path fuseView = run_ / "gvfs";
            if (!waitFor([&] { return !isMountPoint(fuseView); }, std::chrono::seconds(10))) {
                Background unmount;
                if (unmount.start({"/usr/bin/fusermount3", "-u", "-z", fuseView.string()}, env_,
                                  dir_ / "log")) {
                    (void)unmount.wait(std::chrono::seconds(10));
                }
            }
            if (!isMountPoint(fuseView)) {
                std::error_code ignored;
                fs::remove_all(run_, ignored);
            }
        }
    }

    [[nodiscard]] bool mounted() const { return mounted_; }
    [[nodiscard]] const std::string& whyNotMounted() const { return why_; }
    // The folder as programs see it through GVFS, and as it is on the server's disk.
    [[nodiscard]] const fs::path& view() const { return view_; }
    [[nodiscard]] fs::path onServer() const { return dir_ / "share"; }

  private:
    TempDir dir_;
    fs::path run_;  // $XDG_RUNTIME_DIR of the session
    std::vector<std::string> env_;
    Background sshd_;
    Background agent_;
    Background bus_;
    std::string uri_;
    fs::path view_;
    bool mounted_ = false;
    std::string why_;
};

// A GVFS share writes whole files only, never within one: a plain file there could not be
// overwritten. Encrypting and shredding are refused in the user's words, the file unchanged;
// an encrypted file brought there decrypts.
TEST(GvfsShare, EncryptAndShredAreRefusedInTheUsersWordsAndDecryptionWorks) {
    SftpShare share;
    if (!share.mounted()) {
        GTEST_SKIP() << "no GVFS SFTP share here: " << share.whyNotMounted();
    }
    const std::string content = m2::test::patternText(200 * 1000 + 3);
    const fs::path plain = share.view() / "report.txt";
    writeFile(plain, content);
    TempDir local;
    writeFile(local / "letter.txt", "dear share");

    const SealkitOutcome sealed =
        Encryptor(kPassword, "", false, false).encryptFileOutcome(plain.string(), "");
    EXPECT_FALSE(sealed.succeeded());
    EXPECT_EQ(sealed.message, Morvane::Security::noInPlaceWritesReason(true));
    EXPECT_EQ(sealed.message,
              "This kind of share cannot hold encrypted files safely: it cannot overwrite a file "
              "where it is, so the file's content would stay on it. The file is unchanged. Copy "
              "it to a folder on this computer and encrypt it there.");
    EXPECT_EQ(sealed.path, plain.string());

    EXPECT_FALSE(Shredder().shredFile(plain.string()));
    EXPECT_EQ(whyNotShredded(plain.string()),
              "Files cannot be shredded on this kind of share: it cannot overwrite a file where "
              "it is, so the file's content would stay on it. The file is unchanged.");
    EXPECT_EQ(whyNotShredded((local / "letter.txt").string()), "");
    EXPECT_EQ(readFile(share.onServer() / "report.txt"), content);
    EXPECT_EQ(listFolder(share.onServer()), std::vector<std::string>{"report.txt"});

    // Encrypted on this computer, copied to the share, decrypted there.
    const SealkitOutcome sealedHere = Encryptor(kPassword, "", false, false)
                                          .encryptFileOutcome((local / "letter.txt").string(), "");
    ASSERT_TRUE(sealedHere.succeeded()) << sealedHere.text();
    fs::copy_file(sealedHere.path, share.view() / "letter.txt.m2p");
    const SealkitOutcome opened =
        Decryptor(kPassword, "").decryptFileOutcome((share.view() / "letter.txt.m2p").string(), "");
    ASSERT_TRUE(opened.succeeded()) << opened.text();
    EXPECT_EQ(readFile(share.onServer() / "letter.txt"), "dear share");
    EXPECT_EQ(listFolder(share.onServer()), (std::vector<std::string>{"letter.txt", "report.txt"}));
}

}  // namespace
