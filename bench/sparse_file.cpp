// The facade's encryptFile of a sparse file (5 GiB by default, 1 MiB of data at each end) next
// to `cp --sparse=always` of the same file, one run each; prints both times and their ratio.
// The encrypted file holds all of it (the format has no holes), while the shred of the plain
// file writes only its data.
//   bench_sparse_file [size in GiB]   (works in <build>/bench-tmp/sparse-file, or $M2_BENCH_DIR)
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "Sealkit/SealkitFacade.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::uint64_t kGiB = 1ULL << 30;
const std::string kData(1 << 20, 'd');

bool makeSparse(const fs::path& path, std::uint64_t size) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        return false;
    }
    bool ok = std::fwrite(kData.data(), 1, kData.size(), file) == kData.size() &&
              ::fseeko(file, static_cast<off_t>(size - kData.size()), SEEK_SET) == 0 &&
              std::fwrite(kData.data(), 1, kData.size(), file) == kData.size();
    ok = std::fclose(file) == 0 && ok;
    return ok;
}

bool runProgram(std::vector<std::string> argv) {
    std::vector<char*> args;
    for (std::string& arg : argv) {
        args.push_back(arg.data());
    }
    args.push_back(nullptr);
    pid_t pid = 0;
    if (::posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) {
        return false;
    }
    int status = 0;
    return ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

double seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

}  // namespace

int main(int argc, char** argv) {
    const std::uint64_t size = (argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 5) * kGiB;
    const char* given = std::getenv("M2_BENCH_DIR");
    const fs::path work = given != nullptr ? fs::path(given) : fs::path("bench-tmp/sparse-file");
    fs::remove_all(work);
    fs::create_directories(work);
    const fs::path plain = work / "sparse.bin";
    if (size < 2 * kData.size() || !makeSparse(plain, size)) {
        std::fprintf(stderr, "could not make the sparse file in %s\n", work.c_str());
        return 2;
    }

    auto start = Clock::now();
    const bool copied =
        runProgram({"cp", "--sparse=always", plain.string(), (work / "copy").string()});
    const double copy = seconds(Clock::now() - start);
    fs::remove(work / "copy");

    start = Clock::now();
    const SealkitOutcome out =
        Encryptor("benchmark password", "", false, false).encryptFileOutcome(plain.string(), "");
    const double encrypt = seconds(Clock::now() - start);
    fs::remove_all(work);
    if (!copied || !out.succeeded() || copy <= 0) {
        std::fprintf(stderr, "failed: cp %s, encryptFile %s\n", copied ? "ok" : "failed",
                     out.text().c_str());
        return 1;
    }
    std::printf("sparse file of %llu GiB: encryptFile %.2f s, cp --sparse=always %.3f s\n",
                static_cast<unsigned long long>(size / kGiB), encrypt, copy);
    std::printf("encryptFile / cp --sparse=always: %.1fx\n", encrypt / copy);
    return 0;
}
