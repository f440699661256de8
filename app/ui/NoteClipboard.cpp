#include "app/ui/NoteClipboard.h"

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QString>
#include <QWidget>
#include <array>

namespace m2 {
namespace {

// The note editor's fields, by their outlet names.
bool isNoteField(const QWidget* widget) {
    for (; widget != nullptr; widget = widget->parentWidget()) {
        const QString name = widget->objectName();
        if (name == QLatin1String("noteContents") || name == QLatin1String("noteTitle")) {
            return true;
        }
        if (widget->isWindow()) {
            break;
        }
    }
    return false;
}

constexpr std::array kModes = {QClipboard::Clipboard, QClipboard::Selection};

// The note text this program put in each mode, to be cleared while it is still there.
std::array<QString, kModes.size()> g_noteText;

bool owns(const QClipboard& clipboard, QClipboard::Mode mode) {
    return mode == QClipboard::Clipboard ? clipboard.ownsClipboard() : clipboard.ownsSelection();
}

void mark(QClipboard::Mode mode, std::size_t slot) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!owns(*clipboard, mode)) {
        return;
    }
    const QMimeData* data = clipboard->mimeData(mode);
    if (data == nullptr || data->hasFormat(kPasswordManagerHint) ||
        !isNoteField(QApplication::focusWidget())) {
        return;
    }
    auto* marked = new QMimeData;
    for (const QString& format : data->formats()) {
        marked->setData(format, data->data(format));
    }
    marked->setData(kPasswordManagerHint, "secret");
    g_noteText[slot] = data->text();
    clipboard->setMimeData(marked, mode);  // changes it again, now marked: passed by above
}

}  // namespace

void guardNoteClipboard(QApplication& app) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    QObject::connect(clipboard, &QClipboard::changed, &app, [](QClipboard::Mode mode) {
        for (std::size_t slot = 0; slot < kModes.size(); ++slot) {
            if (kModes[slot] == mode) {
                mark(mode, slot);
            }
        }
    });
    // Cleared before the platform's clipboard goes, which would hand what it owns to a
    // clipboard manager.
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &app, [] { clearNoteClipboard(); });
}

void clearNoteClipboard() {
    QClipboard* clipboard = QGuiApplication::clipboard();
    for (std::size_t slot = 0; slot < kModes.size(); ++slot) {
        const QClipboard::Mode mode = kModes[slot];
        if (g_noteText[slot].isNull()) {
            continue;
        }
        const QMimeData* data = clipboard->mimeData(mode);
        if (owns(*clipboard, mode) && data != nullptr && data->hasFormat(kPasswordManagerHint) &&
            data->text() == g_noteText[slot]) {
            clipboard->clear(mode);
        }
        g_noteText[slot] = QString();
    }
}

}  // namespace m2
