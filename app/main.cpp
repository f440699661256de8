// The main application: one per user. A later start hands the paths it was given to the
// running one and ends.
#include <unistd.h>

#include <QApplication>
#include <QSessionManager>
#include <QTimer>
#include <QWindow>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Sealkit/FileOperations.h"
#include "app/library/CatalogueWriter.h"
#include "app/library/LibraryManager.h"
#include "app/services/Settings.h"
#include "app/ui/AppDelegate.h"
#include "app/ui/MainStoryboard.h"
#include "app/ui/NoteClipboard.h"
#include "app/ui/projectViewController.h"
#include "platform/Allocator.h"
#include "platform/AtomicWrite.h"
#include "platform/BackgroundJob.h"
#include "platform/CommandLine.h"
#include "platform/Dispatch.h"
#include "platform/EndSignals.h"
#include "platform/Environment.h"
#include "platform/Paths.h"
#include "platform/ProcessHardening.h"
#include "platform/WorkingFolders.h"
#include "platform/ui/Application.h"
#include "platform/ui/Images.h"
#include "platform/ui/QtAlertPresenter.h"
#include "platform/ui/QtMainQueue.h"
#include "platform/ui/QtOpenPanel.h"
#include "platform/ui/QtRunLoop.h"
#include "platform/ui/SingleInstance.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/WindowController.h"

namespace {

using m2::platform::ui::SingleInstance;

// For the start-up benchmark: the descriptor named by this variable gets one byte once the
// first window is on screen, and the program then quits.
constexpr const char* kReportFirstWindowVariable = "M2_REPORT_FIRST_WINDOW_FD";

class FirstWindowReporter final : public QObject {
  public:
    explicit FirstWindowReporter(int fd) : fd_(fd) {}

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* window = qobject_cast<QWindow*>(watched);
        if (fd_ >= 0 && event->type() == QEvent::Expose && window != nullptr &&
            window->isExposed()) {
            const char byte = '1';
            (void)::write(fd_, &byte, 1);
            ::close(fd_);
            fd_ = -1;
            QTimer::singleShot(0, qApp,
                               [] { m2::platform::ui::Application::instance().terminate(); });
        }
        return QObject::eventFilter(watched, event);
    }

  private:
    int fd_;
};

constexpr const char* kUsage =
    "Usage: morvane2 [OPTION]... [FILE]...\n"
    "Morvane 2 Riravevovavi keeps your files encrypted. Given an encrypted document (a FILE\n"
    "ending in .m2p), it asks for its password and opens it for editing; with the program\n"
    "already running, the files go to it.\n"
    "\n"
    "  -h, --help     show this help and exit\n"
    "      --version  show the version and exit\n";

// Requests to end by signal; a second one cuts the end's waits short.
std::atomic<int> g_endRequests{0};

// Waits for the workers the end asked to stop (a batch finishes its entry, a change of the
// master password its document), then for what they posted back, so none of them outlives
// main or meets its statics being destroyed. The main thread's events go on meanwhile: a
// worker may be waiting on it. Every wait has a bound. A further request to end stops the
// waits for the rest of the work, never the jobs' own (an entry half written would leave its
// plain copy beside the sealed one); false when work may still be running.
bool waitForWorkers(m2::AppDelegate& delegate) {
    const int requestsBefore = g_endRequests.load();
    const auto askedAgain = [requestsBefore] {
        const int requests = g_endRequests.load();
        return requests > requestsBefore || requests >= 2;
    };
    const auto events = [] {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    };
    using Clock = std::chrono::steady_clock;
    constexpr auto kLook = std::chrono::milliseconds(250);
    // Every job's last step hands back what it borrowed and saves.
    const bool jobsEnded = m2::platform::Jobs::waitForAll(std::chrono::seconds(60), events);
    if (!jobsEnded) {
        std::fprintf(stderr, "Ending with %zu background jobs still running\n",
                     m2::platform::Jobs::running());
    }
    bool workersEnded = false;
    const auto started = Clock::now();
    for (auto told = started; !askedAgain() && Clock::now() - started < std::chrono::seconds(60);) {
        if (m2::platform::Dispatch::waitForWorkers(kLook, events)) {
            workersEnded = true;
            break;
        }
        if (Clock::now() - told >= std::chrono::seconds(10)) {
            told = Clock::now();
            std::fprintf(
                stderr, "Waiting for the work in progress to stop (%lld s)\n",
                static_cast<long long>(
                    std::chrono::duration_cast<std::chrono::seconds>(told - started).count()));
        }
    }
    if (!workersEnded) {
        std::fprintf(stderr, "Ending with work still in progress\n");
        return false;
    }
    // What they posted back ends the process in hand (the library saved, the state idle).
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (Clock::now() < deadline && !askedAgain()) {
        events();
        m2::projectViewController* controller = delegate.madeMainController();
        if ((controller == nullptr || controller->currentState() == m2::CurrentProcess::idel) &&
            m2::platform::Dispatch::waitForWorkers(std::chrono::milliseconds(0))) {
            break;
        }
    }
    events();
    return true;
}

}  // namespace

