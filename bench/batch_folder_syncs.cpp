// A batch of many small files in one folder, encrypted one after another by one encryptor, as
// the library batch does: with the folder sync after each plain file's removal made once per
// folder (now), made for every file, and left out (the earlier pipeline, three syncs a file).
// Prints the wall-time ratios against the earlier pipeline; the first should stay within 1.05.
// M2_BENCH_FILES sets the number of files (10,000), TMPDIR the disk (the target is ext4).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "Sealkit/CipherConstraints.h"
#include "Sealkit/Cryptography/FileEncryptor.h"
#include "Sealkit/MorvaneResult.h"
#include "bench/support/PatternFiles.h"
#include "bench/support/RatioReporter.h"

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kBytes = 4096;

int fileCount() {
    const char* value = std::getenv("M2_BENCH_FILES");
    return value != nullptr && std::atoi(value) > 0 ? std::atoi(value) : 10000;
}

fs::path scratch() {
    static const fs::path dir = m2bench::scratchFolder("folder-syncs");
    return dir;
}

enum class Removals { syncedOncePerFolder, syncedEachTime, notSynced };

class BatchEncryptor : public Morvane::Security::FileEncryptor {
  public:
    BatchEncryptor(Morvane::Security::CCipherConstraints c, Removals removals)
        : FileEncryptor(false, "bench password", c), removals_(removals) {
        if (removals == Removals::syncedEachTime) {
            secureDelete->deferFolderSyncs(nullptr);
        }
    }
    ~BatchEncryptor() override {
        if (removals_ == Removals::notSynced) {
            removedNames.drop();
        }
    }
    BatchEncryptor(const BatchEncryptor&) = delete;
    BatchEncryptor& operator=(const BatchEncryptor&) = delete;

    bool encrypt(const std::string& file) {
        std::string path = file, hint = "hint";
        if (removals_ == Removals::notSynced) {
            removedNames.drop();
        }
        return processFile(path, hint, false, "") == Morvane::Security::kOK;
    }

  private:
    Removals removals_;
};

void Batch(benchmark::State& state, Removals removals) {
    Morvane::Security::CCipherConstraints user;
    user.CreateUserConstraint();
    const fs::path dir = scratch() / "batch";
    for (auto _ : state) {
        state.PauseTiming();
        const auto names = m2bench::writePatternFiles(dir, fileCount(), kBytes);
        state.ResumeTiming();
        {
            BatchEncryptor encryptor(user, removals);
            for (const std::string& name : names) {
                if (!encryptor.encrypt((dir / name).string())) {
                    state.SkipWithError("a file failed");
                    break;
                }
            }
        }
    }
}

void printRatio(const m2bench::RatioReporter& reporter, const char* label, const char* name) {
    const std::string suffix = "/iterations:1/real_time";
    if (const auto ratio =
            reporter.realRatio(std::string(name) + suffix, "RemovalsNotSynced" + suffix)) {
        std::printf("  %-48s %.3fx\n", label, *ratio);
    }
}

}  // namespace

int main(int argc, char** argv) {
    const struct {
        const char* name;
        Removals removals;
    } runs[] = {
        {"RemovalsNotSynced", Removals::notSynced},
        {"RemovalsSyncedOncePerFolder", Removals::syncedOncePerFolder},
        {"RemovalsSyncedEachTime", Removals::syncedEachTime},
    };
    for (const auto& run : runs) {
        benchmark::RegisterBenchmark(run.name, Batch, run.removals)
            ->Iterations(1)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&argc, argv);
    m2bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nwall time over the earlier pipeline (no sync after the removal), %d x 4 KiB:\n",
                fileCount());
    printRatio(reporter, "folder synced once per folder (target <= 1.05)",
               "RemovalsSyncedOncePerFolder");
    printRatio(reporter, "folder synced after every removal", "RemovalsSyncedEachTime");
    fs::remove_all(scratch());
    benchmark::Shutdown();
    return 0;
}
