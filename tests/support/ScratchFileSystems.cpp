/*
 * Makes a scratch file system of a chosen kind for the tests to write on: a folder on the shared
 * /dev/shm tmpfs, a kernel vfat or exFAT loop mount, or a FUSE mount made by bindfs, ntfs-3g,
 * exfat-fuse or fusefat. Every external step goes through run, which waits for the program and
 * keeps its output in a log file. When a kind cannot be set up, why_ holds the reason and mounted_
 * stays false. The kernel_ and fuse_ flags, set as setup begins, tell the destructor how to
 * unmount, and mountArgv_ keeps the mount command for a later remount.
 */
#include "support/ScratchFileSystems.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <linux/magic.h>
#include <array>
#include <cerrno>
#include <cstring>

#include "support/CommandOutput.h"

namespace fs = std::filesystem;

namespace m2::test {
namespace {

// Size handed to truncate for every disk image.
constexpr const char* kImageSize = "64M";

// The program's full path, from the folders Debian installs it to; empty when missing.
std::string programPath(const std::string& name) {
    // Folders are searched in this fixed order with no PATH lookup, and the first executable match
    // wins.
    for (const char* folder : {"/usr/bin", "/usr/sbin", "/bin", "/sbin"}) {
        const std::string path = std::string(folder) + "/" + name;
        if (::access(path.c_str(), X_OK) == 0) {
            return path;
        }
    }
    return {};
}

}  // namespace

const char* kindName(ScratchKind kind) {
    switch (kind) {
        case ScratchKind::tmpfs:
            return "tmpfs";
        case ScratchKind::bindfs:
            return "bindfs";
        case ScratchKind::ntfs3g:
            return "ntfs3g";
        case ScratchKind::exfatFuse:
            return "exfatFuse";
        case ScratchKind::fusefat:
            return "fusefat";
        case ScratchKind::vfatKernel:
            return "vfatKernel";
        case ScratchKind::exfatKernel:
            return "exfatKernel";
    }
    // Reached only for a value outside the listed kinds.
    return "?";
}

// argv[0] is a bare program name and is replaced by its full path, because posix_spawn does not
// search PATH. Answers the exit code, 128 when the program was killed by a signal, or -1 when it
// could not start; why_ is set on any failure.
int ScratchFileSystem::run(const std::vector<std::string>& argv) {
    std::vector<std::string> args = argv;
    args[0] = programPath(argv[0]);
    if (args[0].empty()) {
        why_ = argv[0] + " is not installed";
        return -1;
    }
    // The mount programs start a daemon that keeps its inherited output open: it goes to a
    // file, so waiting for the program never waits for the daemon.
    const fs::path log = dir_ / "output";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // The log is truncated on every run, so it holds only the last program's output; the
    // exfat-fuse setup reads losetup's answer from it.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    // A minimal environment with LANG=C keeps the error text that is copied into why_
    // untranslated.
    std::vector<std::string> env = {"PATH=/usr/sbin:/usr/bin:/sbin:/bin", "LANG=C"};
    std::vector<char*> argp = m2test::execPointers(args);
    std::vector<char*> envp = m2test::execPointers(env);
    pid_t pid = 0;
    const int spawned =
        ::posix_spawn(&pid, args[0].c_str(), &actions, nullptr, argp.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        why_ = argv[0] + " could not be started: " + std::strerror(spawned);
        return -1;
    }
    int status = 0;
    // Retries the wait when a signal interrupts it.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
    if (code != 0) {
        why_ = argv[0] + " failed: " + readFile(log);
    }
    return code;
}

// root_ starts as dir_/mount, and only the tmpfs kind moves it elsewhere.
ScratchFileSystem::ScratchFileSystem(ScratchKind kind) {
    root_ = dir_ / "mount";
    if (kind == ScratchKind::tmpfs) {
        // The machine's shared tmpfs, as a desktop's /dev/shm or /run/user is.
        struct statfs info {};
        // mkdtemp replaces the Xs with a unique name. Here mounted_ means the folder exists, and
        // the destructor removes it because neither kernel_ nor fuse_ is set.
        char pattern[] = "/dev/shm/m2-test-XXXXXX";
        if (::statfs("/dev/shm", &info) != 0 || info.f_type != TMPFS_MAGIC ||
            ::mkdtemp(pattern) == nullptr) {
            why_ = "no tmpfs at /dev/shm";
            return;
        }
        root_ = pattern;
        mounted_ = true;
        return;
    }
    fs::create_directories(root_);
    const std::string image = (dir_ / "stick.img").string();
    const std::string mount = root_.string();
    if (kind == ScratchKind::vfatKernel || kind == ScratchKind::exfatKernel) {
        const bool vfat = kind == ScratchKind::vfatKernel;
        // A loop device needs root, so without it nothing is attempted and mounted_ stays false.
        if (::geteuid() != 0) {
            why_ = "a loop device needs root";
            return;
        }
        // The list is read before mounting, so a failed mount blames a missing file system only
        // when the kernel did not list it beforehand. kernel_ is set before any step, so the
        // destructor tries to unmount even after a partial failure.
        const bool known = readFile("/proc/filesystems").find(vfat ? "\tvfat\n" : "\texfat\n") !=
                           std::string::npos;
        // The kernel may load the module on the first mount.
        kernel_ = true;
        // Each run answers an int, and || turns the chain into 0 or 1, stopping at the first
        // failing step, whose reason stays in why_.
        const int failed =
            run({"truncate", "-s", kImageSize, image}) ||
            run({vfat ? "mkfs.vfat" : "mkfs.exfat", image}) ||
            run({"mount", "-t", vfat ? "vfat" : "exfat", "-o", "loop", image, mount});
        // A zero exit is not trusted on its own; the folder must really be a mount point.
        mounted_ = failed == 0 && isMountPoint(root_);
        if (!mounted_ && !known) {
            why_ = std::string("the kernel has no ") + (vfat ? "vfat" : "exfat") + ": " + why_;
        }
        return;
    }
    if (::access("/dev/fuse", R_OK | W_OK) != 0) {
        why_ = std::string("this user cannot open /dev/fuse: ") + std::strerror(errno);
        return;
    }
    fuse_ = true;
    int failed = 0;
    // Only FUSE kinds reach this switch; the other cases are listed so that every kind is handled.
    switch (kind) {
        case ScratchKind::tmpfs:
        case ScratchKind::vfatKernel:
        case ScratchKind::exfatKernel:
            break;
        case ScratchKind::bindfs:
            fs::create_directories(dir_ / "under");
            // Mirrors the folder "under" onto the mount point.
            failed = run({"bindfs", "--no-allow-other", (dir_ / "under").string(), mount});
            break;
        case ScratchKind::ntfs3g:
            failed = run({"truncate", "-s", kImageSize, image}) ||
                     run({"mkntfs", "-F", "-Q", "-q", image}) ||
                     run(mountArgv_ = {"ntfs-3g", image, mount});
            break;
        case ScratchKind::exfatFuse:
            failed = run({"truncate", "-s", kImageSize, image}) || run({"mkfs.exfat", image});
            // Run by root it mounts a block device only, as a desktop's disk service does.
            if (failed == 0 && ::geteuid() == 0) {
                // --show prints the loop device it set up; that text is read back from the run log
                // with its trailing newlines cut.
                failed = run({"losetup", "-f", "--show", image});
                loopDevice_ = failed == 0 ? readFile(dir_ / "output") : "";
                while (!loopDevice_.empty() && loopDevice_.back() == '\n') {
                    loopDevice_.pop_back();
                }
            }
            // Mounts the loop device when one was made, and the image otherwise. This kind never
            // sets mountArgv_, so it cannot be mounted again.
            failed = failed ||
                     run({"mount.exfat-fuse", loopDevice_.empty() ? image : loopDevice_, mount});
            break;
        case ScratchKind::fusefat:
            failed = run({"truncate", "-s", kImageSize, image}) || run({"mkfs.vfat", image}) ||
                     run(mountArgv_ = {"fusefat", "-o", "rw+", image, mount});
            break;
    }
    mounted_ = failed == 0 && isMountPoint(root_);
    // A program that exits cleanly without mounting anything still leaves a reason in why_.
    if (failed == 0 && !mounted_) {
        why_ = std::string(kindName(kind)) + " reported no error but nothing is mounted";
    }
}

bool ScratchFileSystem::readsBackWhatItWrote() const {
    const fs::path probe = root_ / "probe";
    // 100007 bytes, so the last 16 start at offset 99991.
    const std::string bytes = patternText(100 * 1000 + 7);
    // O_EXCL makes a leftover probe file fail the check instead of being reused.
    const int fd = ::open(probe.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        return false;
    }
    // Its end, as the engine reads it to find its mark.
    std::string back(16, '\0');
    const auto end = static_cast<off_t>(bytes.size() - back.size());
    const bool same =
        ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()) &&
        ::pread(fd, back.data(), back.size(), end) == static_cast<ssize_t>(back.size()) &&
        back == bytes.substr(bytes.size() - back.size());
    ::close(fd);
    ::unlink(probe.c_str());
    return same;
}

