/*
 * Runs the master-password setup sheet, which also resets the password when resetMode is set.
 * Typing in the first field refreshes the strength display. The keyfile button segues to a
 * KeyfileViewController, whose choice comes back through useKeyfile and fills both fields.
 * OnCreate puts the hint and both passwords into the shared PasswordCredentials, validates them,
 * checks the keyring and saves. It then reports to the reset delegate, or closes the sheet and
 * logs in the presenting window. Both secret fields are wiped whenever the sheet goes away.
 */
#include "app/ui/SetupViewController.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <chrono>

#include "app/services/Alerts.h"
#include "app/services/PasswordCredentials.h"
#include "app/services/Settings.h"
#include "app/ui/AppDelegate.h"
#include "app/ui/KeyfileViewController.h"
#include "app/ui/LoginDelegate.h"
#include "app/ui/ResetMasterPasswordDelegate.h"
#include "app/ui/SecretFields.h"
#include "app/ui/StrengthMeter.h"
#include "platform/Dispatch.h"
#include "platform/ui/Application.h"
#include "ui_SetupViewController.h"

namespace m2 {
namespace {

constexpr const char* refusedMessage = "Could not create your master password";

}  // namespace

// credentials starts as the process-wide PasswordCredentials instance.
SetupViewController::SetupViewController() : credentials(&PasswordCredentials::instance()) {}

SetupViewController::~SetupViewController() = default;

void SetupViewController::loadView() {
    ui_ = std::make_unique<Ui::SetupView>();
    auto* view = new QWidget;
    ui_->setupUi(view);
    passwordHintEdit = ui_->passwordHintEdit;
    passwordOneEdit = ui_->passwordOneEdit;
    passwordTwoEdit = ui_->passwordTwoEdit;
    passwordLabel = ui_->passwordLabel;
    strengthIndicatorImage = ui_->strengthIndicatorImage;
    passwordStrengthDetails = ui_->passwordStrengthDetails;
    titleLable = ui_->titleLable;
    closeButton = ui_->closeButton;
    createButton = ui_->createButton;
    keyfileButton = ui_->keyfileButton;
    setView(view);
}

void SetupViewController::viewDidLoad() {
    // textEdited fires only for user edits, so useKeyfile refreshes the strength display itself.
    connect(passwordOneEdit, &QLineEdit::textEdited, this, [this] { controlTextDidChange(); });
    connect(createButton, &QPushButton::clicked, this, [this] { OnCreate(); });
    connect(closeButton, &QPushButton::clicked, this, [this] { OnCancel(); });
    connect(keyfileButton, &QPushButton::clicked, this, [this] { OnKeyfile(); });
    // The texts are relabeled only here, so resetMode must be set before the view loads; OnCreate
    // and OnCancel read it again later.
    if (resetMode) {
        titleLable->setText("Reset your master password");
        closeButton->setText("Cancel");
        createButton->setText("Reset");
    }
}

void SetupViewController::viewWillDisappear() {
    // Wipes the password text on every way out: create, cancel or reset.
    clearSecretFields({passwordOneEdit, passwordTwoEdit});
}

void SetupViewController::controlTextDidChange() {
    updateStrengthIndicator();
}

void SetupViewController::updateStrengthIndicator() {
    showPasswordStrength(secretFieldText(passwordOneEdit).view(), passwordLabel,
                         strengthIndicatorImage, passwordStrengthDetails);
}

void SetupViewController::OnKeyfile() {
    performSegueWithIdentifier("showKeyfileSegue", nullptr);
}

// Hands this controller to the keyfile sheet so its choice returns through useKeyfile; other
// segues are left untouched.
void SetupViewController::prepareForSegue(platform::ui::StoryboardSegue& segue, QObject*) {
    if (segue.identifier() == "showKeyfileSegue") {
        segue.destinationAs<KeyfileViewController>()->delegate = this;
    }
}

void SetupViewController::useKeyfile(std::string_view key) {
    // Both fields get the same key, so the two entries agree.
    setSecretFieldText(passwordOneEdit, key);
    setSecretFieldText(passwordTwoEdit, key);
    updateStrengthIndicator();
}

void SetupViewController::OnCreate() {
    // All three values go into the shared credentials before Validate runs; if a step fails they
    // stay there and the sheet stays open.
    credentials->setHint(fieldText(passwordHintEdit));
    credentials->setPassword(secretFieldText(passwordOneEdit));
    credentials->setPassword2(secretFieldText(passwordTwoEdit));
    const PasswordCredentials::Validation validation = credentials->Validate();
    if (!validation.result) {
        warningAlert(refusedMessage, validation.resaon);
        return;
    }
    // A password the keyring did not keep could never be checked at the next start.
    if (const auto keyring = credentials->storedDigest();
        keyring.answer == PasswordCredentials::KeychainAnswer::unavailable) {
        warningAlert(keyring.title, keyring.reason);
        return;
    }
    // The database is marked set up only after the keyring has stored the password, so a refused
    // save leaves setup pending.
    if (!credentials->saveToKeychain()) {
        warningAlert(refusedMessage, "The system keyring could not store it.");
        return;
    }
    Settings::instance().setDatabaseSetup(true);
    // The confirmation copy is dropped from the shared credentials once it has served.
    credentials->setPassword2({});

    if (resetMode) {
        if (delegate != nullptr) {
            delegate->reset();
        }
        dismissController();
        return;
    }
    // The guide prompt appears only on the first run, and the flag is cleared whatever the answer.
    // The page opens a second later on the main queue, after the alert has closed.
    if (Settings::instance().FirstRun()) {
        if (yesNoAlert("Would you like to view Morvane 2 Riravevovavis getting started guide?",
                       "You can view the start guide anytime by selecting Help > View getting "
                       "started guide.")) {
            platform::Dispatch::main().asyncAfter(std::chrono::seconds(1), [] {
                AppDelegate::openWebPage(AppDelegate::gettingStartedPage);
            });
        }
        Settings::instance().setFirstRun(false);
    }
    // The main window that presented the sheet starts the logged-in state at once: idle
    // lock, notes and cloud watching must not wait for the next start.
    auto* owner = dynamic_cast<LoginDelegate*>(presentingController());
    // The owner is looked up first and login runs after the dismissal, so the sheet is gone by the
    // time the logged-in state starts.
    dismissController();
    if (owner != nullptr) {
        owner->login();
    }
}

// In reset mode, cancel reports to the delegate just as a finished reset does. On a first setup,
// cancelling quits the application when a main window exists.
void SetupViewController::OnCancel() {
    if (resetMode) {
        if (delegate != nullptr) {
            delegate->reset();
        }
        dismissController();
        return;
    }
    dismissController();
    if (platform::ui::Application::instance().mainWindow() != nullptr) {
        platform::ui::Application::instance().terminate();
    }
}

}  // namespace m2
