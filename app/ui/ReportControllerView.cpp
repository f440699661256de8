/*
 * Fills the end-of-batch report sheet from a shared ProcessReport. showResults picks the title,
 * summary, icon and timer text. viewDidLoad builds the table, whose rows are every failure
 * followed by every success carrying a notice. rowResult maps a row onto that combined order, and
 * numberOfRowsInTableView, noticeCount and cellFor all walk the same two report lists, so they
 * agree on row numbers. With no rows, viewWillAppear shrinks the sheet once by fixed amounts;
 * textsFor and the time formatter depend only on their arguments.
 */
#include "app/ui/ReportControllerView.h"

#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>

#include "app/services/Alerts.h"
#include "app/ui/ShowReportDelegate.h"
#include "platform/ui/Images.h"
#include "ui_ReportControllerView.h"

namespace m2 {
namespace {

// A count and its noun: "1 file", "3 files".
std::string files(std::size_t count) {
    // Only exactly one takes the singular: 0 gives "0 files".
    return std::to_string(count) + (count == 1 ? " file" : " files");
}

// Fifteen significant digits, trailing zeros dropped, a whole number with ".0"; a decimal
// point and no grouping whatever the user's locale.
std::string number(double value) {
    // 64 characters easily hold a 15-digit general-format double with its sign and exponent, so
    // the text always fits and written_to.ptr marks its end.
    char text[64];
    const auto written_to =
        std::to_chars(text, text + sizeof text, value, std::chars_format::general, 15);
    std::string written(text, written_to.ptr);
    // Any of '.', 'e', 'i', 'n' or 'f' means the text already shows a fraction, an exponent, inf
    // or nan, so nothing is added. For example, 2 becomes "2.0", 2.5 stays "2.5", and 1e+20 stays
    // as it is.
    if (written.find_first_of(".einf") == std::string::npos) {
        written += ".0";
    }
    return written;
}

// To three decimals, halves away from zero.
double thousandths(double value) {
    // Example: 12.3456 gives round(12345.6) = 12346, then 12.346.
    return std::round(value * 1000) / 1000;
}

QString qText(const std::string& text) {
    return QString::fromStdString(text);
}

}  // namespace

ReportControllerView::ReportControllerView() = default;

ReportControllerView::~ReportControllerView() = default;

// The view is pinned to its designed size so the sheet keeps that size; resize() later shrinks
// this fixed size.
void ReportControllerView::loadView() {
    ui_ = std::make_unique<Ui::ReportView>();
    auto* view = new QWidget;
    ui_->setupUi(view);
    view->setFixedSize(view->size());
    titleMessage = ui_->titleMessage;
    titleDetails = ui_->titleDetails;
    errorTableView = ui_->errorTableView;
    iconState = ui_->iconState;
    errorListView = ui_->errorListView;
    errorLabel = ui_->errorLabel;
    timerLabel = ui_->timerLabel;
    invalidPasswordButton = ui_->invalidPasswordButton;
    closeButton = ui_->closeButton;
    setView(view);
}

// showResults runs before the table is filled. The password-help button starts hidden and comes
// back only if a listed failure carries the wrong-password reason.
void ReportControllerView::viewDidLoad() {
    connect(closeButton, &QPushButton::clicked, this, [this] { OnClose(); });
    connect(invalidPasswordButton, &QPushButton::clicked, this,
            [this] { OnInvalidPasswordHelp(); });
    showResults();
    invalidPasswordButton->hide();

    // With no rows, the list area is hidden and the method returns early; viewWillAppear then
    // shrinks the sheet.
    const int rows = numberOfRowsInTableView();
    if (rows == 0) {
        errorListView->hide();
        errorLabel->hide();
        return;
    }
    errorListView->show();
    errorLabel->show();
    // Notices widen what the list holds, so the label text changes; with failures only, the
    // layout's text stays.
    if (noticeCount() > 0) {
        errorLabel->setText("These files could not be processed, or need your attention:");
    }
    errorTableView->setRowCount(rows);
    int widestName = 0;
    const QFontMetrics metrics(errorTableView->font());
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < errorTableView->columnCount(); ++column) {
            // Each cell's text comes from cellFor, so any table column past 1 gets an empty cell.
            auto* cell = new QTableWidgetItem(qText(cellFor(column, row).second));
            // A name cut short is still there whole for the pointer and a screen reader.
            cell->setToolTip(cell->text());
            errorTableView->setItem(row, column, cell);
        }
        // Only the name column's pixel width is tracked, to size that column below.
        widestName = std::max(widestName, metrics.horizontalAdvance(qText(cellFor(0, row).second)));
        if (const Result* listed = rowResult(row);
            listed != nullptr && !listed->status && listed->reason == passwordIncorrect) {
            invalidPasswordButton->show();
        }
    }
    errorTableView->verticalHeader()->hide();
    errorTableView->horizontalHeader()->setStretchLastSection(true);
    // Names take the room they need, up to most of the table; longer ones lose their middle,
    // so both the start and the extension stay readable.
    errorTableView->setTextElideMode(Qt::ElideMiddle);
    errorTableView->setWordWrap(false);
    // Worked numbers: with a 7-pixel average character and a 600-pixel view, padding is 21 and
    // widest is 360. A 400-pixel name is clamped to 360, and a 50-pixel name gets the 120 minimum.
    // max(120, widest) keeps clamp's upper bound from falling below its lower one, which clamp
    // requires.
    const int padding = 3 * metrics.averageCharWidth();
    const int widest = view()->width() * 3 / 5;  // the table is not laid out yet
    errorTableView->setColumnWidth(0, std::clamp(widestName + padding, 120, std::max(120, widest)));
    if (noticeCount() > 0) {
        // A notice names both of a file's names: it wraps rather than losing its middle.
        errorTableView->setWordWrap(true);
        // As wide as it will be once laid out (the sheet's margins and the scroll bar aside),
        // so the rows get the height the text needs there.
        const int margins = 6 * metrics.averageCharWidth();
        // Example: with a 600-pixel view and a 7-pixel character, margins is 42, so next to a
        // 360-pixel name column the reason column gets 198 pixels.
        errorTableView->setColumnWidth(1,
                                       view()->width() - margins - errorTableView->columnWidth(0));
        // This must follow the width and word-wrap settings, since row heights are measured with
        // them.
        errorTableView->resizeRowsToContents();
    }
}

