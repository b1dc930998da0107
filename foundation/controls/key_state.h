// Whether keys are held down, for commands that act differently with a key
// held (Shift for a range, F1 for help).
//
// The modifier keys (Shift, Ctrl, Alt, the logo keys) are asked of the
// keyboard itself through Qt (QGuiApplication::queryKeyboardModifiers): on X11
// the server's state at this moment, whichever window has the focus.  Any
// other key counts as down from a key press the application received until
// its release, and no longer once the application loses the focus (the
// release then goes elsewhere).  The application's key events are watched
// from the moment the QGuiApplication exists.  Main thread only.
#pragma once

namespace vl {

// True while the key of the virtual-key code (virtual_keys.h) is down; false
// for a code the program does not know.
bool IsKeyDown(int virtualKey);
bool IsShiftDown();
// Ctrl down and Alt up.
bool IsCtrlWithoutAlt();

}  // namespace vl
