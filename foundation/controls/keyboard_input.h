// Typing into other programs' windows (the password safe fills in logins):
// the window that has the keyboard focus, simulated key presses and pasting
// a text.
//
// They go through the X server of the desktop (DISPLAY) and its test
// extension (XTest), which takes key events as if they came from the
// keyboard: the server delivers them to whichever window has the focus.  On a
// Wayland desktop they reach the programs that run through XWayland; where no
// X server can be reached (a Wayland session without XWayland, no DISPLAY, no
// XTest) there is no focus (0) and nothing is sent (false): Wayland lets no
// program read another's focus or type into it.
//
// GetForegroundFocus: the X window that has the keyboard focus, 0 when none
//   (or the focus follows the pointer).
// PressKey (virtual key, scan code): one press and its release of the key of
//   the virtual-key code (virtual_keys.h; letters and digits as on a US
//   keyboard), or, for a code not known, of the key with that scan code (a
//   PC keyboard's, the server's key code less 8).  False when nothing was sent.
// PasteText (text): puts the text on the clipboard, then sends Ctrl down,
//   waits 100 ms, V down, 100 ms, V up, 100 ms, Ctrl up, 100 ms, and sets the
//   clipboard's text to empty, also when nothing could be sent.  While it
//   waits the event loop runs (without user input), so that the program that
//   pastes can fetch the text from this one.  False when nothing was sent.
//
// Main thread only (the clipboard is the application's).
#pragma once

#include <QString>
#include <QtGlobal>

namespace vl {

quint64 GetForegroundFocus();
bool PressKey(int virtualKey, int scanCode);
bool PasteText(const QString& text);

}  // namespace vl
