/*
 * Each public function that talks to the X server opens its own connection, which closes when the
 * function returns. Simulated keys go from virtual key to keysym to server key code in KeyCodeOf,
 * and SendKey then sends one press or release. PasteText keeps its connection open across the
 * whole Ctrl+V sequence and runs a nested event loop between the steps, so other code of the
 * application can run before it returns.
 */
#include "foundation/controls/keyboard_input.h"

#include <memory>

#include <QClipboard>
#include <QEventLoop>
#include <QGuiApplication>
#include <QTimer>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include "foundation/controls/virtual_keys.h"

namespace vl {
namespace {

constexpr int kPasteStepMs = 100;
// Key codes of the X server are a PC keyboard's scan codes plus this.
constexpr int kScanCodeOffset = 8;

struct TDisplayCloser {
  void operator()(Display* display) const { XCloseDisplay(display); }
};
using TDisplay = std::unique_ptr<Display, TDisplayCloser>;

// A connection to the desktop's X server, none when there is none.
TDisplay OpenDisplay() {
  const QByteArray name = qgetenv("DISPLAY");
  if (name.isEmpty()) return nullptr;
  return TDisplay(XOpenDisplay(name.constData()));
}

// A connection whose server takes simulated input, none otherwise.
TDisplay OpenInputDisplay() {
  TDisplay display = OpenDisplay();
  int eventBase = 0;
  int errorBase = 0;
  int major = 0;
  int minor = 0;
  // Resetting closes the connection, so callers need to test only for a null display.
  if (display && !XTestQueryExtension(display.get(), &eventBase, &errorBase, &major, &minor)) display.reset();
  return display;
}

KeySym KeySymOfVirtualKey(int virtualKey) {
  if (virtualKey >= '0' && virtualKey <= '9') return XK_0 + (virtualKey - '0');
  // The lower-case keysym names the same key without Shift: 'V' gives XK_a + 21, which is XK_v.
  if (virtualKey >= 'A' && virtualKey <= 'Z') return XK_a + (virtualKey - 'A');
  if (virtualKey >= kVkF1 && virtualKey < kVkF1 + 24) return XK_F1 + (virtualKey - kVkF1);
  switch (virtualKey) {
    case kVkBack: return XK_BackSpace;
    case kVkTab: return XK_Tab;
    case kVkReturn: return XK_Return;
    // The codes that name no side are sent as the left key.
    case kVkShift:
    case kVkLShift: return XK_Shift_L;
    case kVkRShift: return XK_Shift_R;
    case kVkControl:
    case kVkLControl: return XK_Control_L;
    case kVkRControl: return XK_Control_R;
    case kVkMenu:
    case kVkLMenu: return XK_Alt_L;
    case kVkRMenu: return XK_Alt_R;
    case kVkLWin: return XK_Super_L;
    case kVkRWin: return XK_Super_R;
    case kVkPause: return XK_Pause;
    case kVkCapital: return XK_Caps_Lock;
    case kVkEscape: return XK_Escape;
    case kVkSpace: return XK_space;
    case kVkPrior: return XK_Prior;
    case kVkNext: return XK_Next;
    case kVkEnd: return XK_End;
    case kVkHome: return XK_Home;
    case kVkLeft: return XK_Left;
    case kVkUp: return XK_Up;
    case kVkRight: return XK_Right;
    case kVkDown: return XK_Down;
    case kVkInsert: return XK_Insert;
    case kVkDelete: return XK_Delete;
    default: return NoSymbol;
  }
}

// The server's key code for the virtual key, else for the scan code; 0 for
// neither.
unsigned KeyCodeOf(Display* display, int virtualKey, int scanCode) {
  const KeySym symbol = KeySymOfVirtualKey(virtualKey);
  // A known key that the server's layout lacks gives 0 here; the scan code is not tried for it.
  if (symbol != NoSymbol) return XKeysymToKeycode(display, symbol);
  const int code = scanCode + kScanCodeOffset;
  int minCode = 0;
  int maxCode = 0;
  XDisplayKeycodes(display, &minCode, &maxCode);
  // Scan code 30 becomes key code 38. Scan code 0 means none and is refused, although 0 + 8 might
  // lie within the server's range.
  return scanCode > 0 && code >= minCode && code <= maxCode ? static_cast<unsigned>(code) : 0;
}

bool SendKey(Display* display, unsigned keyCode, bool down) {
  // Key code 0 sends nothing and counts as a failure.
  const bool sent = keyCode != 0 && XTestFakeKeyEvent(display, keyCode, down ? True : False, CurrentTime) != 0;
  // Xlib buffers requests, so without the flush the event could sit here during the pause that
  // follows it.
  XFlush(display);
  return sent;
}

// Runs the event loop for ms, without user input.
void Pause(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec(QEventLoop::ExcludeUserInputEvents);
}

}  // namespace

quint64 GetForegroundFocus() {
  const TDisplay display = OpenDisplay();
  if (!display) return 0;
  Window focus = None;
  int revertTo = 0;
  XGetInputFocus(display.get(), &focus, &revertTo);
  return focus == None || focus == PointerRoot ? 0 : static_cast<quint64>(focus);
}

bool PressKey(int virtualKey, int scanCode) {
  const TDisplay display = OpenInputDisplay();
  if (!display) return false;
  const unsigned keyCode = KeyCodeOf(display.get(), virtualKey, scanCode);
  const bool pressed = SendKey(display.get(), keyCode, true);
  // SendKey stands left of && so that the release is sent even when the press reported a failure.
  return SendKey(display.get(), keyCode, false) && pressed;
}

bool PasteText(const QString& text) {
  QClipboard* clipboard = QGuiApplication::clipboard();
  clipboard->setText(text);
  bool sent = false;
  if (const TDisplay display = OpenInputDisplay()) {
    const unsigned control = KeyCodeOf(display.get(), kVkControl, 0);
    const unsigned v = KeyCodeOf(display.get(), 'V', 0);
    sent = SendKey(display.get(), control, true);
    Pause(kPasteStepMs);
    // Here too the call comes before "&& sent": a failed step makes the result false but skips
    // none of the later ones, above all not the release of Ctrl, which would otherwise stay held
    // down.
    sent = SendKey(display.get(), v, true) && sent;
    Pause(kPasteStepMs);
    sent = SendKey(display.get(), v, false) && sent;
    Pause(kPasteStepMs);
    sent = SendKey(display.get(), control, false) && sent;
    Pause(kPasteStepMs);
  }
  // This must follow the last pause: X hands over clipboard text when the other program asks for
  // it, so a paste still under way would find the text gone.
  clipboard->setText(QString());
  return sent;
}

}  // namespace vl
