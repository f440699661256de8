/*
 * Runs the login window. The first path checks the typed password against the keyring and then
 * either hands over to `delegate` or waits for the catalogue before opening the main window. The
 * second path, "Decrypt and Open" mode, checks the password against one document and passes it to
 * the launcher. `fileOpenMode` and `fileToOpen` may be set by `decryptAndOpenFile(file, bool)`
 * before the view exists, so `viewDidAppear` applies them once the labels are loaded.
 * `passwordValidated` and `closingForMainWindow_` decide whether `viewWillDisappear` ends the
 * program, so each is set before the window closes.
 */
#include "app/ui/LoginViewController.h"

#include <QCursor>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <algorithm>
#include <filesystem>
#include <initializer_list>

#include "app/library/FileReader.h"
#include "app/library/LibraryManager.h"
#include "app/library/SecurityManager.h"
#include "app/services/Alerts.h"
#include "app/services/PasswordCredentials.h"
#include "app/ui/AppDelegate.h"
#include "app/ui/KeyfileViewController.h"
#include "app/ui/LauncherHandOff.h"
#include "app/ui/MainWindowController.h"
#include "app/ui/SecretFields.h"
#include "platform/Timer.h"
#include "platform/ui/Application.h"
#include "platform/ui/Images.h"
#include "platform/ui/KitWindows.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/WindowController.h"
#include "ui_LoginViewController.h"

