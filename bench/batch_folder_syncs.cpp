// A batch of many small files in one folder, encrypted one after another by one encryptor, as
// the library batch does: with the folder sync after each plain file's removal made once per
// folder (now), made for every file, and left out (the earlier pipeline, three syncs a file).
// Prints the median wall-time ratios against the earlier pipeline; the first should stay within
// 1.05. M2_BENCH_FILES sets the number of files (10,000), M2_BENCH_REPEATS the rounds (3),
// TMPDIR the disk (the target is ext4).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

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

int repeats() {
    const char* value = std::getenv("M2_BENCH_REPEATS");
    return value != nullptr && std::atoi(value) > 0 ? std::atoi(value) : 3;
}

// The median wall time of one variant over its rounds.
double medianSeconds(const m2bench::RatioReporter& reporter, const std::string& name) {
    std::vector<double> times;
    for (int round = 1; round <= repeats(); ++round) {
        const auto found = reporter.realSeconds.find(name + "/round:" + std::to_string(round) +
                                                     "/iterations:1/real_time");
        if (found != reporter.realSeconds.end()) {
            times.push_back(found->second);
        }
    }
    if (times.empty()) {
        return 0;
    }
    std::sort(times.begin(), times.end());
    const std::size_t middle = times.size() / 2;
    return times.size() % 2 == 1 ? times[middle] : (times[middle - 1] + times[middle]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    const struct {
        const char* name;
        Removals removals;
    } variants[] = {
        {"RemovalsNotSynced", Removals::notSynced},
        {"RemovalsSyncedOncePerFolder", Removals::syncedOncePerFolder},
        {"RemovalsSyncedEachTime", Removals::syncedEachTime},
    };
    // Rounds of all three in turn, each round starting with another, so a change in the
    // machine's load (or what the disk still writes of the files just made) falls on each alike.
    constexpr int kVariants = sizeof variants / sizeof variants[0];
    for (int round = 1; round <= repeats(); ++round) {
        for (int turn = 0; turn < kVariants; ++turn) {
            const auto& variant = variants[(round + turn) % kVariants];
            const std::string name = std::string(variant.name) + "/round:" + std::to_string(round);
            benchmark::RegisterBenchmark(name.c_str(), Batch, variant.removals)
                ->Iterations(1)
                ->UseRealTime()
                ->Unit(benchmark::kMillisecond);
        }
    }
    benchmark::Initialize(&argc, argv);
    m2bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double earlier = medianSeconds(reporter, "RemovalsNotSynced");
    std::printf(
        "\nmedian wall time over the earlier pipeline (no sync after the removal), %d x 4 KiB, "
        "%d rounds:\n",
        fileCount(), repeats());
    if (earlier > 0) {
        std::printf("  %-48s %.3fx\n", "folder synced once per folder (target <= 1.05)",
                    medianSeconds(reporter, "RemovalsSyncedOncePerFolder") / earlier);
        std::printf("  %-48s %.3fx\n", "folder synced after every removal",
                    medianSeconds(reporter, "RemovalsSyncedEachTime") / earlier);
    }
    fs::remove_all(scratch());
    benchmark::Shutdown();
    return 0;
}
