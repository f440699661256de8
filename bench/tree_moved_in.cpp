// A tree of 100,000 files in 1,000 folders moved into a watched folder: the longest step of
// the main loop until every file is reported, next to the time until then. The stream walks
// the tree on its own thread, so the main loop only takes the finished batch.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench/support/RatioReporter.h"
#include "platform/FileEvents.h"
#include "platform/RunLoop.h"

namespace fs = std::filesystem;
using namespace m2::platform;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kFolders = 1000;
constexpr int kFilesPerFolder = 100;

double longestStepMs = 0;

void TreeMovedIn(benchmark::State& state) {
    // Each iteration moves the whole prepared tree into the watched folder by one rename and then
    // times the main loop until every file is reported.
    std::string pattern = (fs::temp_directory_path() / "m2-bench-tree-XXXXXX").string();
    const fs::path top = ::mkdtemp(pattern.data());
    const fs::path root = top / "watched";
    const fs::path away = top / "tree";
    fs::create_directories(root);
    std::size_t files = 0;
    for (int f = 0; f < kFolders; ++f) {
        // Folder f goes under parent f / 100, so the 1,000 folders sit in 10 parents: folder 250
        // lands in folder-2/sub-250.
        const fs::path folder =
            away / ("folder-" + std::to_string(f / 100)) / ("sub-" + std::to_string(f));
        fs::create_directories(folder);
        for (int i = 0; i < kFilesPerFolder; ++i, ++files) {
            std::ofstream(folder / ("file-" + std::to_string(i) + ".txt"));
        }
    }
    PollRunLoop loop;
    InotifyFileEventService service(&loop);
    std::size_t reported = 0;
    // Only records flagged as files are counted, so folder events don't bring `reported` closer to
    // `files`.
    auto stream = service.createStream({root.string()}, [&](std::vector<FileEventRecord> batch) {
        reported += static_cast<std::size_t>(std::count_if(
            batch.begin(), batch.end(),
            [](const FileEventRecord& r) { return (r.flags & FileEventFlag::itemIsFile) != 0; }));
    });
    (void)stream->start();
    double longest = 0;
    for (auto _ : state) {
        reported = 0;
        fs::rename(away, root / "tree");
        while (reported < files) {
            const auto begin = Clock::now();
            // A zero timeout keeps each measured step to the work the loop found, not time spent
            // waiting for events.
            loop.runOnce(std::chrono::milliseconds(0));
            longest = std::max(
                longest, std::chrono::duration<double, std::milli>(Clock::now() - begin).count());
        }
        // Putting the tree back is left out of the time, and the stream is stopped first, so the
        // move back out is not reported into the next iteration.
        state.PauseTiming();
        stream->stop();
        fs::rename(root / "tree", away);
        (void)stream->start();
        state.ResumeTiming();
    }
    // The global keeps the largest step over every run for main, which prints after the runs end.
    longestStepMs = std::max(longestStepMs, longest);
    state.counters["longest_step_ms"] = longest;
    stream.reset();
    std::error_code ignored;
    fs::remove_all(top, ignored);
}

// Real time counts the walk done on the stream's own thread, and three fixed iterations give the
// run name main looks up.
BENCHMARK(TreeMovedIn)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    m2bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    if (const auto it = reporter.realSeconds.find("TreeMovedIn/iterations:3/real_time");
        it != reporter.realSeconds.end() && it->second > 0) {
        std::printf("longest main-loop step: %.1f ms; / time until every file is reported: %.3f\n",
                    longestStepMs, longestStepMs / 1000.0 / it->second);
    }
    benchmark::Shutdown();
    return 0;
}
