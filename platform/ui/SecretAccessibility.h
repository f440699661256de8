#pragma once

class QObject;

namespace m2::platform::ui {

// Keeps what is typed into a password field off the accessibility bus. Qt hands every
// character typed, pasted, removed or set in such a field to the screen reader inside its
// text events; from now on those events carry only the field's mask character, one per
// character (nothing for a field that echoes nothing), so a screen reader can tell that a
// character was typed but not which. Other events pass on unchanged. Main thread only;
// calling it again keeps one filter, placed above whatever update handler is installed then.
void keepSecretTextsFromAssistiveTechnology();

// Whether an object is a field whose text is secret: a line edit that does not echo it.
[[nodiscard]] bool isSecretTextField(const QObject* object);

}  // namespace m2::platform::ui
