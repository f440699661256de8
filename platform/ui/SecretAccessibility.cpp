/*
 * Installs maskSecretText as Qt's accessibility update handler, stacked above whatever handler was
 * there before. For a line edit whose echo mode is not Normal, text insert, remove and update
 * events are rebuilt with the text replaced by the style's password character, one per character,
 * and then passed on. Every other event is passed on unchanged. When no handler sits below,
 * deliver briefly removes the filter so that Qt's own delivery sends the event, then puts the
 * filter back.
 */
#include "platform/ui/SecretAccessibility.h"

#include <QAccessible>
#include <QAccessibleEvent>
#include <QLineEdit>
#include <QStyle>

namespace m2::platform::ui {
namespace {

// The handler that was installed before the filter. While it is null, events go through Qt's
// default delivery.
QAccessible::UpdateHandler below = nullptr;

void maskSecretText(QAccessibleEvent* event);

// Hands an event on as Qt would have without the filter: to the handler below, else to the
// desktop's bridge.
void deliver(QAccessibleEvent* event) {
    if (below != nullptr) {
        below(event);
        return;
    }
    // Qt has already told the table's accessible of this change before calling the filter; a
    // second pass would shift its cells twice. This Qt's desktop bridge sends nothing for it.
    if (event->type() == QAccessible::TableModelChanged) {
        return;
    }
    // Removing the filter first makes updateAccessibility use Qt's own path instead of calling
    // maskSecretText again. Reinstalling it afterwards keeps later events filtered.
    QAccessible::installUpdateHandler(nullptr);
    QAccessible::updateAccessibility(event);
    QAccessible::installUpdateHandler(&maskSecretText);
}

QString masked(const QLineEdit* field, const QString& text) {
    // A NoEcho field gives out no text at all, so not even the length is revealed. In Password
    // mode, "abc" with the mask character '•' becomes "•••".
    if (text.isEmpty() || field->echoMode() == QLineEdit::NoEcho) {
        return {};
    }
    const QChar mask(static_cast<char16_t>(
        field->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, field)));
    return QString(text.size(), mask);
}

void maskSecretText(QAccessibleEvent* event) {
    auto* field = qobject_cast<QLineEdit*>(event->object());
    if (field == nullptr || !isSecretTextField(field)) {
        deliver(event);
        return;
    }
    switch (event->type()) {
        case QAccessible::TextInserted: {
            const auto* typed = static_cast<QAccessibleTextInsertEvent*>(event);
            // The masked event keeps the original change position, so the reader still learns
            // where the edit happened.
            QAccessibleTextInsertEvent mask(field, typed->changePosition(),
                                            masked(field, typed->textInserted()));
            deliver(&mask);
            return;
        }
        case QAccessible::TextRemoved: {
            const auto* removed = static_cast<QAccessibleTextRemoveEvent*>(event);
            QAccessibleTextRemoveEvent mask(field, removed->changePosition(),
                                            masked(field, removed->textRemoved()));
            deliver(&mask);
            return;
        }
        case QAccessible::TextUpdated: {
            const auto* updated = static_cast<QAccessibleTextUpdateEvent*>(event);
            QAccessibleTextUpdateEvent mask(field, updated->changePosition(),
                                            masked(field, updated->textRemoved()),
                                            masked(field, updated->textInserted()));
            deliver(&mask);
            return;
        }
        default:
            deliver(event);
            return;
    }
}

}  // namespace

bool isSecretTextField(const QObject* object) {
    const auto* field = qobject_cast<const QLineEdit*>(object);
    return field != nullptr && field->echoMode() != QLineEdit::Normal;
}

void keepSecretTextsFromAssistiveTechnology() {
    const QAccessible::UpdateHandler previous = QAccessible::installUpdateHandler(&maskSecretText);
    // On a second call, the previous handler is maskSecretText itself. Storing that in below would
    // make deliver call the filter from within itself without end.
    if (previous != &maskSecretText) {
        below = previous;
    }
}

}  // namespace m2::platform::ui
