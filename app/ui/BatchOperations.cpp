// The main controller's batches: encrypt, decrypt and shred the selected entries, with the
// password sheets and the report.
//
// Every batch is admitted, and its entries copied, on the main thread; the state is set
// before the worker is dispatched and set back in the batch's last main-queue step, so a
// second batch can never be admitted over the same files. The worker reads only its copy.
#include <QLabel>
#include <QLineEdit>
#include <QTreeView>
#include <algorithm>
#include <unordered_set>

#include "M2 Launcher/OpenFiles/OpenFileManager.h"
#include "Sealkit/SealkitFacade.h"
#include "app/library/PasswordRekeying.h"
#include "app/library/SecurityManager.h"
#include "app/services/Alerts.h"
#include "app/services/PasswordCredentials.h"
#include "app/services/SecurityManagerExtensions.h"
#include "app/services/Settings.h"
#include "app/ui/DecryptionPasswordViewController.h"
#include "app/ui/DropTableView.h"
#include "app/ui/PasswordController.h"
#include "app/ui/ReportControllerView.h"
#include "app/ui/projectViewController.h"
#include "platform/BackgroundJob.h"
#include "platform/DesktopTraces.h"
#include "platform/Dispatch.h"
#include "platform/ui/QtProgress.h"
#include "platform/ui/QtTableView.h"

namespace m2 {
namespace {

constexpr const char* openForEditing = "File is open for editing";

std::string wordFor(CurrentProcess process) {
    return process == CurrentProcess::encrypting ? "encrypt" : "decrypt";
}

// Splits off the entries open in the launcher: their failures, and the entries to process.
std::vector<Result> takeOpenDocuments(std::vector<SecurityManager::BatchEntry>& entries) {
    std::vector<Result> skipped;
    std::vector<std::string> paths;
    paths.reserve(entries.size());
    for (const auto& entry : entries) {
        paths.push_back(entry.filePath + "/" + entry.fileName);
    }
    // Read now, once for the whole batch: the launcher may have opened one meanwhile.
    const std::vector<bool> open = OpenFileManager().areOpenForEditing(paths);
    std::vector<SecurityManager::BatchEntry> kept;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (open[i]) {
            skipped.emplace_back(false, openForEditing, paths[i], entries[i].id);
        } else {
            kept.push_back(std::move(entries[i]));
        }
    }
    entries = std::move(kept);
    return skipped;
}

}  // namespace

// The entries of a stopped batch that its report names neither as done nor as failed;
// nothing when every entry was handled.
std::shared_ptr<const projectViewController::BatchRun> projectViewController::leftUndone(
    const BatchRun& run, const ProcessReport& report) {
    std::unordered_set<std::string> handled;
    for (const auto* list : {&report.success(), &report.failure()}) {
        for (const Result& result : *list) {
            handled.insert(result.id);
        }
    }
    auto left = std::make_shared<BatchRun>();
    left->process = run.process;
    left->password = run.password;
    left->hint = run.hint;
    for (const FileItemPtr& item : run.items) {
        if (item && handled.count(item->id) == 0) {
            left->items.push_back(item);
        }
    }
    return left->items.empty() ? nullptr : left;
}

bool projectViewController::canProcessSelectedFiles(const std::string& word) {
    if (currentState_ != CurrentProcess::idel) {
        warningAlert("Could not " + word + " files.", asString(currentState_));
        return false;
    }
    if (table_ == nullptr || table_->selectedRowRanges().empty()) {
        warningAlert("No files selected.", "Please select at least one file and try again.");
        return false;
    }
    return true;
}

std::vector<FileItemPtr> projectViewController::selectedEntries() const {
    std::vector<FileItemPtr> entries;
    if (table_ == nullptr) {
        return entries;
    }
    const std::vector<FileItemPtr>& shown = libraryManager.fileManager.shown.shownList();
    // Read as runs of rows: a whole folder selected is one.
    platform::forEachRow(table_->selectedRowRanges(), shown.size(),
                         [&](std::size_t row) { entries.push_back(shown[row]); });
    return entries;
}

void projectViewController::encryptSelectedItems() {
    if (!canProcessSelectedFiles("encrypt")) {
        return;
    }
    if (!Settings::instance().SingleSignOn()) {
        performSegueIfDefined("passwordEntrySegue", nullptr);
        return;
    }
    secureSelectedFiles("encrypt", CurrentProcess::encrypting, PasswordCredentials::instance());
}

void projectViewController::decryptSelectedItems() {
    if (!canProcessSelectedFiles("decrypt")) {
        return;
    }
    if (!Settings::instance().SingleSignOn()) {
        performSegueIfDefined("decryptPasswordSegue", nullptr);
        return;
    }
    secureSelectedFiles("decrypt", CurrentProcess::decrypting, PasswordCredentials::instance());
}

void projectViewController::processFilesFromPasswordEntrySegue(
    const PasswordCredentials& credentials, CurrentProcess process) {
    // The sheet was open while an add or a cloud rescan could start, or the selection change.
    const std::string word = wordFor(process);
    if (!canProcessSelectedFiles(word)) {
        return;
    }
    secureSelectedFiles(word, process, credentials);
}

