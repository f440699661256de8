/*
 * Helpers for the library tests: reading back what the catalogue writers saved, letting background
 * jobs and the hand-drained main queue finish, and seeding folders. written, savedLibrary and
 * savedTree each flush every writer first, so the loaders see the latest state.
 */
#include "support/LibraryTesting.h"

#include <chrono>
#include <cstdio>
#include <thread>

#include "app/library/CatalogueWriter.h"
#include "app/library/FileReader.h"
#include "app/library/FolderManager.h"
#include "app/library/FolderReader.h"
#include "platform/BackgroundJob.h"

namespace m2::test {

std::vector<std::string> namesOf(const std::vector<FileItemPtr>& list) {
    std::vector<std::string> names;
    names.reserve(list.size());
    for (const auto& item : list) {
        names.push_back(item->fileName);
    }
    return names;
}

// Writes that fail are printed to stderr rather than failing the test, and the path comes back
// unchanged so the call can wrap a path inside an expression.
std::filesystem::path written(const std::filesystem::path& path) {
    for (const auto& unsaved : CatalogueWriter::flushAll()) {
        std::fprintf(stderr, "Could not save %s: %s\n", unsaved.what.c_str(),
                     unsaved.reason.c_str());
    }
    return path;
}

std::optional<std::vector<FileItemPtr>> savedLibrary() {
    (void)written({});
    return FileReader::load();
}

std::optional<std::vector<FolderItemPtr>> savedTree() {
    (void)written({});
    return FolderReader::load();
}

// Drains the queue before waiting, on every poll so jobs waiting on a main-thread step can finish,
// and once more after, to run the steps posted as the last jobs ended.
bool settleJobs(platform::ManualMainQueue& queue) {
    queue.drain();
    const bool ended = platform::Jobs::waitForAll(std::chrono::seconds(10), [&queue] {
        queue.drain();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    queue.drain();
    return ended;
}

// 2000 polls of 5 ms give the ten seconds; answers 0 when nothing arrived in time.
std::size_t waitForMainQueueWork(platform::ManualMainQueue& queue) {
    for (int i = 0; i < 2000 && queue.pending() == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return queue.pending();
}

// The result of addFolder is ignored, so a failed add still returns the new folder.
FolderItemPtr addDocumentsFolder(LibraryManager& seed, const std::string& name) {
    const auto documents = seed.folderManager.find(FolderManager::document);
    auto folder = std::make_shared<FolderItem>(name, documents->id, "folder-16");
    (void)seed.folderManager.addFolder(*documents, folder);
    return folder;
}

}  // namespace m2::test
