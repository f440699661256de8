#pragma once

namespace m2::platform::ui {

// Makes a screen reader hear radio buttons as radio buttons. Qt tells one that keeps itself
// apart from its neighbours (the program unchecks the others in code) as a check box. Main
// thread only; call once, after the application object is made.
void hearRadioButtonsAsRadioButtons();

}  // namespace m2::platform::ui
