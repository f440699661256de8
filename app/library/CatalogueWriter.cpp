/*
 * Turns save requests for one catalogue into background writes, one at a time per writer.
 * request() marks the State dirty and posts one main-thread block; startWrite takes a snapshot
 * through prepare and hands its write to a BackgroundJob, whose Flight carries the result back.
 * The job's end callback settles it on the main thread and reports it, then writes again for newer
 * changes or retries a failure after retryDelay. flush() waits for any flight and writes
 * synchronously. A list of every live State lets flushAll and writeAllOrAsk save them all at the
 * end, and an unsaved-at-end record tells the next start what was lost.
 */
#include "app/library/CatalogueWriter.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <system_error>
#include <utility>

#include "app/library/SaveFailures.h"
#include "app/services/Alerts.h"
#include "platform/AtomicWrite.h"
#include "platform/BackgroundJob.h"
#include "platform/Dispatch.h"
#include "platform/Paths.h"
#include "platform/StoredFile.h"

namespace m2 {

// Thirty seconds pass between a failed write and its retry, which outcome() schedules.
std::chrono::milliseconds CatalogueWriter::retryDelay{30000};

namespace {

// One write on its way to the disk; the worker fills it in, the main thread reads it.
struct Flight {
    std::filesystem::path path;
    std::mutex mutex;
    std::condition_variable doneChanged;
    bool done = false;
    bool saved = false;
    std::string reason;

    // Only the first call counts: the job's real result comes before the guard's destructor runs,
    // so the guard's later failure is ignored.
    void finish(bool ok, std::string why) {
        const std::lock_guard lock(mutex);
        if (done) {
            return;
        }
        done = true;
        saved = ok;
        reason = std::move(why);
        doneChanged.notify_all();
    }
    void wait() {
        std::unique_lock lock(mutex);
        // When flush() or drop() settles a flight still in progress, this blocks the main thread
        // for the rest of that write.
        doneChanged.wait(lock, [this] { return done; });
    }
};

// Ends the flight when the work goes, whether it ran or not: a job stopped before its work
// still lets the main thread's wait end.
class FlightGuard {
  public:
    explicit FlightGuard(std::shared_ptr<Flight> flight) : flight_(std::move(flight)) {}
    // The guard lives in the job's lambda; when the last copy of that lambda goes, whether it ran
    // or not, an unfinished flight ends as failed, so wait() cannot hang.
    ~FlightGuard() { flight_->finish(false, "The save stopped before the file was written"); }
    FlightGuard(const FlightGuard&) = delete;
    FlightGuard& operator=(const FlightGuard&) = delete;
    [[nodiscard]] Flight& flight() const { return *flight_; }

  private:
    std::shared_ptr<Flight> flight_;
};

bool runWrite(const std::function<bool(const std::filesystem::path&, std::string&)>& write,
              const std::filesystem::path& path, std::string& reason) {
    // A throw from the write becomes a false result carrying its message, so neither the worker
    // nor flush() sees an exception.
    try {
        return write(path, reason);
    } catch (const std::exception& error) {
        reason = error.what();
    } catch (...) {
        reason = "The file could not be written";
    }
    return false;
}

}  // namespace

// Shared so that posted blocks can hold weak pointers: once the writer is gone, their lock fails
// and they do nothing.
struct CatalogueWriter::State : std::enable_shared_from_this<CatalogueWriter::State> {
    Location location;
    std::string what;
    Prepare prepare;
    bool alive = true;
    bool dirty = false;      // changed since the last snapshot
    bool scheduled = false;  // a snapshot is posted
    bool failed = false;     // the last write failed and nothing newer was written
    std::shared_ptr<Flight> flight;

    // scheduled keeps at most one block posted, so many requests made before it runs produce one
    // write.
    void schedule() {
        if (scheduled || !alive) {
            return;
        }
        scheduled = true;
        platform::Dispatch::main().async([weak = weak_from_this()] {
            if (const auto self = weak.lock()) {
                self->scheduled = false;
                self->startWrite();
            }
        });
    }

