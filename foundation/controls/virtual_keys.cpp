/*
 * Translates virtual-key codes into Qt terms by range checks and switches, without any state.
 * Ordinary keys are looked up with one function and modifier keys with the other, so a caller that
 * may hold either kind has to ask both.
 */
#include "foundation/controls/virtual_keys.h"

#include <Qt>

namespace vl {

QList<int> QtKeysOfVirtualKey(int virtualKey) {
  if ((virtualKey >= '0' && virtualKey <= '9') || (virtualKey >= 'A' && virtualKey <= 'Z')) {
    return {virtualKey};  // Qt::Key_0 .. Key_9 and Key_A .. Key_Z have the same codes
  }
  // The 24 function keys run in sequence in both numberings, so the offset carries over: 0x73 is 3
  // past kVkF1 and gives Qt::Key_F4.
  if (virtualKey >= kVkF1 && virtualKey < kVkF1 + 24) return {Qt::Key_F1 + (virtualKey - kVkF1)};
  switch (virtualKey) {
    case kVkBack: return {Qt::Key_Backspace};
    case kVkTab: return {Qt::Key_Tab, Qt::Key_Backtab};
    case kVkReturn: return {Qt::Key_Return, Qt::Key_Enter};
    case kVkPause: return {Qt::Key_Pause};
    case kVkCapital: return {Qt::Key_CapsLock};
    case kVkEscape: return {Qt::Key_Escape};
    case kVkSpace: return {Qt::Key_Space};
    case kVkPrior: return {Qt::Key_PageUp};
    case kVkNext: return {Qt::Key_PageDown};
    case kVkEnd: return {Qt::Key_End};
    case kVkHome: return {Qt::Key_Home};
    case kVkLeft: return {Qt::Key_Left};
    case kVkUp: return {Qt::Key_Up};
    case kVkRight: return {Qt::Key_Right};
    case kVkDown: return {Qt::Key_Down};
    case kVkInsert: return {Qt::Key_Insert};
    case kVkDelete: return {Qt::Key_Delete};
    default: return {};
  }
}

int ModifierOfVirtualKey(int virtualKey) {
  switch (virtualKey) {
    // The left, right and neutral codes give the same modifier, so the side is lost.
    case kVkShift:
    case kVkLShift:
    case kVkRShift:
      return Qt::ShiftModifier;
    case kVkControl:
    case kVkLControl:
    case kVkRControl:
      return Qt::ControlModifier;
    case kVkMenu:
    case kVkLMenu:
    case kVkRMenu:
      return Qt::AltModifier;
    case kVkLWin:
    case kVkRWin:
      return Qt::MetaModifier;
    default:
      return 0;
  }
}

}  // namespace vl
