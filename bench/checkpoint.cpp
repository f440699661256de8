// The cost of keeping one save of a document open for editing (sealing what the working copy
// holds, in memory, and putting the sealed file durably in the state folder on the disk), next
// to the engine's own encryption of the same file on the disk. Wall-clock time, since both
// wait for the disk. Prints the ratio for 1 MiB and 100 MiB; the goal is at most 1.2x.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "M2 Launcher/OpenFiles/Checkpoints.h"
#include "Sealkit/SealkitFacade.h"
#include "bench/support/PatternFiles.h"
#include "bench/support/RatioReporter.h"

namespace fs = std::filesystem;

namespace {

const std::string kPassword = "benchmark password";

struct Folders {
    fs::path disk;     // the documents and the state folder
    fs::path runtime;  // the working copy
};

Folders& folders() {
    static Folders made = [] {
        Folders f;
        f.disk = m2bench::scratchFolder("checkpoint");
        f.runtime = m2bench::useMemoryRuntimeFolder("checkpoint", f.disk);
        ::setenv("XDG_STATE_HOME", (f.disk / "state").c_str(), 1);
        return f;
    }();
    return made;
}

// The plain file of `mib` MiB in `folder`, made once.
fs::path plainIn(const fs::path& folder, int mib) {
    const fs::path dir = folder / ("plain-" + std::to_string(mib));
    if (!fs::exists(dir / "file0.bin")) {
        (void)m2bench::writePatternFiles(dir, 1, static_cast<std::size_t>(mib) << 20);
    }
    return dir / "file0.bin";
}

void EngineEncrypt(benchmark::State& state) {
    const int mib = static_cast<int>(state.range(0));
    const fs::path source = plainIn(folders().disk, mib);
    Encryptor encryptor(kPassword, "hint", false, false);
    for (auto _ : state) {
        state.PauseTiming();
        const fs::path input = folders().disk / "document.bin";
        fs::copy_file(source, input, fs::copy_options::overwrite_existing);
        state.ResumeTiming();
        const SealkitOutcome sealed = encryptor.encryptFileOutcome(input.string(), "hint");
        state.PauseTiming();
        if (!sealed.succeeded()) {
            state.SkipWithError(sealed.message.c_str());
        }
        fs::remove(sealed.path);
        state.ResumeTiming();
    }
}

void Checkpoint(benchmark::State& state) {
    const int mib = static_cast<int>(state.range(0));
    // The working copy in its working folder in memory; it stays as it is.
    const fs::path copy = plainIn(folders().runtime, mib);
    const fs::path checkpoint = m2::checkpointFor(copy.parent_path());
    for (auto _ : state) {
        const m2::CheckpointResult sealed =
            m2::sealCheckpoint(copy, checkpoint, kPassword, "hint", false, false);
        if (!sealed) {
            state.SkipWithError(sealed.reason.c_str());
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    for (auto* b : {benchmark::RegisterBenchmark("EngineEncrypt", EngineEncrypt),
                    benchmark::RegisterBenchmark("Checkpoint", Checkpoint)}) {
        b->Arg(1)->Arg(100)->MinTime(3.0)->UseRealTime()->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&argc, argv);
    m2bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const char* size : {"1", "100"}) {
        const std::string suffix = std::string("/") + size + "/real_time";
        if (const auto ratio =
                reporter.realRatio("Checkpoint" + suffix, "EngineEncrypt" + suffix)) {
            std::printf("checkpoint / engine encryption, %s MiB: %.3fx (goal: at most 1.2x)\n",
                        size, *ratio);
        }
    }
    std::error_code error;
    fs::remove_all(folders().disk, error);
    fs::remove_all(folders().runtime, error);
    return 0;
}