    void startWrite() {
        if (!alive || flight || !dirty) {
            return;
        }
        // Cleared before the snapshot, so a request made after it marks the writer dirty again and
        // that change is written next.
        dirty = false;
        Prepared prepared = prepare();
        if (!prepared.write) {
            dirty = true;  // held: asked for again when it may be written
            return;
        }
        auto current = std::make_shared<Flight>();
        current->path = location();
        // The path is taken now, on the main thread, and stays fixed for this write even if
        // location() later answers differently.
        flight = current;
        auto guard = std::make_shared<FlightGuard>(current);
        (void)platform::BackgroundJob::start(
            "Saving " + what, platform::Dispatch::global(platform::QualityOfService::userInitiated),
            [guard, write = std::move(prepared.write)](const platform::CancelToken&) {
                // A write once begun is finished: a half-cancelled save would lose the change.
                std::string reason;
                const bool ok = runWrite(write, guard->flight().path, reason);
                guard->flight().finish(ok, std::move(reason));
            },
            [weak = weak_from_this(), current](const platform::JobEnd&) {
                // A flight already settled by flush() or drop() is no longer current, so its end
                // changes nothing.
                if (const auto self = weak.lock(); self && self->flight == current) {
                    self->settle();
                }
            });
    }

    // Main thread, once the flight is done.
    void settle() {
        // flight is cleared before outcome(), which may schedule the next write.
        const std::shared_ptr<Flight> done = std::exchange(flight, nullptr);
        done->wait();
        outcome(done->path, done->saved, done->reason);
    }

    void outcome(const std::filesystem::path& path, bool saved, const std::string& reason) {
        failed = !saved;
        tellSaveOutcome(path, saved, reason, what);
        if (saved) {
            // Changes made while the write ran are written next.
            if (dirty) {
                schedule();
            }
            return;
        }
        // What failed is written again later, with whatever changed meanwhile.
        dirty = true;
        platform::Dispatch::main().asyncAfter(retryDelay, [weak = weak_from_this()] {
            // A flush that succeeded meanwhile cleared failed, so this retry then does nothing.
            if (const auto self = weak.lock(); self && self->failed) {
                self->schedule();
            }
        });
    }

    bool flush(std::string* reason) {
        if (flight) {
            // The flight is settled first, so two writes of the same file never run at once.
            settle();
        }
        if (!dirty && !failed) {
            return true;
        }
        dirty = false;
        const Prepared prepared = prepare();
        if (!prepared.write) {
            dirty = true;
            if (reason != nullptr) {
                *reason = "It cannot be written at the moment";
            }
            return false;
        }
        const std::filesystem::path path = location();
        std::string why;
        const bool saved = runWrite(prepared.write, path, why);
        outcome(path, saved, why);
        if (!saved && reason != nullptr) {
            *reason = why;
        }
        return saved;
    }

    [[nodiscard]] bool unsaved() const { return dirty || flight || failed; }

