#include "platform/ui/KitWindows.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "platform/Dispatch.h"
#include "platform/ui/Application.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/WindowController.h"

namespace m2::platform::ui {
namespace {

// Runs the content's appear or disappear hooks around the window's own change.
void changeVisibility(QWidget* window, ViewController* contentController, bool visible,
                      bool canBeMain, const std::function<void(bool)>& change) {
    const QPointer<ViewController> content = contentController;
    if (content) {
        visible ? content->viewWillAppear() : content->viewWillDisappear();
    }
    change(visible);
    if (visible) {
        Application::instance().windowShown(window, canBeMain);
    } else {
        Application::instance().windowHidden(window);
    }
    if (content) {
        visible ? content->viewDidAppear() : content->viewDidDisappear();
    }
}

}  // namespace

void applyTitledClosableStyle(QWidget& window) {
    const Qt::WindowFlags type = window.windowFlags() & Qt::WindowType_Mask;
    window.setWindowFlags(type | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint);
    if (window.layout() != nullptr) {
        window.layout()->setSizeConstraint(QLayout::SetFixedSize);
    } else {
        window.setFixedSize(window.size());
    }
}

QWidget* firstFocusableChild(QWidget& window) {
    for (QWidget* next = window.nextInFocusChain(); next != nullptr && next != &window;
         next = next->nextInFocusChain()) {
        if ((next->focusPolicy() & Qt::TabFocus) != 0 && next->isEnabled() &&
            next->isVisibleTo(&window) && window.isAncestorOf(next) &&
            next->focusProxy() == nullptr) {
            return next;
        }
    }
    return nullptr;
}

PresentationHost::PresentationHost(QWidget* parentWindow, ViewController* controller, bool sheet)
    : QDialog(parentWindow),
      controller_(controller),
      sheet_(sheet),
      returnFocus_(QApplication::focusWidget()) {
    setWindowModality(sheet ? Qt::WindowModal : Qt::ApplicationModal);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
}

ViewController* PresentationHost::controller() const {
    return static_cast<ViewController*>(controller_.data());
}

PresentationHost::~PresentationHost() {
    if (isVisible()) {
        setVisible(false);
    }
    Application::instance().windowDestroyed(this);
}

ViewController* PresentationHost::present(Controller* presenter,
                                          std::unique_ptr<ViewController> controller, bool sheet) {
    M2_ASSERT_MAIN_THREAD();
    if (!controller) {
        return nullptr;
    }
    QWidget* parentWindow = presenter != nullptr ? presenter->hostWindow() : nullptr;
    // A sheet on a sheet hangs on the window under both, not on the lower sheet, so either
    // may be dismissed first while the other's code still runs.
    while (auto* lower = dynamic_cast<PresentationHost*>(parentWindow)) {
        if (!lower->isSheet()) {
            break;
        }
        parentWindow = lower->parentWidget();
    }
    ViewController* shown = controller.release();
    auto* host = new PresentationHost(parentWindow, shown, sheet);
    shown->setParent(host);
    shown->host_ = host;
    shown->presenting_ = presenter;
    shown->dismissed_ = false;
    if (auto* presentingView = dynamic_cast<ViewController*>(presenter)) {
        presentingView->presented_.emplace_back(shown);
    }

    QWidget* view = shown->view();  // viewDidLoad runs here, after the segue's preparation
    if (view->layout() == nullptr) {
        view->setMinimumSize(view->size());
    }
    host->layout()->addWidget(view);
    // A form's default button was marked before the view had a dialog to tell; marked again
    // here, Return in a field presses it rather than the first button of the focus chain.
    for (QPushButton* button : view->findChildren<QPushButton*>()) {
        if (button->isDefault()) {
            button->setDefault(false);
            button->setDefault(true);
        }
    }
    host->setWindowTitle(shown->title().isEmpty() ? Application::instance().displayName()
                                                  : shown->title());
    applyTitledClosableStyle(*host);
    notifyKitObserver(
        {sheet ? KitEvent::Kind::sheetPresented : KitEvent::Kind::modalWindowPresented,
         shown->storyboardIdentifier(), shown});
    if (sheet) {
        host->open();
    } else {
        host->show();
    }
    host->takeFocus();
    return shown;
}

void PresentationHost::takeFocus() {
    if (!isVisible() || dismissed_) {
        return;
    }
    // Under a window manager the new window is not always given the focus (the window under
    // it keeps it while typing goes nowhere): ask for it, not only for the widget's focus.
    raise();
    activateWindow();
    QWidget* focused = focusWidget();
    if (focused == nullptr || !isAncestorOf(focused) || !focused->isVisible()) {
        if (QWidget* first = firstFocusableChild(*this)) {
            first->setFocus(Qt::ActiveWindowFocusReason);
        }
    }
}

void PresentationHost::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Once the window manager has mapped the window, ask again: a request made before may
    // have been refused while the window under it still held the focus.
    QTimer::singleShot(0, this, [this] {
        if (!isActiveWindow()) {
            takeFocus();
        }
    });
}