void ReportControllerView::viewWillAppear() {
    // Once: the sheet appears again after a lock hid it.
    if (numberOfRowsInTableView() == 0 && !shrunk_) {
        shrunk_ = true;
        // resize subtracts the shrink amounts from the current fixed size, so a second call would
        // shrink again; shrunk_ prevents that.
        resize();
    }
}

void ReportControllerView::resize() {
    // The window follows its content's fixed size; where it is placed is the window
    // manager's to keep.
    QWidget* content = view();
    content->setFixedSize(content->width() - shrinkWidth, content->height() - shrinkHeight);
    // Only a host window with a layout is re-laid out and fitted; without one, only the content
    // shrinks.
    if (QWidget* host = window(); host != nullptr && host->layout() != nullptr) {
        host->layout()->activate();
        host->adjustSize();
    }
}

int ReportControllerView::numberOfRowsInTableView() const {
    // Failures plus successes with a notice; 0 without a report.
    return processReport ? int(processReport->failure().size() + noticeCount()) : 0;
}

std::size_t ReportControllerView::noticeCount() const {
    if (!processReport) {
        return 0;
    }
    // Recounted on each call by scanning every success; nothing is cached.
    return std::size_t(std::count_if(processReport->success().begin(),
                                     processReport->success().end(),
                                     [](const Result& done) { return !done.notice.empty(); }));
}

// Example: with 2 failures and successes A (no notice), B and C (notices), rows 0 and 1 are the
// failures, row 2 is B, row 3 is C, and row 4 or more gives nullptr. A negative row or a missing
// report also gives nullptr.
const Result* ReportControllerView::rowResult(int row) const {
    if (!processReport || row < 0) {
        return nullptr;
    }
    const auto& failures = processReport->failure();
    if (std::size_t(row) < failures.size()) {
        return &failures[std::size_t(row)];
    }
    std::size_t left = std::size_t(row) - failures.size();
    for (const Result& done : processReport->success()) {
        // left drops only on successes with a notice, and the post-decrement compares before
        // subtracting, so the first such success answers when left is 0.
        if (!done.notice.empty() && left-- == 0) {
            return &done;
        }
    }
    return nullptr;
}

std::pair<std::string, std::string> ReportControllerView::cellFor(int column, int row) const {
    const Result* listed = rowResult(row);
    if (listed == nullptr) {
        return {};
    }
    if (column == 0) {
        // Only the last path component is shown; the full path is not in the table.
        return {"filename", std::filesystem::path(listed->path).filename().string()};
    }
    if (column == 1) {
        // A success row shows its notice, a failure row its reason.
        return {"reason", listed->status ? listed->notice : listed->reason};
    }
    return {};
}

void ReportControllerView::showResults() {
    if (!processReport) {
        titleMessage->clear();
        titleDetails->clear();
        return;
    }
    // The timer label is shown only for a nonzero interval; otherwise it stays as the layout has
    // it.
    if (processReport->timeInterval() != 0) {
        timerLabel->show();
        timerLabel->setText(
            qText(printSecondsToHoursMinutesSeconds(processReport->timeInterval())));
    }
    const Texts texts = textsFor(processReport->success().size(), processReport->failure().size(),
                                 processReport->currentProcess(), processReport->canceled());
    // An empty icon keeps the layout's picture and leaves iconName_ empty.
    if (!texts.icon.empty()) {
        iconName_ = texts.icon;
        iconState->setPixmap(platform::ui::pixmapNamed(texts.icon, QSize(48, 48)));
    }
    titleMessage->setText(qText(texts.title));
    titleDetails->setText(qText(texts.summary));
}

