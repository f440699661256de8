// A file another program writes or locks is neither encrypted nor shredded, and one that
// changes while it is encrypted keeps its plain source: the writer's lines all stay in it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "Sealkit/Cryptography/FileEncryptor.h"
#include "Sealkit/MorvaneResult.h"
#include "Sealkit/SealkitFacade.h"
#include "support/TestFiles.h"

namespace fs = std::filesystem;
using namespace Morvane::Security;
using m2::test::listFolder;
using m2::test::readFile;
using m2::test::TempDir;
using m2::test::writeFile;

namespace {

const std::string kPassword = "in use password";
const std::string kInUse = CMorvaneResult::getStringResult(kFileLocked);

void writeLine(int fd, int n) {
    const std::string line = "line " + std::to_string(n) + "\n";
    (void)!::write(fd, line.data(), line.size());
}

// Another program, as a child process: it takes hold of the file its own way, says so, and
// keeps going until told to stop; then it writes a last line and ends.
class OtherProgram {
  public:
    OtherProgram(const fs::path& file, const std::function<int(const char*)>& takeHold) {
        int ready[2];
        int stop[2];
        if (::pipe(ready) != 0 || ::pipe(stop) != 0) {
            return;
        }
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ready[0]);
            ::close(stop[1]);
            const int held = takeHold(file.c_str());
            (void)!::write(ready[1], "r", 1);
            // An appender writes a line every 20 ms while it waits; a lock holder only waits.
            pollfd wait{stop[0], POLLIN, 0};
            int n = 1;
            while (::poll(&wait, 1, 20) == 0) {
                if (held >= 0 && (::fcntl(held, F_GETFL) & O_ACCMODE) != O_RDONLY) {
                    writeLine(held, n++);
                }
            }
            const int last = ::open(file.c_str(), O_WRONLY | O_APPEND);
            writeLine(last, 999);
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(stop[0]);
        stop_ = stop[1];
        char c = 0;
        (void)!::read(ready[0], &c, 1);
        ::close(ready[0]);
    }
    ~OtherProgram() { finish(); }
    OtherProgram(const OtherProgram&) = delete;
    OtherProgram& operator=(const OtherProgram&) = delete;

    void finish() {
        if (pid_ > 0) {
            ::close(stop_);
            int status = 0;
            ::waitpid(pid_, &status, 0);
            pid_ = -1;
        }
    }

  private:
    pid_t pid_ = -1;
    int stop_ = -1;
};

// Lines "line 0" ... in order, the last one "line 999": nothing the writer wrote was lost.
void expectEveryLine(const std::string& text) {
    EXPECT_TRUE(text.starts_with("line 0\n")) << text;
    EXPECT_TRUE(text.ends_with("line 999\n")) << text;
    int expected = 0;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = text.find('\n', at);
        const std::string line = text.substr(at, end - at);
        if (line != "line 999") {
            EXPECT_EQ(line, "line " + std::to_string(expected++));
        }
        at = end + 1;
    }
}

TEST(FileInUse, AFileAnotherProgramWritesOrLocksIsNeitherEncryptedNorShredded) {
    const std::pair<const char*, std::function<int(const char*)>> holders[] = {
        {"an appender", [](const char* f) { return ::open(f, O_WRONLY | O_APPEND); }},
        {"a flock holder",
         [](const char* f) {
             const int fd = ::open(f, O_RDONLY);
             ::flock(fd, LOCK_EX);
             return fd;
         }},
        {"a record lock holder",
         [](const char* f) {
             const int fd = ::open(f, O_RDONLY);
             struct flock lock {};
             lock.l_type = F_RDLCK;
             lock.l_whence = SEEK_SET;
             ::fcntl(fd, F_SETLK, &lock);
             return fd;
         }},
    };
    for (const auto& [who, takeHold] : holders) {
        SCOPED_TRACE(who);
        TempDir dir;
        writeFile(dir / "app.log", "line 0\n");
        OtherProgram other(dir / "app.log", takeHold);
        const SealkitOutcome out =
            Encryptor(kPassword, "", false, false).encryptFileOutcome(dir / "app.log", "");
        EXPECT_EQ(out.text(), "fail," + kInUse + "," + (dir / "app.log").string());
        EXPECT_FALSE(Shredder().shredFile(dir / "app.log"));
        EXPECT_EQ(listFolder(dir.path()), std::vector<std::string>{"app.log"});
        other.finish();
        expectEveryLine(readFile(dir / "app.log"));
    }
}

// Another program that opens, writes and closes each time is caught by what changed.
class WrittenMeanwhile : public FileEncryptor {
  public:
    explicit WrittenMeanwhile(CCipherConstraints c) : FileEncryptor(false, kPassword, c) {}
    int encrypt(std::string& path) {
        std::string hint;
        return processFile(path, hint, false, "");
    }

  protected:
    int processData(std::string& hint) override {
        const int result = FileEncryptor::processData(hint);
        const int fd = ::open(sourcePath.c_str(), O_WRONLY | O_APPEND);
        writeLine(fd, 999);
        ::close(fd);
        return result;
    }
};

TEST(FileInUse, AFileChangedWhileItIsEncryptedKeepsItsPlainSource) {
    TempDir dir;
    writeFile(dir / "app.log", "line 0\n");
    CCipherConstraints constraints;
    constraints.CreateUserConstraint();
    WrittenMeanwhile encryptor(constraints);
    std::string path = dir / "app.log";
    EXPECT_EQ(encryptor.encrypt(path), kFileLocked);
    EXPECT_EQ(path, (dir / "app.log").string());
    EXPECT_EQ(listFolder(dir.path()), std::vector<std::string>{"app.log"});
    expectEveryLine(readFile(dir / "app.log"));
}

}  // namespace
