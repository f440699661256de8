// Runs a command on a private D-Bus session bus of its own, as dbus-run-session does, and once
// the command has ended ends the bus and every process the bus or the command left behind
// (services the bus started, the daemons those started), so none outlives the run: not one
// holds the caller's output open (a test runner waiting for it would wait for ever), and none
// is left running as the user. The bus and its services get /dev/null for their standard
// streams; the command keeps the caller's. Exits with the command's status (128 + signal
// when a signal ended it; 125 when the bus or the command could not be started).
//   session_bus [--] COMMAND [ARGUMENT...]
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

constexpr int kCannotStart = 125;

// The bus's address, as it prints it on the pipe; empty when it did not come within 10 s.
std::string readAddress(int fd) {
    std::string address;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (address.find('\n') == std::string::npos && std::chrono::steady_clock::now() < end) {
        pollfd ready{fd, POLLIN, 0};
        if (poll(&ready, 1, 200) <= 0) {
            continue;
        }
        char buffer[256];
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got <= 0) {
            break;
        }
        address.append(buffer, static_cast<std::size_t>(got));
    }
    const auto line = address.find('\n');
    return line == std::string::npos ? std::string() : address.substr(0, line);
}

// Processes whose parent is this one: its own children and, as a subreaper, the orphans of
// its descendants.
std::vector<pid_t> children() {
    std::vector<pid_t> found;
    const pid_t self = getpid();
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        std::getline(stat, line);
        // "pid (command) state ppid ...": the command may hold spaces and parentheses.
        const auto close = line.rfind(')');
        if (close == std::string::npos) {
            continue;
        }
        char state = 0;
        int parent = 0;
        if (std::sscanf(line.c_str() + close + 1, " %c %d", &state, &parent) == 2 &&
            parent == self && state != 'Z') {
            found.push_back(static_cast<pid_t>(std::stoi(name)));
        }
    }
    return found;
}

void reapEnded() {
    while (waitpid(-1, nullptr, WNOHANG) > 0) {
    }
}

// Ends the bus's process group, then every process left to this one: a program the command
// started (an application it opened) first gets a moment to finish on its own, as it would on
// a desktop, then is asked to end and killed if it is still there after a few seconds.
void endEverything(pid_t bus) {
    if (bus > 0) {
        kill(-bus, SIGTERM);
    }
    const auto grace = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    for (;;) {
        reapEnded();
        if (children().empty() || std::chrono::steady_clock::now() >= grace) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const auto patience = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (;;) {
        reapEnded();
        const std::vector<pid_t> left = children();
        if (left.empty()) {
            return;
        }
        const bool late = std::chrono::steady_clock::now() >= patience;
        for (const pid_t pid : left) {
            kill(pid, late ? SIGKILL : SIGTERM);
        }
        if (bus > 0) {
            kill(-bus, late ? SIGKILL : SIGTERM);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

}  // namespace

int main(int argc, char** argv) {
    int first = 1;
    if (first < argc && std::string(argv[first]) == "--") {
        ++first;
    }
    if (first >= argc) {
        std::fprintf(stderr, "usage: session_bus [--] COMMAND [ARGUMENT...]\n");
        return 2;
    }
    // Orphans of the bus's services come here, so they can be ended too.
    prctl(PR_SET_CHILD_SUBREAPER, 1);

    int address[2];
    if (pipe2(address, O_CLOEXEC) != 0) {
        return kCannotStart;
    }
    posix_spawn_file_actions_t streams;
    posix_spawn_file_actions_init(&streams);
    for (const int fd : {0, 1, 2}) {
        posix_spawn_file_actions_addopen(&streams, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY,
                                         0);
    }
    posix_spawn_file_actions_adddup2(&streams, address[1], 3);
    posix_spawnattr_t group;
    posix_spawnattr_init(&group);
    posix_spawnattr_setflags(&group, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&group, 0);
    char daemon[] = "dbus-daemon";
    char session[] = "--session";
    char nofork[] = "--nofork";
    char print[] = "--print-address=3";
    char* busArgv[] = {daemon, session, nofork, print, nullptr};
    pid_t bus = 0;
    const int spawned = posix_spawnp(&bus, daemon, &streams, &group, busArgv, environ);
    posix_spawn_file_actions_destroy(&streams);
    posix_spawnattr_destroy(&group);
    close(address[1]);
    if (spawned != 0) {
        close(address[0]);
        std::fprintf(stderr, "session_bus: could not start dbus-daemon\n");
        return kCannotStart;
    }
    const std::string where = readAddress(address[0]);
    close(address[0]);
    if (where.empty()) {
        std::fprintf(stderr, "session_bus: the bus gave no address\n");
        endEverything(bus);
        return kCannotStart;
    }
    setenv("DBUS_SESSION_BUS_ADDRESS", where.c_str(), 1);

    pid_t command = 0;
    if (posix_spawnp(&command, argv[first], nullptr, nullptr, argv + first, environ) != 0) {
        std::fprintf(stderr, "session_bus: could not start %s\n", argv[first]);
        endEverything(bus);
        return kCannotStart;
    }
    int status = 0;
    while (waitpid(command, &status, 0) < 0 && errno == EINTR) {
    }
    endEverything(bus);
    if (WIFSIGNALED(status)) {
        return 128 + WTERMSIG(status);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : kCannotStart;
}
