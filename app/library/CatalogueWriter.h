#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/library/CatalogueFile.h"

namespace m2 {

// The one writer of a catalogue file (the library, the folder tree). A save asked for is made
// from a snapshot of the list taken on the main thread and written on a worker, one write of
// the file at a time; saves asked for in quick succession become one. A failed save is told
// once, with the reason, and tried again later; flush() writes what is still unsaved at once
// (log off, quit, a change of the master password). Made on any thread (the library is
// read on a worker); used and destroyed on the main thread only.
class CatalogueWriter {
  public:
    // Main thread: the file's text as the list stands now.
    using Snapshot = std::function<std::shared_ptr<const CatalogueText>()>;
    using Location = std::function<std::filesystem::path()>;

    // A write made ready on the main thread from a snapshot, run once on a worker or at a
    // flush: true when the file holds it, else `reason` says why. An empty `write`: nothing
    // may be written now, and the change stays unsaved until it is asked for again.
    struct Prepared {
        std::function<bool(const std::filesystem::path&, std::string& reason)> write;
    };
    using Prepare = std::function<Prepared()>;

    // `whatIsSaved` names the file's content for the user ("your library").
    CatalogueWriter(Location location, std::string whatIsSaved, Snapshot snapshot);
    CatalogueWriter(Location location, std::string whatIsSaved, Prepare prepare);
    // Writes what is still unsaved, as flush() does.
    ~CatalogueWriter();
    CatalogueWriter(const CatalogueWriter&) = delete;
    CatalogueWriter& operator=(const CatalogueWriter&) = delete;

    // The list changed: it is written soon, once for every request made meanwhile.
    void request();
    // Waits for a write in progress, then writes a change it did not hold, or one that failed,
    // at once on this thread. True when the file holds the list's last change; else
    // `reason`, when given, receives why not.
    bool flush(std::string* reason = nullptr);
    // A change is not on disk yet: asked for, being written, or failed.
    [[nodiscard]] bool unsaved() const;
    // Waits for a write in progress, then forgets what is still unsaved: its owner keeps it.
    void drop();
    [[nodiscard]] const std::string& whatIsSaved() const;

    // Every writer of the program, flushed in turn; answers what could not be saved, each
    // with its reason.
    struct Unsaved {
        std::string what;
        std::string reason;
    };
    [[nodiscard]] static std::vector<Unsaved> flushAll();
    // Every writer's change is dropped: the user chose to end without it.
    static void dropAll();
    // The program ends: every writer writes what is unsaved; while a write fails the user is
    // asked, with the reason, whether to try again or to end without those changes. True when
    // everything was written.
    static bool writeAllOrAsk();
    // While the program's end asks, what could not be saved is kept in a record of the
    // private state folder (names and reasons only), removed once the user answered: an end
    // that comes first (the session's end does not wait for the answer) is told at the next
    // log-on. What the record says, and the record goes; none when the last end saved all.
    [[nodiscard]] static std::optional<std::string> takeUnsavedAtLastEnd();
    // Where that record is kept.
    [[nodiscard]] static std::filesystem::path unsavedAtEndRecord();

    // How long a failed save waits before it is tried again.
    static std::chrono::milliseconds retryDelay;

    struct State;  // the writer's own

  private:
    std::shared_ptr<State> state_;
};

}  // namespace m2
