// Takes the user's inotify watches up to the system's limit, as another program of the user
// could, and holds them until its standard input closes.
//
//   watch_hog FOLDER LEAVE
//
// Makes empty files in FOLDER and watches each until the kernel refuses, then gives back
// LEAVE watches. Prints "holding N" on standard output once it holds them; exits 1 when it
// could not reach the limit.
#include <fcntl.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: watch_hog FOLDER LEAVE\n");
        return 2;
    }
    const std::string folder = argv[1];
    const long leave = std::strtol(argv[2], nullptr, 10);
    const int fd = ::inotify_init1(IN_CLOEXEC);
    if (fd < 0) {
        std::perror("inotify_init1");
        return 1;
    }
    std::vector<int> watches;
    for (long n = 0;; ++n) {
        const std::string path = folder + "/w" + std::to_string(n);
        const int file = ::open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
        if (file < 0) {
            std::perror("open");
            return 1;
        }
        ::close(file);
        const int wd = ::inotify_add_watch(fd, path.c_str(), IN_ATTRIB);
        if (wd < 0) {
            if (errno == ENOSPC) {
                break;
            }
            std::perror("inotify_add_watch");
            return 1;
        }
        watches.push_back(wd);
    }
    for (long n = 0; n < leave && !watches.empty(); ++n) {
        ::inotify_rm_watch(fd, watches.back());
        watches.pop_back();
    }
    std::printf("holding %zu\n", watches.size());
    std::fflush(stdout);
    char byte = 0;
    while (::read(STDIN_FILENO, &byte, 1) > 0) {
    }
    return 0;
}
