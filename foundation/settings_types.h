// Value types of the identity's settings: the enumerations and sets that the
// settings file stores by value name, shortcut codes, colours, and the font
// and proxy records that groups of settings keys read and write.
//
// Enumerations are one-byte ordinals counted from 0 in the order declared;
// the value names (…Names()) are the stored form, in the same order.  Sets are
// one-byte masks, bit i standing for the value of ordinal i.  Colours are
// 24-bit values, red in the low byte, green in the middle, blue in the high
// byte.  A shortcut is a virtual-key code plus kScShift (2000h) for Shift and
// kScCtrl (4000h) for Ctrl (kScAlt, 8000h, for Alt).
#pragma once

#include <cstdint>
#include <initializer_list>

#include <QString>
#include <QStringList>

namespace vl {

template <typename E>
class TVlSet {
 public:
  constexpr TVlSet() = default;
  constexpr TVlSet(std::initializer_list<E> values) {
    for (E value : values) bits_ |= Bit(value);
  }
  static constexpr TVlSet FromBits(std::uint8_t bits) {
    TVlSet set;
    set.bits_ = bits;
    return set;
  }
  constexpr std::uint8_t Bits() const { return bits_; }
  constexpr bool Contains(E value) const { return (bits_ & Bit(value)) != 0; }
  constexpr void Include(E value) { bits_ |= Bit(value); }
  constexpr void Exclude(E value) { bits_ &= static_cast<std::uint8_t>(~Bit(value)); }
  constexpr bool IsEmpty() const { return bits_ == 0; }
  friend constexpr bool operator==(TVlSet a, TVlSet b) { return a.bits_ == b.bits_; }

 private:
  static constexpr std::uint8_t Bit(E value) { return static_cast<std::uint8_t>(1u << static_cast<unsigned>(value)); }
  std::uint8_t bits_ = 0;
};

enum TBackupType : std::uint8_t { btNone, btOnExit, btAfterDays, btEveryday, btSelectedDays };
enum TBackupDay : std::uint8_t { bdMonday, bdTuesday, bdWednesday, bdThursday, bdFriday, bdSaturday, bdSunday };
using TBackupDays = TVlSet<TBackupDay>;
enum TTFDayOfWeek : std::uint8_t {
  dowSunday, dowMonday, dowTuesday, dowWednesday, dowThursday, dowFriday, dowSaturday
};
using TTFDaysOfWeek = TVlSet<TTFDayOfWeek>;
enum TCalView : std::uint8_t { cvLastOpened, cvDay, cvWorkweek, cvWeek, cvMonth };
enum TCalLastView : std::uint8_t { clvDay, clvWorkweek, clvWeek, clvMonth };
enum TAddressPrintOption : std::uint8_t {
  apoPrivContacts, apoHomeAddress, apoHomeContacts, apoWork, apoWorkContacts, apoAnnivers, apoConnections,
  apoAdditions
};
using TAddressPrintOptions = TVlSet<TAddressPrintOption>;
enum TFontStyle : std::uint8_t { fsBold, fsItalic, fsUnderline, fsStrikeOut };
using TFontStyles = TVlSet<TFontStyle>;

const QStringList& BackupTypeNames();
const QStringList& BackupDayNames();
const QStringList& DayOfWeekNames();
const QStringList& CalViewNames();
const QStringList& CalLastViewNames();
const QStringList& AddressPrintOptionNames();
const QStringList& FontStyleNames();
const QStringList& SMSTypeNames();

inline constexpr std::uint16_t kScShift = 0x2000;
inline constexpr std::uint16_t kScCtrl = 0x4000;
inline constexpr std::uint16_t kScAlt = 0x8000;

// The shortcut code of Ctrl+Shift+<letter> (a capital letter's virtual key is
// its character code).
constexpr std::uint16_t CtrlShiftKey(char letter) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(letter) | kScShift | kScCtrl);
}

// 24-bit colour from its components.
constexpr std::int32_t RGBColor(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
  return static_cast<std::int32_t>(red | (green << 8) | (blue << 16));
}

// A printout font as the settings keep it.
struct TVlFont {
  QString Name;
  std::int32_t Size = 0;
  TFontStyles Style;
  std::int32_t Color = 0;
  friend bool operator==(const TVlFont&, const TVlFont&) = default;
};

// Proxy of the internet clients; Password is the plain password in memory.
struct TVlProxySettings {
  QString Host;
  std::int32_t Port = 0;
  QString Username;
  QString Password;
  bool BasicAuthentication = false;
  friend bool operator==(const TVlProxySettings&, const TVlProxySettings&) = default;
};

}  // namespace vl