// before.st_dev holds the stick's device number only if the stick is mounted at the start;
// otherwise known is false.
bool ScratchFileSystem::mountAgainAfterAnotherFuseMount() {
    if (mountArgv_.empty()) {
        why_ = "only a FUSE stick made from an image can be mounted again";
        return false;
    }
    struct stat before {};
    const bool known = isMountPoint(root_) && ::stat(root_.c_str(), &before) == 0;
    // Gives up when the old mount cannot be released.
    if (isMountPoint(root_) && run({"fusermount3", "-u", root_.string()}) != 0) {
        return false;
    }
    // A new mount takes the lowest free device number, which another test's unmount may have
    // just freed: mounts are made until one holds the stick's old number, so the stick cannot.
    const fs::path under = dir_ / "other-under";
    fs::create_directories(under);
    std::vector<fs::path> between;
    // Makes up to eight bindfs mounts, stopping when a mount fails or one takes the stick's old
    // st_dev; when the old number is not known, the first mount is enough.
    for (int i = 0; i < 8; ++i) {
        const fs::path other = dir_ / ("other-" + std::to_string(i));
        fs::create_directories(other);
        if (run({"bindfs", "--no-allow-other", under.string(), other.string()}) != 0) {
            break;
        }
        between.push_back(other);
        struct stat taken {};
        if (!known || (::stat(other.c_str(), &taken) == 0 && taken.st_dev == before.st_dev)) {
            break;
        }
    }
    // The stick is remounted while the other mounts still hold their numbers, and they are
    // released afterwards whatever the result.
    const bool again = run(mountArgv_) == 0 && isMountPoint(root_);
    for (const fs::path& other : between) {
        (void)run({"fusermount3", "-u", other.string()});
    }
    return again;
}

