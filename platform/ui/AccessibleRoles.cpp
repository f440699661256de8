/*
 * Gives a screen reader a radio button role for QRadioButtons that are not auto-exclusive, with
 * their checked state and a press action. Buttons Qt keeps exclusive on its own keep Qt's own
 * interface.
 */
#include "platform/ui/AccessibleRoles.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QRadioButton>
#include <QRegularExpression>

namespace m2::platform::ui {
namespace {

class RadioButtonAccessible final : public QAccessibleWidget {
  public:
    explicit RadioButtonAccessible(QRadioButton* button)
        : QAccessibleWidget(button, QAccessible::RadioButton) {
        // Lets assistive technology link a click on the button to a change in its state.
        addControllingSignal(QLatin1String("clicked(bool)"));
    }

    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Name && widget()->accessibleName().isEmpty()) {
            QString shown = button()->text();
            // Drops each single '&' mnemonic marker but keeps one of a doubled pair: "&Save &&
            // Close" is read as "Save & Close".
            shown.remove(QRegularExpression(QStringLiteral("&(?!&)")));
            return shown;
        }
        return QAccessibleWidget::text(kind);
    }

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.checkable = true;
        state.checked = button()->isChecked();
        return state;
    }

    QStringList actionNames() const override {
        return QStringList{pressAction()} + QAccessibleWidget::actionNames();
    }
    void doAction(const QString& action) override {
        // Press and toggle both click the button, and only when it is enabled; neither is passed
        // on to the base class.
        if (action == pressAction() || action == toggleAction()) {
            if (button()->isEnabled()) {
                button()->click();
            }
            return;
        }
        QAccessibleWidget::doAction(action);
    }

  private:
    [[nodiscard]] QRadioButton* button() const { return static_cast<QRadioButton*>(widget()); }
};

QAccessibleInterface* radioButtons(const QString& className, QObject* object) {
    // nullptr leaves any other class to the other factories and to Qt's own interfaces.
    if (className != QLatin1String("QRadioButton") || !object->isWidgetType()) {
        return nullptr;
    }
    auto* button = static_cast<QRadioButton*>(object);
    // Qt's own is right for a button it keeps exclusive.
    return button->autoExclusive() ? nullptr : new RadioButtonAccessible(button);
}

}  // namespace

void hearRadioButtonsAsRadioButtons() {
    QAccessible::installFactory(&radioButtons);
}

}  // namespace m2::platform::ui
