/*
 * Keeps one process-wide object that tracks shown windows, owns window controllers adopted from
 * segues and decides when the program quits. windowShown and windowActivated move a window to the
 * end of windows_, so mainWindow reads from the end to find the most recent visible, unminimized
 * window that can be main. windowHidden drops an adopted controller and schedules one check on the
 * next event-loop turn. When that check finds no visible window and the installed rule agrees,
 * terminate runs the handler or ends the event loop with 0.
 */
#include "platform/ui/Application.h"

#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <algorithm>

#include "platform/ModalSession.h"
#include "platform/ui/AccessibleRoles.h"
#include "platform/ui/KitWindows.h"
#include "platform/ui/SecretAccessibility.h"
#include "platform/ui/WindowController.h"

namespace m2::platform::ui {

Application::Application() {
    // Our own rule decides when the program quits, not Qt's.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    keepSecretTextsFromAssistiveTechnology();
    hearRadioButtonsAsRadioButtons();
}

Application& Application::instance() {
    // Never deleted, so the object outlives anything destroyed while the process exits.
    static Application* application = new Application;  // lives as long as the process
    return *application;
}

QWidget* Application::mainWindow() const {
    // From the end: the window shown or activated last comes first.
    for (auto entry = windows_.rbegin(); entry != windows_.rend(); ++entry) {
        QWidget* window = entry->window;
        if (window != nullptr && entry->canBeMain && window->isVisible() &&
            !window->isMinimized()) {
            return window;
        }
    }
    return nullptr;
}

WindowController* Application::mainWindowController() const {
    auto* window = dynamic_cast<KitWindow*>(mainWindow());
    return window != nullptr ? window->controller() : nullptr;
}

ViewController* Application::mainWindowContentViewController() const {
    WindowController* controller = mainWindowController();
    return controller != nullptr ? controller->contentViewController() : nullptr;
}

void Application::terminate() {
    // An installed handler takes the place of ending the event loop.
    if (terminate_) {
        terminate_();
        return;
    }
    QCoreApplication::exit(0);
}

std::function<void()> Application::setTerminateHandler(std::function<void()> handler) {
    // Hands back the previous handler, so a caller can put it back.
    return std::exchange(terminate_, std::move(handler));
}

void Application::setTerminatesAfterLastWindowClosed(std::function<bool()> rule) {
    terminatesAfterLastWindow_ = std::move(rule);
}

int Application::modalSessionsInProgress() const {
    return platform::modalSessionsInProgress();
}

WindowController* Application::adopt(std::unique_ptr<WindowController> controller) {
    adopted_.push_back(std::move(controller));
    return adopted_.back().get();
}

std::vector<QWidget*> Application::visibleWindows() const {
    std::vector<QWidget*> visible;
    for (const auto& entry : windows_) {
        if (entry.window != nullptr && entry.window->isVisible()) {
            visible.push_back(entry.window);
        }
    }
    return visible;
}

void Application::reset() {
    terminate_ = {};
    terminatesAfterLastWindow_ = {};
    mainMenu_ = nullptr;
    // Their windows report hiding while they go: the list must not change under them.
    auto adopted = std::move(adopted_);
    adopted_.clear();
    adopted.clear();
}

void Application::windowShown(QWidget* window, bool canBeMain) {
    const auto found = std::find_if(windows_.begin(), windows_.end(),
                                    [window](const Entry& entry) { return entry.key == window; });
    if (found != windows_.end()) {
        windows_.erase(found);
    }
    // Showing a known window again moves it to the end with the canBeMain it is shown with now.
    windows_.push_back({window, window, canBeMain});
}

void Application::windowActivated(QWidget* window) {
    const auto found = std::find_if(windows_.begin(), windows_.end(),
                                    [window](const Entry& entry) { return entry.key == window; });
    if (found == windows_.end()) {
        return;
    }
    Entry entry = *found;
    windows_.erase(found);
    windows_.push_back(entry);
}

void Application::windowHidden(QWidget* window) {
    // A window shown by a segue had no other owner: its controller goes with it.
    const auto adopted =
        std::find_if(adopted_.begin(), adopted_.end(), [window](const auto& controller) {
            return controller->isWindowLoaded() && controller->hostWindow() == window;
        });
    if (adopted != adopted_.end()) {
        // Released and deleted on the next event-loop turn, so the controller outlives the hide
        // that is still running.
        adopted->release()->deleteLater();
        adopted_.erase(adopted);
    }
    // Several windows hidden in one turn lead to a single check.
    if (checkPending_) {
        return;
    }
    checkPending_ = true;
    QTimer::singleShot(0, this, [this] { checkLastWindowClosed(); });
}

void Application::windowDestroyed(QWidget* window) {
    std::erase_if(windows_, [window](const Entry& entry) { return entry.key == window; });
}

void Application::checkLastWindowClosed() {
    checkPending_ = false;
    // Without a rule the program never quits because its last window closed.
    if (!terminatesAfterLastWindow_ || !visibleWindows().empty()) {
        return;
    }
    if (terminatesAfterLastWindow_()) {
        terminate();
    }
}

}  // namespace m2::platform::ui