// Cases are tried in order: an unfinished password change first, then all succeeded, then mixed,
// then all failed. Zero of both gives empty texts and no icon. Example: decrypting with 0
// succeeded and 2 failed gives "Decryption failed." and "2 files failed to decrypt.".
ReportControllerView::Texts ReportControllerView::textsFor(std::size_t succeeded,
                                                           std::size_t failed,
                                                           CurrentProcess process,
                                                           bool unfinished) {
    using P = CurrentProcess;
    const std::string S = files(succeeded);
    const std::string F = files(failed);
    if (process == P::changePassword && unfinished) {
        // Never "changed" while files are still under the previous password.
        return {"The change of your master password did not finish.",
                "Your master password changed, but not every file follows it yet: see why "
                "below. What is left is offered again at your next log-on.",
                "warning"};
    }
    if (succeeded > 0 && failed == 0) {
        const std::string title = "Success.";
        const std::string icon = "ok_button";
        switch (process) {
            case P::encrypting:
                return {title, S + " encrypted", icon};
            case P::decrypting:
                return {title, S + " decrypted", icon};
            case P::changePassword:
                return {title, "Master password and all encrypted files changed.", icon};
            case P::shredding:
                return {title, S + " shredded!", icon};
            default:
                return {title, "", icon};
        }
    }
    if (succeeded > 0) {
        const std::string title = "Could not process all items.";
        const std::string icon = "warning";
        switch (process) {
            case P::encrypting:
                return {title, F + " failed to encrypt, " + S + " succesfully encrypted.", icon};
            case P::decrypting:
                return {title, F + " failed to decrypt, " + S + " succesfully decrypted.", icon};
            case P::changePassword:
                return {
                    title,
                    "Master password changed. " + S + " succesfully changed. Failed to change " + F,
                    icon};
            case P::shredding:
                return {title, F + " failed to shred, " + S + " succesfully shredded.", icon};
            default:
                return {title, "", icon};
        }
    }
    if (failed > 0) {
        const std::string icon = "delete_button_error";
        switch (process) {
            case P::encrypting:
                return {"Encryption failed.", F + " failed to encrypt.", icon};
            case P::decrypting:
                return {"Decryption failed.", F + " failed to decrypt.", icon};
            case P::changePassword:
                // A password change that failed for every file gets no title, only the summary.
                return {"", "Master password changed. Failed to change " + F, icon};
            case P::shredding:
                return {"Shredding failed.", F + " failed to shred.", icon};
            default:
                return {"", "", icon};
        }
    }
    return {};
}

// Splits with modf: seconds / 3600 gives whole hours and a fraction; that fraction times 60 gives
// whole minutes and a fraction; that fraction times 60 gives the seconds. Example: 3725.5 gives
// "Time taken: 1.0 Hours, 2.0 Minutes, 5.5 Seconds", with thousandths absorbing tiny floating
// errors.
std::string ReportControllerView::printSecondsToHoursMinutesSeconds(double seconds) {
    double wholeHours = 0;
    const double hourFraction = std::modf(seconds / 3600, &wholeHours);
    double wholeMinutes = 0;
    const double rest = std::modf(hourFraction * 60, &wholeMinutes);
    const double hours = thousandths(wholeHours);
    const double minutes = thousandths(wholeMinutes);
    const double secs = thousandths(rest * 60);
    // A larger unit is dropped only while it is zero: 45 gives "Time taken: 45.0 Seconds", while
    // 3600 still prints 0.0 minutes and 0.0 seconds.
    if (hours > 0) {
        return "Time taken: " + number(hours) + " Hours, " + number(minutes) + " Minutes, " +
               number(secs) + " Seconds";
    }
    if (minutes > 0) {
        return "Time taken: " + number(minutes) + " Minutes, " + number(secs) + " Seconds";
    }
    return "Time taken: " + number(secs) + " Seconds";
}

void ReportControllerView::OnInvalidPasswordHelp() {
    warningAlert("Invalid passwords?",
                 "Your master password is not the password used to encrypt some of your files. "
                 "To enter a new password:\n"
                 "\n"
                 "1) Click the Settings button on your toolbar (⌘,) \n"
                 "2) Click 'Password settings'\n"
                 "3) Select 'I use multiple passwords' and click 'Save'\n"
                 "\n"
                 "You will now be asked for a password when you decrypt your files.");
}

// The delegate hears of the dismissal before the sheet closes; the window's own close request
// takes this same path.
void ReportControllerView::OnClose() {
    if (delegate != nullptr) {
        delegate->reportDismissed();
    }
    dismissController();
}

}  // namespace m2