namespace m2 {
namespace {

using platform::ui::Application;

void invalidPassword() {
    warningAlert("Invalid Password", "Please enter a valid password and try again.");
}

}  // namespace

// `credentials` points at the shared instance by default; every later use goes through this
// pointer, so a replacement affects the whole window.
LoginViewController::LoginViewController() : credentials(&PasswordCredentials::instance()) {}

LoginViewController::~LoginViewController() = default;

void LoginViewController::loadView() {
    // The generated form owns no widgets of its own; the outlets below are copied out of it before
    // `viewDidLoad` connects them.
    ui_ = std::make_unique<Ui::LoginView>();
    auto* view = new QWidget;
    ui_->setupUi(view);
    passwordEdit = ui_->passwordEdit;
    logonButton = ui_->logonButton;
    forgotButton = ui_->forgotButton;
    forgotLabel = ui_->forgotLabel;
    fileLabel = ui_->fileLabel;
    keyfileButton = ui_->keyfileButton;
    loadingLabel = ui_->loadingLabel;
    loadingProgress = ui_->loadingProgress;
    ui_->pictureView->setPixmap(platform::ui::pixmapNamed("morvane2", QSize(64, 64)));
    setView(view);
}

void LoginViewController::viewDidLoad() {
    connect(logonButton, &QPushButton::clicked, this, [this] { OnLogon(); });
    connect(keyfileButton, &QPushButton::clicked, this, [this] { OnKeyFile(); });
    connect(passwordEdit, &QLineEdit::returnPressed, this, [this] {
        // In a dialog the key goes on to the default Log On button: one log-on per press.
        if (logonButton->isDefault() && qobject_cast<QDialog*>(passwordEdit->window()) != nullptr) {
            return;
        }
        OnLogon();
    });
    // The storyboard's road to the confirmation of a forgotten password.
    connect(forgotButton, &QPushButton::clicked, this,
            [this] { performSegueWithIdentifier("showResetMasterPasswordSegue", nullptr); });

    // The hint must be loaded before it can be read, and `reset()` comes only after it has been
    // copied into `hint`.
    credentials->loadHint();
    const std::string hint = credentials->hint();
    if (!hint.empty()) {
        passwordEdit->setPlaceholderText(QString::fromStdString("Password hint: '" + hint + "'"));
    }
    credentials->reset();
}

void LoginViewController::viewWillAppear() {
    // Fixed before the window shows: changing a shown window's kind would hide it.
    if (QWidget* shown = window(); shown != nullptr && !shown->isVisible() && !isPresented()) {
        platform::ui::applyTitledClosableStyle(*shown);
    }
}

void LoginViewController::viewDidAppear() {
    if (QWidget* shown = window()) {
        shown->setWindowTitle("Login");
    }
    // Mode set before the view loaded could not touch the labels then, so it is applied here.
    if (fileOpenMode) {
        showOpenFileMode();
    }
    passwordEdit->setFocus();
}

void LoginViewController::updateForOpenFileMode() {
    // For a view already on screen: records the mode and applies it at once.
    fileOpenMode = true;
    showOpenFileMode();
}

void LoginViewController::showOpenFileMode() {
    if (QWidget* shown = window()) {
        shown->setWindowTitle("Morvane 2 Pro");
    }
    logonButton->setText("Decrypt and Open");
    forgotButton->hide();
    forgotLabel->hide();
    // The title says only the program; the label, and what a screen reader reads of the
    // window, say which document the password opens.
    const std::filesystem::path document(fileToOpen);
    // For example, "/home/u/a.txt" gives: Opens "a.txt" in /home/u. An empty path hides the label
    // and clears both descriptions.
    const QString opens = QString::fromStdString("Opens \"" + document.filename().string() +
                                                 "\" in " + document.parent_path().string());
    fileLabel->setText(opens);
    fileLabel->setVisible(!fileToOpen.empty());
    if (QWidget* shown = window()) {
        shown->setAccessibleDescription(fileToOpen.empty() ? QString() : opens);
    }
    passwordEdit->setAccessibleDescription(fileToOpen.empty() ? QString() : opens);
}

// Only records the document; nothing is checked or started until `OnLogon`. The flag argument is
// not used.
void LoginViewController::decryptAndOpenFile(const std::string& file, bool) {
    fileOpenMode = true;
    fileToOpen = file;
}

void LoginViewController::OnKeyFile() {
    performSegueWithIdentifier("showKeyfileSegueFromLogin", nullptr);
}

void LoginViewController::prepareForSegue(platform::ui::StoryboardSegue& segue, QObject*) {
    if (segue.identifier() == "showKeyfileSegueFromLogin") {
        segue.destinationAs<KeyfileViewController>()->delegate = this;
    }
}

void LoginViewController::useKeyfile(std::string_view key) {
    // The key fills the password field, so `OnLogon` treats it exactly like a typed password.
    setSecretFieldText(passwordEdit, key);
}

void LoginViewController::OnLogon() {
    Secret password = secretFieldText(passwordEdit);
    if (fileOpenMode) {
        // In this mode the password is checked against the document itself, not against the
        // keyring.
        if (!SecurityManager::validatePassword(password.view(), fileToOpen)) {
            invalidPassword();
            return;
        }
        // The window stays, and the program runs on, unless the launcher really started.
        if (!decryptAndOpenFile(fileToOpen, password.view(), false)) {
            return;
        }
        passwordValidated = true;
        credentials->setPassword(std::move(password));
        closeLoginWindow();
        Application::instance().terminate();
        return;
    }
    const PasswordCredentials::KeychainCheck check =
        credentials->checkWithKeychain(password.view());
    // Of the three answers, only `differs` counts as a wrong password; any other failure shows the
    // keyring's own title and reason.
    if (check.answer != PasswordCredentials::KeychainAnswer::matches) {
        // A keyring that could not be asked, or holds no check, says nothing about the
        // password.
        if (check.answer != PasswordCredentials::KeychainAnswer::differs) {
            warningAlert(check.title, check.reason);
        } else {
            invalidPassword();
        }
        return;
    }
    // Must be set before `closeLoginWindow`, or `viewWillDisappear` would end the program.
    passwordValidated = true;
    credentials->setPassword(std::move(password));
    // The delegate's `login()` runs only after the login window has closed.
    if (LoginDelegate* const owner = delegate) {
        closeLoginWindow();
        owner->login();
        return;
    }
    // The main window shows the catalogue, which may still be being read: the login window
    // stays, without the password and unanswering, until it is.
    clearSecretFields({passwordEdit});
    for (QWidget* control :
         std::initializer_list<QWidget*>{passwordEdit, logonButton, keyfileButton, forgotButton}) {
        control->setEnabled(false);
    }
    if (QWidget* shown = window()) {
        shown->setCursor(Qt::BusyCursor);
    }
    showLoading();
    // The `QPointer` makes the callback do nothing if this controller is gone before the catalogue
    // finishes loading. The repeating timer is released before the window closes.
    LibraryManager::whenLoaded([login = QPointer<LoginViewController>(this)] {
        if (login != nullptr) {
            login->loadingTimer_.reset();
            login->closeLoginWindow();
            login->openMainWindow();
        }
    });
}

void LoginViewController::showLoading() {
    loadingLabel->show();
    loadingProgress->show();
    updateLoading();
    // Polls every 100 ms because the read reports progress only through shared counters.
    loadingTimer_ = platform::TimerScheduler::main().scheduleRepeating(
        std::chrono::milliseconds(100), [this] { updateLoading(); });
}

void LoginViewController::updateLoading() {
    const FileReader::LoadProgress& progress = FileReader::loadProgress();
    const std::size_t total = progress.total;
    // A total of 0 means the size is not yet known; the range (0, 0) shows a busy bar.
    if (total == 0) {
        loadingProgress->setRange(0, 0);  // still parsing: busy, no share known
        return;
    }
    // In thousandths, as the bar counts in int.
    loadingProgress->setRange(0, 1000);
    // Clamped so a count past the total stays at 1000, and multiplied before dividing to keep
    // precision. For example, made = 250 with total = 1000 gives 250; made = 3000 with total =
    // 2000 gives 1000.
    loadingProgress->setValue(
        static_cast<int>(std::min(progress.made.load(), total) * 1000 / total));
}

bool LoginViewController::decryptAndOpenFile(const std::string& file, std::string_view password,
                                             bool appShouldTerminiate) {
    // When the launcher did not start, nothing else happens and the caller keeps the window.
    if (!startLauncherForDocument(file, password)) {
        return false;
    }
    if (appShouldTerminiate) {
        Application::instance().terminate();
    }
    return true;
}

void LoginViewController::closeLoginWindow() {
    // The fields are cleared first. The window then closes by whichever way shows it: dismissing
    // the presentation, closing the window controller, or closing the bare window.
    clearSecretFields({passwordEdit});
    if (isPresented()) {
        dismissController();
    } else if (platform::ui::WindowController* owner = windowController()) {
        owner->close();
    } else if (QWidget* shown = window()) {
        shown->close();
    }
}

void LoginViewController::closeForMainWindow() {
    // Set before closing so that `viewWillDisappear` lets the program run on.
    closingForMainWindow_ = true;
    closeLoginWindow();
}

void LoginViewController::viewWillDisappear() {
    clearSecretFields({passwordEdit});
    // Any close without a validated password, other than for the main window, ends the program.
    if (!passwordValidated && !closingForMainWindow_) {
        Application::instance().terminate();
    }
}

void LoginViewController::openMainWindow() {
    auto made =
        platform::ui::Storyboard::main().instantiate<MainWindowController>("mainWindowSausage");
    if (made == nullptr) {
        return;
    }
    // The raw pointer is taken before ownership moves away from `made`.
    MainWindowController* main = made.get();
    if (AppDelegate* application = AppDelegate::shared()) {
        // The application delegate keeps the window when there is one; otherwise the application
        // adopts it so it is not destroyed here.
        application->mainWindowController = std::move(made);
    } else {
        Application::instance().adopt(std::move(made));
    }
    main->showWindow();
}

}  // namespace m2
