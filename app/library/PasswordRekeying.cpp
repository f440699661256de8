#include "app/library/PasswordRekeying.h"

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>

#include <utility>

#include "app/library/LibraryManager.h"
#include "app/library/MainViewServices.h"
#include "app/library/SaveFailures.h"
#include "app/services/PasswordCredentials.h"
#include "app/services/SecurityManagerExtensions.h"
#include "platform/BackgroundJob.h"
#include "platform/Dispatch.h"
#include "platform/PathString.h"

namespace m2 {
namespace {

bool isFile(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// One document of the run: a library entry, or the notes file (id "-").
struct Document {
    std::string path;
    std::string id;
};

constexpr const char* kNotesId = "-";
// How often the journal is brought up to date during a long run: losing track of a few
// documents costs only a check each when the run is finished.
constexpr auto kJournalInterval = std::chrono::seconds(1);
constexpr std::size_t kJournalBatch = 256;

std::atomic<RekeyingStepHook> g_stepHook{nullptr};
// The running change or finish, which stop() cancels; any thread may ask.
std::mutex g_runningMutex;
std::weak_ptr<platform::BackgroundJob> g_running;

void setRunning(const std::shared_ptr<platform::BackgroundJob>& job) {
    const std::lock_guard lock(g_runningMutex);
    g_running = job;
}

constexpr const char* kJobName = "The change of your master password";

// A run that threw: the report says so in the user's words; what the journal still names is
// finished at the next log-on.
ProcessReport failedRun(const platform::JobEnd& end) {
    ProcessReport report;
    report.setCurrentProcess(CurrentProcess::changePassword);
    report.wasCanceled();
    report.failure().emplace_back(
        false,
        "The change of your master password stopped because of an error" +
            (end.failure.empty() ? std::string() : " (" + end.failure + ")") +
            ". The documents not yet changed are changed at your next log-on.",
        "", "");
    return report;
}

// Why the notes file could not be sealed under the new password, in the user's words, and
// what happens next.
std::string notesLeftReason(const std::string& notesPath) {
    return "Your notes are still under your previous master password, because " +
           whyNotReplaced(notesPath) +
           ". They open as before; the change is offered again at your next log-on.";
}

std::vector<Document> documentsOf(const RekeyingJob& job) {
    std::vector<Document> documents;
    documents.reserve(job.entries.size() + 1);
    // The notes first: they are read at every log-on, so they follow the new password as
    // early as possible.
    if (!job.notesPath.empty()) {
        documents.push_back({job.notesPath, kNotesId});
    }
    for (const auto& entry : job.entries) {
        documents.push_back({entry.filePath + "/" + entry.fileName, entry.id});
    }
    return documents;
}

// The journal of the documents from `first` on.
RekeyingJournal pendingFrom(const std::vector<Document>& documents, std::size_t first) {
    RekeyingJournal journal;
    for (std::size_t i = first; i < documents.size(); ++i) {
        if (documents[i].id == kNotesId) {
            journal.notesPath = documents[i].path;
        } else {
            journal.documents.push_back({documents[i].id, documents[i].path});
        }
    }
    return journal;
}

void writeJournal(const RekeyingJob& job, const RekeyingJournal& journal) {
    if (!job.journalPath.empty() && !keepJournal(job.journalPath, journal)) {
        std::printf("Could not keep the record of the change of master password at %s\n",
                    job.journalPath.c_str());
    }
}

// The job that finishes `journal`: from `previous` to the logged-in password and hint.
RekeyingJob finishingJob(const RekeyingJournal& journal, std::string_view previous, Secret password,
                         std::string hint, const std::string& journalPath) {
    RekeyingJob job;
    job.notesPath = journal.notesPath;
    for (const auto& document : journal.documents) {
        SecurityManager::BatchEntry entry;
        entry.id = document.id;
        entry.filePath = platform::deletingLastPathComponent(document.path);
        entry.fileName = platform::lastPathComponent(document.path);
        job.entries.push_back(std::move(entry));
    }
    job.oldPassword = Secret(previous);
    job.newPassword = std::move(password);
    job.newHint = std::move(hint);
    job.journalPath = journalPath;
    job.finishing = true;
    return job;
}

// The notes file lent by its owner to one run: handed back once, on the main queue, when the
// worker is done with it (or the run ends without reaching it), with the password it then
// opens with: the new one when it was re-keyed, else the old one, which the owner keeps
// until the change is finished.
class NotesLoan {
  public:
    NotesLoan(NotesFileOwner* owner, std::string path, Secret oldPassword, std::string oldHint,
              Secret newPassword, std::string newHint)
        : owner_(owner),
          path_(std::move(path)),
          oldPassword_(std::move(oldPassword)),
          oldHint_(std::move(oldHint)),
          newPassword_(std::move(newPassword)),
          newHint_(std::move(newHint)) {
        if (owner_ != nullptr) {
            owner_->rekeyingStarts();
        }
    }
    // Worker.
    void handBack(bool rekeyed) {
        if (owner_ == nullptr || handedBack_.exchange(true)) {
            return;
        }
        rekeyed_ = rekeyed;
        platform::Dispatch::main().async([owner = owner_, rekeyed,
                                          password = rekeyed ? newPassword_ : oldPassword_,
                                          hint = rekeyed ? newHint_ : oldHint_] {
            owner->rekeyingEnded(rekeyed, password.view(), hint);
        });
    }
    // Worker, at the end of its run: a file it did not re-key nor hand back (the run stopped
    // before it, or found it already under the new password) goes back under whichever
    // password opens it.
    void handBackAsItIs() {
        if (owner_ == nullptr || handedBack_.load()) {
            return;
        }
        handBack(documentOpensWith(path_, newPassword_.view()));
    }
    // Main thread, in the run's last step: a file the worker never gave back (it threw
    // first, maybe half way through the notes) is handed back now under whichever password
    // opens it.
    void handBackHere() {
        if (owner_ == nullptr || handedBack_.exchange(true)) {
            return;
        }
        rekeyed_ = documentOpensWith(path_, newPassword_.view());
        owner_->rekeyingEnded(rekeyed_, rekeyed_ ? newPassword_.view() : oldPassword_.view(),
                              rekeyed_ ? newHint_ : oldHint_);
    }
    // Main thread, after the hand-back: the logged-in password is now the new one; the owner
    // follows it when its file does too.
    void loggedInFollows() const {
        if (owner_ != nullptr && rekeyed_) {
            owner_->loggedInPasswordFollows();
        }
    }
    // Worker: the run never touched the file (a refused password): the owner keeps the
    // password it had.
    void handBackUntouched() {
        if (owner_ == nullptr || handedBack_.exchange(true)) {
            return;
        }
        platform::Dispatch::main().async([owner = owner_] { owner->rekeyingEnded(false, "", ""); });
    }
    [[nodiscard]] std::function<void(bool)> callback() {
        return [this](bool rekeyed) { handBack(rekeyed); };
    }

  private:
    NotesFileOwner* owner_;
    std::string path_;
    Secret oldPassword_;
    std::string oldHint_;
    Secret newPassword_;
    std::string newHint_;
    std::atomic<bool> handedBack_{false};
    // Read on the main thread only after the hand-back, which the main queue orders.
    std::atomic<bool> rekeyed_{false};
};

}  // namespace

void setRekeyingStepHook(RekeyingStepHook hook) {
    g_stepHook.store(hook);
}

void MasterPasswordChange::stop() {
    const std::lock_guard lock(g_runningMutex);
    if (const auto job = g_running.lock()) {
        job->cancel();
    }
}

bool MasterPasswordChange::running() {
    const std::lock_guard lock(g_runningMutex);
    const auto job = g_running.lock();
    return job && !job->ended();
}

RekeyingJournal journalOf(const RekeyingJob& job) {
    return pendingFrom(documentsOf(job), 0);
}

// How a document answers a password: a damaged or unreadable one says nothing about it.
enum class Opening { opens, refused, unreadable };

Opening openingWith(const std::string& path, std::string_view password) {
    const SecurityManagerExtensions& extensions = SecurityManagerExtensions::instance();
    const TempLocationResult opened = extensions.decryptToTempLocation(
        path, password, "", platform::WorkingFolderPurpose::Rekeying);
    if (opened.result != securityResult::OK) {
        return opened.passwordRefused ? Opening::refused : Opening::unreadable;
    }
    if (extensions.removeWorkingFolder(opened.location) != securityResult::OK) {
        std::printf("Could not remove the working folder of %s\n", path.c_str());
    }
    return Opening::opens;
}

bool documentOpensWith(const std::string& path, std::string_view password) {
    return openingWith(path, password) == Opening::opens;
}

PreviousPassword checkPreviousPassword(RekeyingJournal& journal, std::string_view previous,
                                       std::string_view current) {
    // What a document tells: a verdict (it opens with `previous`, or refuses both), that it
    // is already under `current`, or nothing (gone, damaged or unreadable: it stays listed).
    enum class Told { verdict, underCurrent, nothing };
    const auto judge = [&](const std::string& path, PreviousPassword& verdict) {
        if (!isFile(path)) {
            return Told::nothing;
        }
        const Opening withPrevious = openingWith(path, previous);
        if (withPrevious == Opening::opens) {
            verdict = PreviousPassword::matches;
            return Told::verdict;
        }
        if (withPrevious == Opening::unreadable) {
            return Told::nothing;
        }
        switch (openingWith(path, current)) {
            case Opening::opens:
                return Told::underCurrent;
            case Opening::unreadable:
                return Told::nothing;
            case Opening::refused:
                break;
        }
        verdict = PreviousPassword::wrong;
        return Told::verdict;
    };
    PreviousPassword verdict = PreviousPassword::nothingPending;
    if (!journal.notesPath.empty()) {
        const Told told = judge(journal.notesPath, verdict);
        if (told == Told::verdict) {
            return verdict;
        }
        if (told == Told::underCurrent) {
            journal.notesPath.clear();
        }
    }
    for (auto document = journal.documents.begin(); document != journal.documents.end();) {
        const Told told = judge(document->path, verdict);
        if (told == Told::verdict) {
            return verdict;
        }
        document = told == Told::underCurrent ? journal.documents.erase(document) : document + 1;
    }
    return verdict;
}

RekeyingJob rekeyingJob(const std::vector<FileItemPtr>& library, const std::string& notesPath,
                        const PasswordCredentials& current, Secret newPassword,
                        std::string newHint) {
    std::vector<FileItemPtr> encrypted;
    for (const auto& item : library) {
        if (item && item->encrypted) {
            encrypted.push_back(item);
        }
    }
    RekeyingJob job;
    job.entries = SecurityManager::snapshot(encrypted);
    job.notesPath = !notesPath.empty() && isFile(notesPath) ? notesPath : std::string();
    job.oldPassword = current.password();
    job.oldHint = current.hint();
    job.newPassword = std::move(newPassword);
    job.newHint = std::move(newHint);
    return job;
}

RekeyOutcome rekeyDocument(const std::string& path, const RekeyingJob& job) {
    const SecurityManagerExtensions& extensions = SecurityManagerExtensions::instance();
    const TempLocationResult opened = extensions.decryptToTempLocation(
        path, job.oldPassword.view(), job.oldHint, platform::WorkingFolderPurpose::Rekeying);
    if (opened.result != securityResult::OK) {
        return {RekeyOutcome::Stage::notOpened,
                opened.reason.empty() ? asString(opened.result) : opened.reason};
    }
    // A locked document is replaced all the same, and locked again whatever happened; the
    // plain copy goes on every way out, a throw included.
    struct Cleanup {
        const SecurityManagerExtensions& extensions;
        const std::string& path;
        const std::string& location;
        bool wasLocked = false;
        ~Cleanup() {
            if (wasLocked) {
                extensions.addReadonlyAttribute(path);
            }
            if (extensions.removeWorkingFolder(location) != securityResult::OK) {
                std::printf("Could not remove the working folder of %s\n", path.c_str());
            }
        }
    } cleanup{extensions, path, opened.location};
    cleanup.wasLocked = extensions.removeReadonlyAttribute(path);
    const securityResult sealed = extensions.encryptTempBackToOriginal(
        opened.location, path, job.newPassword.view(), job.newHint);
    if (sealed != securityResult::OK) {
        return {RekeyOutcome::Stage::notSealed, asString(sealed)};
    }
    return {RekeyOutcome::Stage::rekeyed, ""};
}

ProcessReport rekeyDocuments(const RekeyingJob& job, const OpenForEditing& openForEditing,
                             std::shared_ptr<platform::ProgressIndicator> progress,
                             std::shared_ptr<platform::TextField> progressLabel,
                             const std::function<void(bool rekeyed)>& notesDone,
                             const platform::CancelToken* cancel) {
    const std::vector<Document> documents = documentsOf(job);
    writeJournal(job, pendingFrom(documents, 0));
    auto written = std::chrono::steady_clock::now();
    std::size_t writtenAt = 0;

    const std::size_t total = documents.size();
    platform::Dispatch::main().async([progress, total] {
        if (progress) {
            progress->setMaxValue(static_cast<double>(total));
            progress->setDoubleValue(0);
        }
    });

    ProcessReport report;
    report.setCurrentProcess(CurrentProcess::changePassword);
    std::vector<Result> notSealed;
    std::vector<Result> notOpened;
    std::size_t counter = 0;
    bool notesLeft = false;
    for (const Document& document : documents) {
        if (cancel != nullptr && cancel->cancelled()) {
            // What is not done stays named, for the next log-on to finish.
            writeJournal(job, pendingFrom(documents, counter));
            report.wasCanceled();
            break;
        }
        if (counter > 0) {
            // The one before this is done: the journal may say so.
            const auto now = std::chrono::steady_clock::now();
            if (now - written >= kJournalInterval || counter - writtenAt >= kJournalBatch) {
                writeJournal(job, pendingFrom(documents, counter));
                written = now;
                writtenAt = counter;
            }
            if (const RekeyingStepHook hook = g_stepHook.load()) {
                writeJournal(job, pendingFrom(documents, counter));
                hook(counter);
            }
        }
        ++counter;
        platform::Dispatch::main().async([progress, progressLabel, counter, total,
                                          name = platform::lastPathComponent(document.path)] {
            if (progressLabel) {
                progressLabel->setStringValue("Changing password (" + std::to_string(counter) +
                                              " of " + std::to_string(total) +
                                              ") files : Current file: " + name);
            }
            if (progress) {
                progress->incrementBy(1.0);
            }
        });
        const bool isNotes = document.id == kNotesId;
        if (openForEditing && openForEditing(document.path)) {
            notOpened.emplace_back(false, openForEditingReason, document.path, document.id);
            if (isNotes && notesDone) {
                notesDone(false);
            }
            continue;
        }
        RekeyOutcome outcome = rekeyDocument(document.path, job);
        if (job.finishing && outcome.stage == RekeyOutcome::Stage::notOpened &&
            openingWith(document.path, job.newPassword.view()) == Opening::opens) {
            outcome = {RekeyOutcome::Stage::rekeyed, ""};
        }
        if (isNotes && notesDone) {
            notesDone(outcome.stage == RekeyOutcome::Stage::rekeyed);
        }
        switch (outcome.stage) {
            case RekeyOutcome::Stage::rekeyed:
                report.success().emplace_back(true, "", document.path, document.id);
                break;
            case RekeyOutcome::Stage::notSealed:
                notesLeft = notesLeft || isNotes;
                notSealed.emplace_back(false,
                                       isNotes ? notesLeftReason(document.path) : outcome.reason,
                                       document.path, document.id);
                break;
            case RekeyOutcome::Stage::notOpened:
                notOpened.emplace_back(false, outcome.reason, document.path, document.id);
                break;
        }
    }
    if (!report.canceled()) {
        // What failed is in the report; only notes that are still under the old password are
        // left for a later run, since every log-on needs them.
        RekeyingJournal left;
        if (notesLeft) {
            left.notesPath = job.notesPath;
            report.wasCanceled();
        }
        writeJournal(job, left);
    }
    auto& failures = report.failure();
    failures.insert(failures.end(), notSealed.begin(), notSealed.end());
    failures.insert(failures.end(), notOpened.begin(), notOpened.end());
    return report;
}

std::optional<MasterPasswordChange::Refusal> MasterPasswordChange::start(Run run) {
    if (const CurrentProcess state = run.mainView.currentState(); state != CurrentProcess::idel) {
        return Refusal{"Could not change password.", asString(state)};
    }
    // A save on its way finishes before the documents move to the new password.
    run.library.flushSaves();
    RekeyingJob prepared = rekeyingJob(run.library.fileManager.library, run.notesPath, run.loggedIn,
                                       run.newCredentials.password(), run.newCredentials.hint());
    prepared.journalPath = rekeyingJournalPath().string();
    // Kept before the keyring changes: from then on a stop would strand the documents.
    writeJournal(prepared, journalOf(prepared));
    if (!run.newCredentials.saveToKeychain()) {
        writeJournal(prepared, RekeyingJournal{});
        return Refusal{"Error", keyringRefusedReason};
    }
    run.mainView.setCurrentState(CurrentProcess::changePassword);
    auto job = std::make_shared<const RekeyingJob>(std::move(prepared));
    auto loan = std::make_shared<NotesLoan>(
        job->notesPath.empty() ? nullptr : run.mainView.notesFileOwner(), job->notesPath,
        job->oldPassword, job->oldHint, job->newPassword, job->newHint);
    auto shared = std::make_shared<Run>(std::move(run));
    auto report = std::make_shared<ProcessReport>();
    setRunning(platform::BackgroundJob::start(
        kJobName, platform::Dispatch::global(platform::QualityOfService::userInitiated),
        [shared, job, loan, report](const platform::CancelToken& token) {
            *report = rekeyDocuments(*job, shared->openForEditing, shared->progress,
                                     shared->progressLabel, loan->callback(), &token);
            loan->handBackAsItIs();
        },
        // Ended, stopped or thrown: the keyring holds the new password from the start, so the
        // logged-in password follows it and the journal names what is left.
        [shared, job, loan, report](const platform::JobEnd& end) {
            loan->handBackHere();
            shared->loggedIn.setPassword(job->newPassword);
            shared->loggedIn.setPassword2(job->newPassword);
            shared->loggedIn.setHint(job->newHint);
            loan->loggedInFollows();
            if (end.failed()) {
                *report = failedRun(end);
            }
            LibraryManager& library = shared->library;
            if (library.tableView != nullptr) {
                library.tableView->reloadData();
            }
            if (library.folderView != nullptr) {
                library.folderView->reloadData();
            }
            library.save();
            shared->mainView.setCurrentState(CurrentProcess::idel);
            if (shared->finished) {
                shared->finished(*report);
            }
        }));
    return std::nullopt;
}

std::optional<MasterPasswordChange::Refusal> MasterPasswordChange::finish(Finish run) {
    if (const CurrentProcess state = run.mainView.currentState(); state != CurrentProcess::idel) {
        return Refusal{"Could not finish the change of your master password.", asString(state)};
    }
    run.mainView.setCurrentState(CurrentProcess::changePassword);
    // The logged-in password is read here, on the main thread, where its writers are.
    auto current = std::make_shared<const std::pair<Secret, std::string>>(run.loggedIn.password(),
                                                                          run.loggedIn.hint());
    const auto pending = readKeptJournal(run.journalPath);
    const bool notesPending = pending && !pending->notesPath.empty();
    auto loan = std::make_shared<NotesLoan>(notesPending ? run.mainView.notesFileOwner() : nullptr,
                                            notesPending ? pending->notesPath : std::string(),
                                            run.previousPassword, current->second, current->first,
                                            current->second);
    auto shared = std::make_shared<Finish>(std::move(run));
    auto report = std::make_shared<std::optional<ProcessReport>>();
    setRunning(platform::BackgroundJob::start(
        kJobName, platform::Dispatch::global(platform::QualityOfService::userInitiated),
        [shared, current, loan, report](const platform::CancelToken& token) {
            RekeyingJournal journal =
                readKeptJournal(shared->journalPath).value_or(RekeyingJournal{});
            const PreviousPassword verdict = checkPreviousPassword(
                journal, shared->previousPassword.view(), current->first.view());
            if (verdict == PreviousPassword::wrong) {
                loan->handBackUntouched();
                return;  // no report: refused
            }
            const RekeyingJob job =
                finishingJob(journal, shared->previousPassword.view(), current->first,
                             current->second, shared->journalPath);
            *report = rekeyDocuments(job, shared->openForEditing, nullptr, nullptr,
                                     loan->callback(), &token);
            loan->handBackAsItIs();
        },
        [shared, loan, report](const platform::JobEnd& end) {
            loan->handBackHere();
            shared->mainView.setCurrentState(CurrentProcess::idel);
            if (end.failed()) {
                *report = failedRun(end);
            }
            if (!report->has_value()) {
                if (shared->refused) {
                    shared->refused();
                }
                return;
            }
            if (shared->finished) {
                shared->finished(**report);
            }
        }));
    return std::nullopt;
}

}  // namespace m2
