/*
 * Runs one editing session for one document. viewDidLoad parses the arguments and either refuses
 * or calls decryptAndOpenFile, which offers edits earlier runs left, opens an EditingSession,
 * starts a checkpoint watch and hands the plain copy to the user's application, waiting for it on
 * a worker. Saves seen through inotify are sealed into the checkpoint on a background worker when
 * CheckpointSchedule says so, and each result returns to the main thread through checkpointDone.
 * The application's end, the user's answer and the close control all lead to reencryptAndQuit or
 * to a forced close. The flags reencrypting_, finished_, sealBackAfterCheckpoint_ and
 * awaitingConfirmation_ keep these paths from running twice.
 */
#include "M2 Launcher/OpenFileViewController.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAction>
#include <QCheckBox>
#include <QKeySequence>
#include <QLabel>
#include <QProgressBar>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <system_error>

#include "M2 Launcher/LauncherArguments.h"
#include "M2 Launcher/OpenFiles/CheckpointSchedule.h"
#include "M2 Launcher/OpenFiles/Checkpoints.h"
#include "M2 Launcher/OpenFiles/LeftEdits.h"
#include "M2 Launcher/OpenFiles/OpenFileManager.h"
#include "M2 Launcher/OpenFiles/Recovery.h"
#include "Sealkit/SealkitFacade.h"
#include "app/services/Alerts.h"
#include "app/services/SecurityManagerExtensions.h"
#include "app/services/Settings.h"
#include "platform/AtomicWrite.h"
#include "platform/Dispatch.h"
#include "platform/Launcher.h"
#include "platform/Paths.h"
#include "platform/WorkingFolders.h"
#include "platform/ui/Application.h"
#include "platform/ui/KitWindows.h"
#include "ui_OpenFileViewController.h"

namespace fs = std::filesystem;

