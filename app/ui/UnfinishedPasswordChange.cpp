/*
 * Finishes at log-on a master-password change that left files under the previous password.
 * offerAtLogOn reads the kept rekeying journal and asks the user. On Finish Now it creates an
 * object, parented to the presenting window, that shows a password sheet. It then runs
 * MasterPasswordChange::finish with the entered password and shows a report sheet when done. A
 * wrong previous password brings an alert and a fresh prompt; dismissing the report deletes the
 * object, and QPointer guards stop late callbacks from touching it.
 */
#include "app/ui/UnfinishedPasswordChange.h"

#include <QLabel>
#include <memory>

#include "app/library/RekeyingJournal.h"
#include "app/services/Alerts.h"
#include "app/services/PasswordCredentials.h"
#include "app/ui/DecryptionPasswordViewController.h"
#include "app/ui/ReportControllerView.h"
#include "platform/AlertPresenter.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/ViewController.h"

namespace m2 {
namespace {

constexpr const char* kFinishNow = "Finish Now";
constexpr const char* kLater = "Later";

// True only when a presenter exists and the first button, Finish Now, was chosen; anything else
// counts as Later.
bool askToFinish(const RekeyingJournal& journal) {
    platform::AlertRequest request{
        platform::AlertStyle::warning,
        unfinishedChangeMessage(journal),
        std::string("Enter your previous master password to move them to your current one. "
                    "Later leaves them as they are and asks again at your next log-on."),
        {kFinishNow, kLater}};
    const auto presenter = platform::alertPresenter();
    return presenter != nullptr && presenter->present(request) == 0;
}

}  // namespace

void UnfinishedPasswordChange::offerAtLogOn(Context context) {
    const auto journal = readKeptJournal(rekeyingJournalPath());
    // No journal means no unfinished change. An empty journal is written back as it is, its result
    // ignored, and nothing is asked.
    if (!journal) {
        return;
    }
    if (journal->empty()) {
        (void)keepJournal(rekeyingJournalPath(), *journal);
        return;
    }
    if (!askToFinish(*journal)) {
        return;
    }
    // Lives as long as the window that shows its sheets.
    auto* change = new UnfinishedPasswordChange(std::move(context));
    // Notes need rekeying only when the journal names a notes path; this decides whether
    // notesRekeyed runs at the end.
    change->notesPending_ = !journal->notesPath.empty();
    change->askPreviousPassword();
}

// Parented to the presenting window, so Qt deletes it along with that window if it is still alive.
UnfinishedPasswordChange::UnfinishedPasswordChange(Context context)
    : QObject(&context.presenter), context_(std::move(context)) {}

void UnfinishedPasswordChange::askPreviousPassword() {
    auto sheet = platform::ui::Storyboard::main().instantiate<DecryptionPasswordViewController>(
        DecryptionPasswordViewController::storyboardID);
    // Without a sheet nothing can drive the change, so the object deletes itself.
    if (!sheet) {
        deleteLater();
        return;
    }
    sheet->delegate = this;
    if (QWidget* view = sheet->view()) {
        // The label is found by object name; if the layout has none, the sheet's own title stays.
        if (auto* title = view->findChild<QLabel*>("titleLabel")) {
            title->setText(sheetTitle);
        }
    }
    (void)context_.presenter.presentViewControllerAsSheet(std::move(sheet));
}

void UnfinishedPasswordChange::processFilesFromPasswordEntrySegue(
    const PasswordCredentials& credentials, CurrentProcess) {
    // The callbacks may run after this object is gone; the QPointer is null then and they do
    // nothing.
    const QPointer<UnfinishedPasswordChange> self(this);
    const auto refusal = MasterPasswordChange::finish(
        {credentials.password(), context_.loggedIn, context_.mainView,
         rekeyingJournalPath().string(), context_.openForEditing,
         [self] {
             if (self != nullptr) {
                 warningAlert("Password incorrect",
                              "This is not your previous master password. Nothing was changed.");
                 self->askPreviousPassword();
             }
         },
         [self](const ProcessReport& report) {
             if (self != nullptr) {
                 self->finished(report);
             }
         }});
    if (refusal) {
        // Another process runs (a cloud refresh at log-on): the user may try again once it
        // is done, or cancel.
        warningAlert(refusal->message, refusal->details);
        askPreviousPassword();
    }
}

// Left empty: only processFilesFromPasswordEntrySegue drives this flow.
void UnfinishedPasswordChange::startDecryptAndOpenProcess(const PasswordCredentials&,
                                                          const std::string&) {}

void UnfinishedPasswordChange::finished(const ProcessReport& report) {
    // Notes are reported rekeyed before the report sheet appears, and only if the journal had a
    // notes path and a callback was given.
    if (notesPending_ && context_.notesRekeyed) {
        context_.notesRekeyed();
    }
    auto sheet =
        platform::ui::Storyboard::main().instantiate<ReportControllerView>("reportControllerView");
    if (!sheet) {
        deleteLater();
        return;
    }
    // The report is copied into a shared pointer that the sheet holds.
    sheet->processReport = std::make_shared<const ProcessReport>(report);
    sheet->delegate = this;
    (void)context_.presenter.presentViewControllerAsSheet(std::move(sheet));
}

// Dismissing the report ends the flow; deleteLater waits until control returns to the event loop.
void UnfinishedPasswordChange::reportDismissed() {
    deleteLater();
}

}  // namespace m2
