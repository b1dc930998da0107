// Virtual-key codes: the numbers by which the program's callers name keys
// (kVkReturn, kVkF1, 'A' .. 'Z', '0' .. '9'), and the Qt keys that stand for
// them.  The codes are the program's own stored and passed values; only the
// keys listed here are known.
#pragma once

#include <QList>

namespace vl {

inline constexpr int kVkBack = 0x08;
inline constexpr int kVkTab = 0x09;
inline constexpr int kVkReturn = 0x0D;
inline constexpr int kVkShift = 0x10;
inline constexpr int kVkControl = 0x11;
inline constexpr int kVkMenu = 0x12;  // Alt
inline constexpr int kVkPause = 0x13;
inline constexpr int kVkCapital = 0x14;  // Caps Lock
inline constexpr int kVkEscape = 0x1B;
inline constexpr int kVkSpace = 0x20;
inline constexpr int kVkPrior = 0x21;  // Page Up
inline constexpr int kVkNext = 0x22;   // Page Down
inline constexpr int kVkEnd = 0x23;
inline constexpr int kVkHome = 0x24;
inline constexpr int kVkLeft = 0x25;
inline constexpr int kVkUp = 0x26;
inline constexpr int kVkRight = 0x27;
inline constexpr int kVkDown = 0x28;
inline constexpr int kVkInsert = 0x2D;
inline constexpr int kVkDelete = 0x2E;
inline constexpr int kVkLWin = 0x5B;
inline constexpr int kVkRWin = 0x5C;
inline constexpr int kVkF1 = 0x70;  // .. kVkF1 + 23 for F24
inline constexpr int kVkLShift = 0xA0;
inline constexpr int kVkRShift = 0xA1;
inline constexpr int kVkLControl = 0xA2;
inline constexpr int kVkRControl = 0xA3;
inline constexpr int kVkLMenu = 0xA4;
inline constexpr int kVkRMenu = 0xA5;

// The Qt keys (Qt::Key values) a key event reports for the virtual key:
// more than one where Qt names one key by what it does (Tab with Shift is
// Backtab); empty for an unknown code and for the modifier keys.
QList<int> QtKeysOfVirtualKey(int virtualKey);

// The keyboard modifier (a Qt::KeyboardModifier value) that the virtual key
// is, 0 for any other key.
int ModifierOfVirtualKey(int virtualKey);

}  // namespace vl