void projectViewController::secureSelectedFiles(const std::string&, CurrentProcess process,
                                                const PasswordCredentials& credentials) {
    auto run = std::make_shared<BatchRun>();
    run->process = process;
    run->items = selectedEntries();
    run->password = credentials.password();
    run->hint = credentials.hint();
    runSecureBatch(std::move(run));
}

void projectViewController::runSecureBatch(std::shared_ptr<const BatchRun> run) {
    const CurrentProcess process = run->process;
    auto entries = SecurityManager::snapshot(run->items);
    setCurrentState(process);
    showProgressWithLevel(
        process == CurrentProcess::encrypting ? "Encrypting files..." : "Decrypting files...",
        static_cast<int>(entries.size()));
    lockView(false);

    // Queued steps share the bar and text: they may land after the window is gone.
    std::shared_ptr<platform::ProgressIndicator> progress = progressIndicator_;
    std::shared_ptr<platform::TextField> label = progressText_;
    auto report = std::make_shared<ProcessReport>();
    report->setCurrentProcess(process);
    batchJob_ = platform::BackgroundJob::start(
        process == CurrentProcess::encrypting ? "Encrypting" : "Decrypting",
        platform::Dispatch::global(platform::QualityOfService::userInitiated),
        [this, run, progress, label, report, entries = std::move(entries),
         hook = batchWorkerWillProcess](const platform::CancelToken& cancel) mutable {
            if (hook) {
                hook(0);
            }
            // An open document is not touched: the launcher would write its copy back.
            const std::vector<Result> skipped = takeOpenDocuments(entries);
            for (std::size_t i = 0; i < skipped.size(); ++i) {
                platform::Dispatch::main().async([progress] { progress->incrementBy(1.0); });
            }
            SecurityManager& runner = SecurityManager::instance();
            *report = run->process == CurrentProcess::encrypting
                          ? runner.encryptFile(entries, libraryManager, run->password.view(),
                                               run->hint, progress, label, &cancel)
                          : runner.decryptFile(entries, libraryManager, run->password.view(),
                                               run->hint, progress, label, &cancel);
            report->failure().insert(report->failure().begin(), skipped.begin(), skipped.end());
            report->setCurrentProcess(run->process);
            report->stopTimer();
        },
        // After the runner's own posts, so every entry update is in before the save.
        [this, run, report](const platform::JobEnd& end) {
            endBatch(*run, report, end, std::nullopt);
        });
}

void projectViewController::endBatch(const BatchRun& run,
                                     const std::shared_ptr<ProcessReport>& report,
                                     const platform::JobEnd& end,
                                     const std::optional<std::vector<FileItemPtr>>& shredded) {
    if (end.failed()) {
        // The entries done before the error are in the library already; the report says the
        // rest stopped, and why.
        report->wasCanceled();
        report->failure().emplace_back(
            false,
            "The batch stopped because of an error" +
                (end.failure.empty() ? std::string() : " (" + end.failure + ")"),
            "", "");
    }
    batchJob_.reset();
    if (sessionEnding_ && report->canceled()) {
        interruptedBatch_ = leftUndone(run, *report);
    }
    processReport = report;
    if (!shredded) {
        // Encrypted entries may leave or join the folder on screen.
        libraryManager.fileManager.shown.showAgainAndReload();
        libraryManager.save();
    } else {
        libraryManager.deleteFiles(*shredded);  // saves the library
    }
    updateStatus();
    stopProgress();
    lockView(true);
    setCurrentState(CurrentProcess::idel);
    performSegueIfDefined("showReportSegue", nullptr);
}

void projectViewController::shredSelectedFiles() {
    if (!canProcessSelectedFiles("Shred")) {
        return;
    }
    if (!yesNoAlert("You are about to destroy files from your computer",
                    "This opperation cannot be undone, are you sure you would like to continue?")) {
        return;
    }
    destroySelectedFiles();
}

void projectViewController::destroySelectedFiles() {
    auto run = std::make_shared<BatchRun>();
    run->process = CurrentProcess::shredding;
    run->items = selectedEntries();
    runShred(std::move(run));
}

