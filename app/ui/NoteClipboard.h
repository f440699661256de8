#pragma once

class QApplication;

namespace m2 {

// Text copied out of a note is a secret on the clipboard: it is marked so clipboard managers
// and histories leave it alone ("x-kde-passwordManagerHint: secret"), and it is taken off the
// clipboard again when the program locks or ends, so no manager is handed it at exit either.

// The mark, as clipboard managers read it.
inline constexpr const char* kPasswordManagerHint = "x-kde-passwordManagerHint";

// Watches the clipboard (and the X11 selection) of `app`: whatever a note's title or text
// field puts there gets the mark. Once per program, on the main thread.
void guardNoteClipboard(QApplication& app);

// Clears the clipboard and the selection where they still hold note text this program put
// there; text copied since by anyone else is left alone. Main thread.
void clearNoteClipboard();

}  // namespace m2