namespace m2 {
namespace {

constexpr const char* kTitle = "Morvane 2 Riravevovavi";

// symlink_status reports a link itself, even a dangling one, as present. An error leaves the
// status "not found", so the answer is then false.
bool exists(const std::string& path) {
    std::error_code error;
    return fs::exists(fs::symlink_status(path, error));
}

// The password comes on standard input only through the main program's pipe, never from a
// terminal or a file someone left there.
std::optional<Morvane::Security::Secret> passwordFromPipe() {
    struct stat info {};
    // A failed fstat or a stdin that is not a FIFO answers nullopt, and the parser then tries the
    // three-piece form.
    if (::fstat(STDIN_FILENO, &info) != 0 || !S_ISFIFO(info.st_mode)) {
        return std::nullopt;
    }
    return platform::readLauncherPassword(STDIN_FILENO);
}

using SteadyClock = std::chrono::steady_clock;

}  // namespace

// The watch on the working copy and the state of its sealing; main thread only.
struct OpenFileViewController::Checkpointing {
    // Non-blocking inotify descriptor watching the copy's folder; notifier wakes the main loop
    // when it is readable.
    platform::UniqueFd inotify;
    std::unique_ptr<QSocketNotifier> notifier;
    // Single-shot timer set to the schedule's next due time.
    QTimer timer;
    // Normalised path of the plain copy; its filename is matched against inotify event names.
    fs::path copy;
    fs::path checkpoint;
    CheckpointSchedule schedule;
};

// The wait for the editing application, shared with the worker that blocks in it. Only
// `running` is touched off the main thread.
struct OpenFileViewController::Wait {
    explicit Wait(OpenFileViewController* owner) : controller(owner) {}
    // Becomes null once the controller is destroyed, so the posted completion is dropped.
    QPointer<OpenFileViewController> controller;  // main thread only
    // Cleared when the worker's result reaches the main thread; read by isWaiting.
    std::atomic<bool> running{true};
};

OpenFileViewController::OpenFileViewController(std::vector<std::string> arguments)
    : arguments_(std::move(arguments)) {}

OpenFileViewController::~OpenFileViewController() = default;

void OpenFileViewController::loadView() {
    auto* view = new QWidget;
    ui_ = std::make_unique<Ui::OpenFileViewController>();
    ui_->setupUi(view);
    progressLabel = ui_->progressLabel;
    progressControl = ui_->progressControl;
    fileOpenCheck = ui_->fileOpenCheck;
    filenameLabel = ui_->filenameLabel;
    setView(view);
}

// True from openFile until the application's end has been posted back. runLauncher uses it to
// leave through _exit while a worker is still blocked.
bool OpenFileViewController::isWaiting() const {
    return wait_ && wait_->running.load();
}

void OpenFileViewController::viewDidLoad() {
    // A busy bar (no maximum) spins until a document is handled.
    progressControl->setRange(0, 0);
    fileOpenCheck->setVisible(false);
    // It shows a state, so it reads as ticked (not greyed out) but takes no clicks.
    fileOpenCheck->setAttribute(Qt::WA_TransparentForMouseEvents);
    // passwordFromPipe is consulted only for a first entry of the ",-,hint" form.
    const auto requests = parseLauncherArguments(arguments_, passwordFromPipe);
    if (requests.size() > 1) {
        // One launcher edits one document; the first one's run goes on whatever follows.
        std::fprintf(stderr,
                     "Only the first document on the command line is opened; %zu more "
                     "ignored\n",
                     requests.size() - 1);
    }
    if (requests.empty()) {
        return;
    }
    // Only the first result is acted on: a refused password, a request to open, or an unusable
    // entry.
    if (const LauncherArgument& request = requests.front();
        request && request->passwordInArgument) {
        anErrorOccuredDuringStart = true;
        refusePasswordInArgument();
    } else if (request) {
        // decryptAndOpenFile answers true on failure, so viewDidAppear ends the launcher.
        anErrorOccuredDuringStart =
            decryptAndOpenFile(request->file, request->password.view(), request->hint);
    } else {
        anErrorOccuredDuringStart = true;
        std::printf("Invalid command line arguments\n");
        std::fflush(stdout);
    }
}

void OpenFileViewController::viewDidAppear() {
    if (QWidget* shown = window(); shown != nullptr) {
        shown->setWindowTitle(kTitle);
    }
    // Every start failure ends here. terminate is posted, so the window shows its final state
    // before the program ends.
    if (anErrorOccuredDuringStart) {
        terminate();
    }
}

bool OpenFileViewController::checkIfFileAlreadyOpen(const std::string& file) {
    if (!OpenFileManager::instance().isOpenForEditing(file)) {
        return false;
    }
    refuseAlreadyOpen();
    return true;
}

void OpenFileViewController::refuseAlreadyOpen() {
    if (QWidget* shown = window(); shown != nullptr) {
        shown->hide();
    }
    warningAlert("File is already open for editing",
                 "Please close the App the has the file open and try again");
    terminate();
}

bool OpenFileViewController::decryptAndOpenFile(const std::string& file, std::string_view password,
                                                const std::string& hint) {
    // The busy bar gives way to the ticked file line once a document is handled.
    fileOpenCheck->setChecked(true);
    progressControl->setVisible(false);
    filenameLabel->setText(QString::fromStdString("Open file: " + file));
    fileOpenCheck->setVisible(true);
    progressLabel->setVisible(false);

    // What launchers that never finished left is offered first: a sealed temporary beside a
    // document may hold its edits. Then what killed runs of ours left beside the document, the
    // list and the checkpoints goes.
    const RecoveryKey key{file, Morvane::Security::Secret(password),
                          readStoredHint(file).value_or(hint)};
    // The recovery key takes the hint stored for this document when there is one, otherwise the
    // command line's hint.
    recoverLeftEdits(OpenFileManager::instance(), static_cast<SessionQuestions&>(*this), runStart_,
                     &key);
    (void)platform::removeLeftoverTemporaries(fs::path(file).parent_path());
    (void)platform::removeLeftoverTemporaries(platform::documentsFolder() / "Morvane");
    (void)platform::removeLeftoverTemporaries(checkpointFolderLocation());
    using Outcome = EditingSession::Opening::Outcome;
    // Each outcome but opened alerts and answers true, so the launcher ends with nothing left
    // open.
    EditingSession::Opening opening =
        EditingSession::open(file, password, hint, OpenFileManager::instance(),
                             static_cast<SessionQuestions&>(*this), clock_);
    switch (opening.outcome) {
        case Outcome::opened:
            break;
        case Outcome::unreadable:
        case Outcome::noFolder:
            warningAlert(asString(securityResult::CouldNotCopyToTempLocation), opening.reason);
            return true;
        case Outcome::alreadyOpen:
            refuseAlreadyOpen();
            return true;
        case Outcome::notRecorded:
            refuseUnrecorded(opening.reason);
            return true;
        case Outcome::notDecrypted:
            warningAlert(asString(opening.result), opening.reason);
            return true;
    }
    // The session owns the opened document. The item's plain path and checkpoint drive the watch
    // and the wait.
    session_ = std::move(opening.session);
    const OpenFileItem& item = session_->item();
    // The watch is set before the application is launched, so a save right after opening is seen.
    startCheckpoints(item);
    openFile(item);
    if (opening.onDisk) {
        warningAlert(
            "The plain copy of " + fs::path(file).filename().string() + " is on the disk",
            "The document is too large for the memory folder, so while it is open its plain copy "
            "is kept at " +
                readablePath(item.plainPath) +
                ", a folder only you can open. It is overwritten and removed when you finish "
                "editing, and each save is kept encrypted meanwhile.");
    }
    return false;
}

void OpenFileViewController::startCheckpoints(const OpenFileItem& item) {
    // An item without a checkpoint path gets no watch, and checkpointing_ stays null.
    if (item.checkpoint.empty()) {
        return;
    }
    auto watch = std::make_unique<Checkpointing>();
    watch->copy = fs::path(item.plainPath).lexically_normal();
    watch->checkpoint = item.checkpoint;
    // IN_NONBLOCK lets takeSaves drain the queue until read fails instead of blocking the main
    // thread.
    watch->inotify = platform::UniqueFd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    // A save is a close after writing, or a rename into place.
    if (!watch->inotify ||
        ::inotify_add_watch(watch->inotify.get(), watch->copy.parent_path().c_str(),
                            IN_CLOSE_WRITE | IN_MOVED_TO) < 0) {
        std::printf("Could not watch %s: saves are not kept encrypted while it is open\n",
                    watch->copy.c_str());
        // On failure no watch is kept; checkpointing_ stays null and editing goes on without
        // checkpoints.
        return;
    }
    watch->timer.setSingleShot(true);
    QObject::connect(&watch->timer, &QTimer::timeout, this, [this] {
        // When the schedule declines to start a seal now, the timer is set again to its next due
        // time.
        if (checkpointing_->schedule.start(SteadyClock::now())) {
            sealCheckpoint();
        } else {
            armCheckpointTimer();
        }
    });
    watch->notifier =
        std::make_unique<QSocketNotifier>(watch->inotify.get(), QSocketNotifier::Read);
    QObject::connect(watch->notifier.get(), &QSocketNotifier::activated, this, [this] {
        // Only events naming the copy count as saves; other files in the folder are drained and
        // ignored.
        if (takeSaves()) {
            checkpointing_->schedule.saved(SteadyClock::now());
            armCheckpointTimer();
        }
    });
    // Assigned last, so a failed setup leaves no half-built watch.
    checkpointing_ = std::move(watch);
}

bool OpenFileViewController::takeSaves() {
    if (!checkpointing_ || !checkpointing_->inotify) {
        return false;
    }
    // alignas makes the cast to inotify_event below aligned; one read may return several records.
    alignas(inotify_event) std::array<char, 4096> buffer{};
    const std::string name = checkpointing_->copy.filename().string();
    bool saved = false;
    for (;;) {
        const ssize_t n = ::read(checkpointing_->inotify.get(), buffer.data(), buffer.size());
        // Zero, or -1 once the non-blocking queue is empty, ends the drain.
        if (n <= 0) {
            break;
        }
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer.data() + at);
            // event->len counts the NUL-padded name, so the comparison stops at the name's NUL. An
            // editor writing "doc.txt~" then renaming it onto "doc.txt" counts only through the
            // rename's event.
            saved = saved || (event->len > 0 && name == event->name);
            // Each record is the fixed header followed by len name bytes.
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    return saved;
}

void OpenFileViewController::armCheckpointTimer() {
    Checkpointing& watch = *checkpointing_;
    // No due time, a finished run or a seal-back in progress stops the timer instead.
    if (const auto due = watch.schedule.due(); due && !finished_ && !reencrypting_) {
        const auto wait =
            std::chrono::duration_cast<std::chrono::milliseconds>(*due - SteadyClock::now());
        // An overdue time clamps to 0 ms, so the timer fires on the next loop turn.
        watch.timer.start(std::max<std::chrono::milliseconds::rep>(wait.count(), 0));
    } else {
        watch.timer.stop();
    }
}

void OpenFileViewController::sealCheckpoint() {
    const Checkpointing& watch = *checkpointing_;
    const Settings& settings = Settings::instance();
    // Every value the seal needs is copied into the lambda, so the worker reads no controller
    // member.
    platform::Dispatch::global(platform::QualityOfService::background)
        .async([controller = QPointer<OpenFileViewController>(this), copy = watch.copy,
                checkpoint = watch.checkpoint, password = session_->password(),
                hint = session_->hint(), names = settings.EncryptFilenames(),
                hide = settings.HideFileExtensions()] {
            const CheckpointResult sealed =
                m2::sealCheckpoint(copy, checkpoint, password.view(), hint, names, hide);
            // The result is posted to the main thread; the QPointer drops it if the controller is
            // gone.
            platform::Dispatch::main().async([controller, sealed] {
                if (controller) {
                    controller->checkpointDone(sealed);
                }
            });
        });
}

void OpenFileViewController::checkpointDone(const CheckpointResult& sealed) {
    Checkpointing& watch = *checkpointing_;
    // The saved state is recorded only after a successful seal.
    if (sealed.ok && currentOpenFileItem) {
        // What the checkpoint holds, so a copy a kill leaves is known to hold nothing more.
        currentOpenFileItem->saved = sealed.saved;
        if (session_) {
            session_->checkpointKept(sealed.saved);
        }
    }
    // A missing copy is passed to the schedule, and its failure is not printed.
    const bool copyGone = !exists(watch.copy.string());
    // The schedule decides whether this result is worth an alert.
    const bool tell = watch.schedule.done(sealed.ok, sealed.inUse, copyGone, SteadyClock::now());
    if (!sealed.ok && !copyGone) {
        std::printf("Could not keep the last save encrypted: %s\n", sealed.reason.c_str());
        std::fflush(stdout);
    }
    if (tell) {
        const std::string why =
            sealed.inUse ? currentName() +
                               " kept changing while it was read, so your last save cannot be "
                               "encrypted yet. It is tried again every few seconds. "
                         : reasonAsSentence(sealed.reason);
        warningAlert("Your last save could not be kept encrypted",
                     why +
                         "Until it can, a crash or a power cut while the document is open "
                         "loses the edits saved since it was opened.");
    }
    // A seal-back deferred by reencryptAndQuit resumes here, whether the checkpoint succeeded or
    // not.
    if (sealBackAfterCheckpoint_) {
        sealBackAfterCheckpoint_ = false;
        reencryptAndQuit();
        return;
    }
    armCheckpointTimer();
}

void OpenFileViewController::stopCheckpoints() {
    if (!checkpointing_) {
        return;
    }
    // The schedule is stopped first, so stopped() holds. The notifier is released before its
    // descriptor is closed.
    checkpointing_->schedule.stop();
    checkpointing_->timer.stop();
    checkpointing_->notifier.reset();
    checkpointing_->inotify.reset();
}

void OpenFileViewController::refusePasswordInArgument() {
    const std::string why =
        "Nothing was opened: a password on the command line can be read by every user of this "
        "computer while the launcher runs. Give the document as \"<path>,-,hint\" and write the "
        "password to the launcher's standard input through a pipe, as Morvane 2 Riravevovavi "
        "does.";
    std::printf("%s\n", why.c_str());
    std::fflush(stdout);
    warningAlert("The password on the command line was not used", why);
}

void OpenFileViewController::refuseUnrecorded(const std::string& reason) {
    warningAlert("Could not record the document as open for editing",
                 reason + ". The document was not opened; nothing of it was left decrypted.");
}

void OpenFileViewController::openFile(const OpenFileItem& item) {
    currentOpenFileItem = item;
    currentFileIsOpen = true;
    // A fresh Wait per open. The worker holds a shared_ptr, so the Wait outlives the controller if
    // needed.
    wait_ = std::make_shared<Wait>(this);
    platform::Dispatch::global(platform::QualityOfService::background)
        .async([wait = wait_, plainPath = item.plainPath] {
            const platform::WaitedApplication waited =
                platform::workspace().openFileAndWait(plainPath);
            platform::Dispatch::main().async([wait, waited] {
                // running is cleared before applicationEnded runs, so isWaiting is already false
                // inside it.
                wait->running = false;
                if (wait->controller) {
                    wait->controller->applicationEnded(waited);
                }
            });
        });
}

void OpenFileViewController::applicationEnded(const platform::WaitedApplication& waited) {
    using Outcome = platform::WaitedApplication::Outcome;
    // After a forced close or during a seal-back, the late end is ignored.
    if (finished_ || reencrypting_) {
        return;  // closed by force meanwhile: nothing is sealed
    }
    switch (waited.outcome) {
        case Outcome::NoApplication:
        case Outcome::LaunchFailed:
            warningAlert("No application could open " + currentName(), waited.message);
            reencryptAndQuit();
            return;
        // With no process to wait for, the user is asked instead.
        case Outcome::NoProcess:
            break;
        case Outcome::Ended:
            // Exit 0 after 1.2 s is under kHandOffTime, so the user is asked. Exit 0 after 10 s,
            // or any nonzero exit, seals back at once.
            if (waited.exitCode != 0 || waited.runTime >= kHandOffTime) {
                reencryptAndQuit();
                return;
            }
            break;
    }
    // Its end says nothing about the editing: the file may be open in a window that was
    // already there.
    awaitingConfirmation_ = true;
    askWhetherEditingIsOver();
}

void OpenFileViewController::askWhetherEditingIsOver() {
    if (yesNoAlert("Have you finished editing " + currentName() + "?",
                   "Save your changes and close the file in its application, then choose Yes: "
                   "Morvane 2 will encrypt it again. Choose No to keep editing.")) {
        reencryptAndQuit();
    }
}

void OpenFileViewController::reencryptAndQuit() {
    // Nothing is open, or the copy is already being sealed or finished: a second call does
    // nothing.
    if (!currentOpenFileItem || reencrypting_ || finished_) {
        return;
    }
    // A save not yet kept is sealed first, so a cut in the seal-back that follows loses
    // nothing; and a worker that seals reads the copy the seal-back takes away.
    if (checkpointing_ && !checkpointing_->schedule.stopped()) {
        CheckpointSchedule& schedule = checkpointing_->schedule;
        // Pending events are drained first, so a save made just before this call still counts.
        if (takeSaves()) {
            schedule.saved(SteadyClock::now());
        }
        // While a checkpoint is due or running, the seal-back is deferred. startNow begins one if
        // none runs, and checkpointDone calls back here.
        if (schedule.busy()) {
            sealBackAfterCheckpoint_ = true;
            checkpointing_->timer.stop();
            if (schedule.startNow()) {
                sealCheckpoint();
            }
            return;
        }
    }
    // Stopping the watch first keeps any new checkpoint from reading the copy the seal-back takes
    // away.
    stopCheckpoints();
    reencrypting_ = true;
    progressLabel->setText("Encrypting the document again…");
    progressLabel->setVisible(true);
    // sealBack runs on the main thread and blocks the loop, so the label is painted now.
    progressLabel->repaint();
    if (session_) {
        (void)session_->sealBack();
    }
    currentFileIsOpen = false;
    reencrypting_ = false;
    // finished_ lets shouldWeallowClose answer true and makes late callbacks return early.
    finished_ = true;
    terminate();
}

void OpenFileViewController::tell(const std::string& message, const std::string& details) {
    warningAlert(message, details);
}

bool OpenFileViewController::ask(const std::string& message, const std::string& details) {
    return yesNoAlert(message, details);
}

void OpenFileViewController::reveal(const std::string& path) {
    (void)platform::workspace().revealFile(path);
}

bool OpenFileViewController::shouldWeallowClose() {
    // While sealing, or while waiting to seal after a checkpoint, closing is refused.
    if (reencrypting_ || sealBackAfterCheckpoint_) {
        return false;
    }
    if (finished_) {
        return true;
    }
    // No open document and not finished: the window stays.
    if (!currentFileIsOpen || !currentOpenFileItem) {
        return false;
    }
    if (awaitingConfirmation_) {
        askWhetherEditingIsOver();  // Yes seals and ends the launcher itself
        return false;
    }
    const OpenFileItem item = *currentOpenFileItem;
    const std::string name = currentName();
    // False means the copy's name is no longer there.
    if (!OpenFileManager::instance().checkIfFileAlreadyOpen(item.plainPath)) {
        // The copy's name is gone (saved under another name, say): whatever the folder holds
        // may be the edits, so nothing is removed and the next launcher tells of it.
        currentFileIsOpen = false;
        finished_ = true;
        terminate();
        return true;
    }
    if (!yesNoAlert("The App that opened " + name + " is still running.",
                    "To preserve any changes made to your file please Quit the App the opened "
                    "your file (typically Ctrl+Q).\n\nAre you sure you would like to quit "
                    "Morvane 2 Riravevovavi? all changes will be lost.")) {
        return false;
    }
    // Closing this way seals nothing: the document keeps its state from before the edit, and
    // the saves kept meanwhile go with the copy.
    stopCheckpoints();
    // A checkpoint a worker is still writing is kept; otherwise it is removed along with the
    // unsealed edits.
    if (!(checkpointing_ && checkpointing_->schedule.sealing())) {
        removeCheckpoint(item.checkpoint);
    }
    // When the copy cannot be removed, the user is told and its folder is shown.
    if (!OpenFileManager::instance().forceClose(item)) {
        warningAlert("Morvane 2 could not remove temporary file " + name +
                         " because it is locked or currently in use by another App",
                     "To make sure your data is not compromised, please Shred the temporary "
                     "file after use.");
        (void)platform::workspace().revealFile(readablePath(item.plainPath));
    }
    currentFileIsOpen = false;
    finished_ = true;
    terminate();
    return true;
}

void OpenFileViewController::OnClose() {
    // Without an open item, closing needs no check.
    if (currentOpenFileItem && !shouldWeallowClose()) {
        return;
    }
    terminate();
}

std::string OpenFileViewController::currentName() const {
    return currentOpenFileItem ? fs::path(currentOpenFileItem->plainPath).filename().string()
                               : std::string();
}

// Posted, so a refusal made before the event loop runs still ends the program, and the
// caller's code finishes first.
void OpenFileViewController::terminate() {
    // Posted to the main queue, so it runs after the current handler returns.
    platform::Dispatch::main().async([] { platform::ui::Application::instance().terminate(); });
}

OpenFileWindowController::OpenFileWindowController(std::vector<std::string> arguments) {
    // The window controller owns the view controller.
    setContentViewController(std::make_unique<OpenFileViewController>(std::move(arguments)));
}

OpenFileViewController& OpenFileWindowController::openFileViewController() const {
    // The cast holds because the constructor installs this type as the content.
    return *static_cast<OpenFileViewController*>(contentViewController());
}

// Titled and closable only, set before the window is first shown: changing the flags of a
// shown window hides it, which would end the launcher as its last window.
void OpenFileWindowController::windowDidLoad() {
    platform::ui::applyTitledClosableStyle(*window());
    window()->setWindowTitle(kTitle);
    // Quitting is the close action: it ends an idle launcher, and asks first while a
    // document is open.
    auto* quit = new QAction(window());
    // The Quit shortcut takes the same path as the close control, with the same checks.
    quit->setShortcut(QKeySequence::Quit);
    QObject::connect(quit, &QAction::triggered, this,
                     [this] { openFileViewController().OnClose(); });
    window()->addAction(quit);
}

bool OpenFileWindowController::windowShouldClose() {
    // The close button follows the same close rule as OnClose.
    return openFileViewController().windowShouldClose();
}

}  // namespace m2