void PresentationHost::dismiss() {
    if (dismissed_) {
        return;
    }
    dismissed_ = true;
    hide();
    deleteLater();
    // The focus goes back where it was when this came up, when that is still there to take it.
    QWidget* back = returnFocus_;
    if (back != nullptr && back->isVisible() && back->isEnabled() && back->window() != this &&
        !isAncestorOf(back)) {
        back->window()->activateWindow();
        back->setFocus(Qt::OtherFocusReason);
    }
}

void PresentationHost::setVisible(bool visible) {
    if (visible == isVisible()) {
        QDialog::setVisible(visible);
        return;
    }
    changeVisibility(this, controller(), visible, false,
                     [this](bool shown) { QDialog::setVisible(shown); });
}

void PresentationHost::reject() {
    if (controller() != nullptr && !dismissed_) {
        controller()->windowCloseRequested();
    } else {
        QDialog::reject();
    }
}

void PresentationHost::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    if (controller() != nullptr) {
        controller()->viewDidLayout();
    }
}

KitWindow::KitWindow(WindowController* controller) : controller_(controller) {}

WindowController* KitWindow::controller() const {
    return static_cast<WindowController*>(controller_.data());
}

KitWindow::~KitWindow() {
    Application::instance().windowDestroyed(this);
}

void KitWindow::setVisible(bool visible) {
    if (visible == isVisible()) {
        QMainWindow::setVisible(visible);
        return;
    }
    WindowController* owner = controller();
    if (!visible && owner != nullptr) {
        owner->saveFrame();
    }
    changeVisibility(this, owner != nullptr ? owner->contentViewController() : nullptr, visible,
                     true, [this](bool shown) { QMainWindow::setVisible(shown); });
}

void KitWindow::closeEvent(QCloseEvent* event) {
    if (controller() != nullptr && !controller()->windowShouldClose()) {
        event->ignore();
        return;
    }
    event->accept();
}

void KitWindow::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) {
        Application::instance().windowActivated(this);
        // A window under a sheet takes no keys: a window manager that gives it the focus
        // (as one does when a second sheet maps over the first) would leave typing nowhere.
        // The focus goes on to the newest sheet or modal window over it.
        QTimer::singleShot(0, this, [window = QPointer<KitWindow>(this)] {
            if (window == nullptr || !window->isActiveWindow()) {
                return;
            }
            PresentationHost* newest = nullptr;
            for (auto* host : window->findChildren<PresentationHost*>(Qt::FindDirectChildrenOnly)) {
                if (host->isVisible()) {
                    newest = host;
                }
            }
            if (newest != nullptr) {
                newest->raise();
                newest->activateWindow();
            }
        });
    }
}

void KitWindow::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    ViewController* content =
        controller() != nullptr ? controller()->contentViewController() : nullptr;
    if (content != nullptr && content->isViewLoaded()) {
        content->viewDidLayout();
    }
}

}  // namespace m2::platform::ui