bool ScratchFileSystem::pullOut() {
    // A lazy unmount, for FUSE kinds only; every other kind answers false without running
    // anything.
    return fuse_ && run({"fusermount3", "-u", "-z", root_.string()}) == 0;
}

// Undoes only what setup started, chosen by kernel_, fuse_ and mounted_.
ScratchFileSystem::~ScratchFileSystem() {
    if (kernel_) {
        // A kernel mount that will not unmount is detached lazily instead.
        if (isMountPoint(root_) && run({"umount", root_.string()}) != 0) {
            (void)run({"umount", "-l", root_.string()});
        }
        return;
    }
    // Without kernel_ or fuse_, only the tmpfs folder can exist, and only when mounted_ is set.
    if (!fuse_) {
        std::error_code ec;
        if (mounted_) {
            fs::remove_all(root_, ec);
        }
        return;
    }
    // Tries fusermount3 first, then a plain umount when running as root, and finally a lazy
    // detach.
    if (isMountPoint(root_) && run({"fusermount3", "-u", root_.string()}) != 0 &&
        (::geteuid() != 0 || run({"umount", root_.string()}) != 0)) {
        // Still busy (a test failed with a file open): detached now, gone once it is closed.
        (void)run({"fusermount3", "-u", "-z", root_.string()});
    }
    // The loop device is detached only after the mount above has been released.
    if (!loopDevice_.empty()) {
        (void)run({"losetup", "-d", loopDevice_});
    }
}

}  // namespace m2::test