void projectViewController::runShred(std::shared_ptr<const BatchRun> run) {
    auto entries = SecurityManager::snapshot(run->items);
    setCurrentState(CurrentProcess::shredding);
    showProgressWithLevel("Shredding files...", static_cast<int>(entries.size()));
    lockView(false);

    auto report = std::make_shared<ProcessReport>();
    report->startTimer();
    report->setCurrentProcess(CurrentProcess::shredding);
    const auto shown = platform::CoalescedProgress::make(
        progressIndicator_, std::make_shared<platform::ui::QtTextField>(progressLabel));
    auto shredded = std::make_shared<std::vector<FileItemPtr>>();
    batchJob_ = platform::BackgroundJob::start(
        "Shredding", platform::Dispatch::global(platform::QualityOfService::userInitiated),
        [report, shown, shredded, entries = std::move(entries),
         hook = batchWorkerWillProcess](const platform::CancelToken& cancel) {
            const platform::CoalescedProgress::FlushOnExit flushAtEnd(shown);
            const auto& extensions = SecurityManagerExtensions::instance();
            OpenFileManager openFiles;
            Shredder shredder;
            for (std::size_t index = 0; index < entries.size(); ++index) {
                if (hook) {
                    hook(index);
                }
                const SecurityManager::BatchEntry& entry = entries[index];
                shown->report(1.0, "Shredding: " + entry.fileName);
                const std::string path = entry.filePath + "/" + entry.fileName;
                if (openFiles.isOpenForEditing(path)) {
                    report->failure().emplace_back(false, openForEditing, path, entry.id);
                } else {
                    const bool wasLocked = extensions.removeReadonlyAttribute(path);
                    if (shredder.shredFile(path)) {
                        platform::removeThumbnailsOf(path);
                        report->success().emplace_back(true, "file shredded", path, entry.id);
                        shredded->push_back(entry.item);
                    } else {
                        // The file is still there: it keeps its lock, and its entry.
                        if (wasLocked) {
                            extensions.addReadonlyAttribute(path);
                        }
                        const std::string told = whyNotShredded(path);
                        const std::string why = told.empty() ? "could not shred file" : told;
                        report->failure().emplace_back(false, why, path, entry.id);
                    }
                }
                if (cancel.cancelled()) {
                    report->wasCanceled();
                    break;
                }
            }
            report->stopTimer();
        },
        [this, run, report, shredded](const platform::JobEnd& end) {
            endBatch(*run, report, end, *shredded);
        });
}

void projectViewController::lockView(bool enabled) {
    // Disabled views take no clicks, drops or keys. Their painting is not held back for the
    // batch (a table that stops painting shows nothing when uncovered); the entry updates
    // reach the table in the batch's last step.
    const std::initializer_list<QWidget*> locked = {tableView, folderView, searchEdit};
    if (!enabled && isViewLoaded()) {
        focusBeforeLock_ = view()->focusWidget();
    }
    for (QWidget* view : locked) {
        if (view != nullptr) {
            view->setEnabled(enabled);
        }
    }
    // Disabling moved the focus on; it comes back to the control the user was in.
    if (enabled && focusBeforeLock_ != nullptr &&
        std::find(locked.begin(), locked.end(), focusBeforeLock_.data()) != locked.end()) {
        focusBeforeLock_->setFocus(Qt::OtherFocusReason);
    }
    if (enabled) {
        focusBeforeLock_ = nullptr;
    }
}

void projectViewController::OnCancelProgress() {
    // Only a running batch takes a cancel: one left over would stop the next batch at once.
    if (currentState_ == CurrentProcess::encrypting ||
        currentState_ == CurrentProcess::decrypting || currentState_ == CurrentProcess::shredding) {
        cancelBatch();
    }
}

void projectViewController::cancelBatch() {
    if (batchJob_) {
        batchJob_->cancel();
    }
}

void projectViewController::preparePasswordEntry(platform::ui::StoryboardSegue& segue) {
    segue.destinationAs<PasswordController>()->delegate = this;
}

void projectViewController::prepareDecryptPassword(platform::ui::StoryboardSegue& segue) {
    segue.destinationAs<DecryptionPasswordViewController>()->delegate = this;
}

void projectViewController::prepareReport(platform::ui::StoryboardSegue& segue) {
    segue.destinationAs<ReportControllerView>()->processReport = processReport;
}

}  // namespace m2

namespace m2 {

void projectViewController::sessionWillEnd() {
    if (currentState_ == CurrentProcess::idel) {
        return;
    }
    sessionEnding_ = true;
    cancelBatch();
}

void projectViewController::sessionContinues() {
    if (!sessionEnding_) {
        return;  // the session's end stopped nothing here
    }
    // What the session's end stopped ends first: its last step runs on this queue.
    if (currentState_ != CurrentProcess::idel || MasterPasswordChange::running()) {
        platform::Dispatch::main().asyncAfter(std::chrono::milliseconds(100),
                                              [self = QPointer<projectViewController>(this)] {
                                                  if (self != nullptr) {
                                                      self->sessionContinues();
                                                  }
                                              });
        return;
    }
    sessionEnding_ = false;
    if (const auto left = std::exchange(interruptedBatch_, nullptr)) {
        const char* doing = left->process == CurrentProcess::encrypting   ? "Encrypting"
                            : left->process == CurrentProcess::decrypting ? "Decrypting"
                                                                          : "Shredding";
        const std::size_t count = left->items.size();
        if (yesNoAlert("Your log-out was cancelled",
                       std::string(doing) + " was stopped for the log-out with " +
                           std::to_string(count) + (count == 1 ? " file" : " files") +
                           " left. Go on with " + (count == 1 ? "it" : "them") + " now?",
                       DefaultAnswer::yes)) {
            if (left->process == CurrentProcess::shredding) {
                runShred(left);
            } else {
                runSecureBatch(left);
            }
        }
    }
    offerUnfinishedPasswordChange();
}

}  // namespace m2