    void drop() {
        if (flight) {
            settle();
        }
        // Changes and failure are discarded; a posted block or pending retry then finds nothing to
        // do.
        dirty = false;
        failed = false;
    }
};

namespace {

// The program's library is made on a worker while the login window shows, so writers join
// from any thread; they leave, and are used, on the main thread only.
std::mutex writersMutex;
std::vector<CatalogueWriter::State*>& writerList() {
    static std::vector<CatalogueWriter::State*> all;
    return all;
}

// A copy is taken under the lock, so flushing, which can take long, holds no lock while writers
// join from other threads.
std::vector<CatalogueWriter::State*> writers() {
    const std::lock_guard lock(writersMutex);
    return writerList();
}

void join(CatalogueWriter::State* writer) {
    const std::lock_guard lock(writersMutex);
    writerList().push_back(writer);
}

void leave(CatalogueWriter::State* writer) {
    const std::lock_guard lock(writersMutex);
    auto& all = writerList();
    all.erase(std::remove(all.begin(), all.end(), writer), all.end());
}

}  // namespace

CatalogueWriter::CatalogueWriter(Location location, std::string whatIsSaved, Snapshot snapshot)
    : CatalogueWriter(
          std::move(location), std::move(whatIsSaved), [snapshot = std::move(snapshot)] {
              // The snapshot is taken on the main thread; the write holds its own shared pointer,
              // so the text lives on while the worker writes it.
              std::shared_ptr<const CatalogueText> text = snapshot();
              Prepared prepared;
              prepared.write = [text](const std::filesystem::path& path, std::string& reason) {
                  return CatalogueFile::save(path, *text, &reason);
              };
              return prepared;
          }) {}

CatalogueWriter::CatalogueWriter(Location location, std::string whatIsSaved, Prepare prepare)
    : state_(std::make_shared<State>()) {
    state_->location = std::move(location);
    state_->what = std::move(whatIsSaved);
    state_->prepare = std::move(prepare);
    // The raw State pointer stays listed until the destructor removes it.
    join(state_.get());
}

CatalogueWriter::~CatalogueWriter() {
    // The writer leaves the list first, so flushAll cannot reach it; its last changes are then
    // written synchronously, with the result ignored.
    leave(state_.get());
    (void)state_->flush(nullptr);
    // A block that still reaches this state then neither schedules nor starts a write.
    state_->alive = false;
}

void CatalogueWriter::request() {
    M2_ASSERT_MAIN_THREAD();
    state_->dirty = true;
    state_->schedule();
}

bool CatalogueWriter::flush(std::string* reason) {
    M2_ASSERT_MAIN_THREAD();
    return state_->flush(reason);
}

bool CatalogueWriter::unsaved() const {
    return state_->unsaved();
}

void CatalogueWriter::drop() {
    M2_ASSERT_MAIN_THREAD();
    state_->drop();
}

const std::string& CatalogueWriter::whatIsSaved() const {
    return state_->what;
}

std::vector<CatalogueWriter::Unsaved> CatalogueWriter::flushAll() {
    M2_ASSERT_MAIN_THREAD();
    std::vector<Unsaved> left;
    for (State* writer : writers()) {
        std::string reason;
        if (!writer->flush(&reason)) {
            left.push_back({writer->what, reason});
        }
    }
    return left;
}

void CatalogueWriter::dropAll() {
    M2_ASSERT_MAIN_THREAD();
    for (State* writer : writers()) {
        writer->drop();
    }
}

std::filesystem::path CatalogueWriter::unsavedAtEndRecord() {
    return platform::privateStateFolderLocation() / "unsaved-at-end";
}

namespace {

void forgetUnsavedAtEnd() {
    std::error_code ec;
    std::filesystem::remove(CatalogueWriter::unsavedAtEndRecord(), ec);
}

}  // namespace

std::optional<std::string> CatalogueWriter::takeUnsavedAtLastEnd() {
    constexpr std::uint64_t kLargestRecord = 64 * 1024;
    if (!platform::privateStateFolder().ok()) {
        return std::nullopt;  // a record in a folder others can write is nobody's word
    }
    const platform::StoredFileContents read =
        platform::readStoredFile(unsavedAtEndRecord(), kLargestRecord);
    if (read.outcome == platform::StoredFileOutcome::missing) {
        return std::nullopt;
    }
    // The record is removed once it exists, whether or not it could be read, so each record is
    // told at most once.
    forgetUnsavedAtEnd();
    if (read.outcome != platform::StoredFileOutcome::read || read.bytes.empty()) {
        return std::nullopt;
    }
    return read.bytes;
}

bool CatalogueWriter::writeAllOrAsk() {
    for (;;) {
        const std::vector<Unsaved> left = flushAll();
        // Everything is saved; this also removes a record written by an earlier try of this loop.
        if (left.empty()) {
            forgetUnsavedAtEnd();
            return true;
        }
        std::string details;
        for (const Unsaved& file : left) {
            details += "Could not save " + file.what + ": " +
                       (file.reason.empty() ? "The file could not be written" : file.reason) +
                       ".\n";
        }
        if (platform::privateStateFolder().ok()) {
            (void)platform::writeFileAtomically(unsavedAtEndRecord(), details);
        }
        details +=
            "\nTry again (after making room on the disk, for example)? If you choose No, "
            "Morvane 2 Riravevovavi ends and your last changes to them are lost.";
        if (!yesNoAlert("Your last changes could not be saved", details, DefaultAnswer::yes)) {
            // On No, every writer's changes are dropped, so their destructors write nothing, and
            // the record goes because the loss was chosen.
            dropAll();
            forgetUnsavedAtEnd();
            return false;
        }
    }
}

}  // namespace m2