int main(int argc, char** argv) {
#ifdef M2_HARDEN
    // Before anything is read, a secret least of all.
    if (!m2::platform::protectProcessMemory()) {
        std::perror("morvane2: could not protect its memory");
    }
#endif
    // Answered before any window or the running instance is reached.
    const auto commandLine = m2::platform::readCommandLine(
        std::vector<std::string>(argv, argv + argc), {"morvane2", M2_VERSION, kUsage});
    if (const auto status = m2::platform::answerCommandLine(commandLine)) {
        return *status;
    }
    m2::platform::keepAllocatorFromPausing();
    // Before any thread: a file check's lease broken by another program must not end us.
    Morvane::FileOperations::keepLeaseBreaksHarmless();
    QApplication app(argc, argv);
    QApplication::setApplicationName("morvane2");
    QApplication::setApplicationVersion(M2_VERSION);
    QGuiApplication::setDesktopFileName("morvane2");
    QApplication::setWindowIcon(m2::platform::ui::iconNamed("morvane2"));
    // Not Qt's display name: the window system would append that to every title.
    m2::platform::ui::Application::instance().setDisplayName("Morvane 2 Riravevovavi");

    // One instance writes the catalogue; a later start hands its paths over.
    const std::vector<std::string>& paths = commandLine.operands;
    std::unique_ptr<SingleInstance> instance;
    const auto runtime = m2::platform::privateInstanceFolder();
    if (!runtime) {
        std::fprintf(stderr, "%s\n", runtime.message.c_str());
    } else {
        auto claim = SingleInstance::claim(runtime.path, paths);
        switch (claim.role) {
            case SingleInstance::Role::handedOver:
                return 0;
            case SingleInstance::Role::failed:
                std::fprintf(stderr, "%s\n", claim.message.c_str());
                return 1;
            case SingleInstance::Role::unguarded:
            case SingleInstance::Role::primary:
                if (!claim.message.empty()) {
                    std::fprintf(stderr, "%s\n", claim.message.c_str());
                }
                instance = std::move(claim.instance);
                break;
        }
    }

    // Only the one instance gets here: plain copies of the notes file or of a re-keying that a
    // crash left behind are still encrypted elsewhere, so they go.
    (void)m2::platform::removeStaleWorkingFolders();
    (void)m2::platform::removeLeftoverTemporaries(m2::platform::documentsFolder() / "Morvane");
    const auto mainQueue = m2::platform::ui::QtMainQueue::install();
    const auto runLoop = m2::platform::ui::QtRunLoop::install();
    const auto timers = m2::platform::ui::QtTimerScheduler::install();
    const auto alerts = m2::platform::ui::QtAlertPresenter::install();
    (void)m2::platform::setOpenPanel(std::make_shared<m2::platform::ui::QtOpenPanel>());

    std::unique_ptr<FirstWindowReporter> reporter;
    if (auto fd = m2::platform::environmentValue(kReportFirstWindowVariable)) {
        reporter = std::make_unique<FirstWindowReporter>(std::atoi(fd->c_str()));
        app.installEventFilter(reporter.get());
    }

    auto& storyboard = m2::platform::ui::Storyboard::main();
    m2::registerMainStoryboard(storyboard);
    m2::AppDelegate delegate;
    delegate.applicationWillFinishLaunching();

    auto& application = m2::platform::ui::Application::instance();
    auto initial = storyboard.instantiateInitialController();
    if (auto* window = dynamic_cast<m2::platform::ui::WindowController*>(initial.get())) {
        initial.release();
        application.adopt(std::unique_ptr<m2::platform::ui::WindowController>(window))
            ->showWindow();
    } else if (m2::Settings::instance().DatabaseSetup()) {
        std::fprintf(stderr, "Morvane 2 Riravevovavi has no login window in this build.\n");
        return 1;
    }

    m2::guardNoteClipboard(app);
    // The session manager tells no cancelled log-out: a program still running a while after
    // the request was not ended, and offers to go on with what the request stopped.
    QObject::connect(
        &app, &QGuiApplication::commitDataRequest, &app, [&delegate](QSessionManager&) {
            if (delegate.applicationWillEndSession()) {
                QTimer::singleShot(std::chrono::seconds(20), &delegate,
                                   [&delegate] { delegate.applicationSessionContinues(); });
            }
        });
    QTimer::singleShot(0, &app, [&] {
        delegate.applicationDidFinishLaunching();
        delegate.openFiles(paths);
        if (instance != nullptr) {
            instance->setHandler([&delegate](const std::vector<std::string>& handed) {
                delegate.openHandedOverFiles(handed);
            });
        }
        // Once the first window is on its way, the catalogue is read while the password is
        // typed; the main window waits for it.
        m2::LibraryManager::preload(
            m2::platform::Dispatch::global(m2::platform::QualityOfService::userInitiated));
    });

    // The session's end (or a terminal) asks by signal: the program ends as after Quit.
    const auto endSignals = m2::platform::EndSignals::install([&delegate] {
        if (g_endRequests.fetch_add(1) == 0) {
            (void)delegate.applicationWillEndSession();
            QCoreApplication::exit(0);
        }
    });

    const int status = QApplication::exec();
    (void)delegate.applicationWillEndSession();
    const bool workersEnded = waitForWorkers(delegate);
    // What the library's writers still hold is written, or the user says to end without it.
    (void)m2::CatalogueWriter::writeAllOrAsk();
    if (!workersEnded) {
        // Work that would not stop must not meet the program's statics being destroyed;
        // what keeps data is written by now.
        std::fflush(nullptr);
        std::_Exit(status);
    }
    // A catalogue still being read (the login window closed at once) ends before the
    // program's statics go.
    (void)m2::LibraryManager::instance();
    return status;
}
