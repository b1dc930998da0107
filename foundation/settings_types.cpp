/*
 * Supplies the stored value names of the settings' enumerations and sets. A name's index is its
 * ordinal, so a list and its enum must change together, in the same order; the list's size can
 * also serve as the bound for ordinals and masks. The lists are function-local statics, built on
 * first call and returned by reference, so callers share one copy.
 */
#include "foundation/settings_types.h"

namespace vl {

const QStringList& BackupTypeNames() {
  static const QStringList names{QStringLiteral("btNone"), QStringLiteral("btOnExit"), QStringLiteral("btAfterDays"),
                                 QStringLiteral("btEveryday"), QStringLiteral("btSelectedDays")};
  return names;
}

// Counts from Monday, whereas DayOfWeekNames counts from Sunday, so masks cannot be exchanged:
// Saturday with Sunday is 32 + 64 = 96 here and 64 + 1 = 65 there.
const QStringList& BackupDayNames() {
  static const QStringList names{QStringLiteral("bdMonday"),   QStringLiteral("bdTuesday"),
                                 QStringLiteral("bdWednesday"), QStringLiteral("bdThursday"),
                                 QStringLiteral("bdFriday"),   QStringLiteral("bdSaturday"),
                                 QStringLiteral("bdSunday")};
  return names;
}

const QStringList& DayOfWeekNames() {
  static const QStringList names{QStringLiteral("dowSunday"),   QStringLiteral("dowMonday"),
                                 QStringLiteral("dowTuesday"),  QStringLiteral("dowWednesday"),
                                 QStringLiteral("dowThursday"), QStringLiteral("dowFriday"),
                                 QStringLiteral("dowSaturday")};
  return names;
}

const QStringList& CalViewNames() {
  static const QStringList names{QStringLiteral("cvLastOpened"), QStringLiteral("cvDay"), QStringLiteral("cvWorkweek"),
                                 QStringLiteral("cvWeek"), QStringLiteral("cvMonth")};
  return names;
}

// Has no "last opened" entry, so ordinals are one lower than in CalViewNames: clvMonth is 3,
// cvMonth 4.
const QStringList& CalLastViewNames() {
  static const QStringList names{QStringLiteral("clvDay"), QStringLiteral("clvWorkweek"), QStringLiteral("clvWeek"),
                                 QStringLiteral("clvMonth")};
  return names;
}

// Eight names use up the eight bits of a TVlSet; a ninth would have no bit.
const QStringList& AddressPrintOptionNames() {
  static const QStringList names{QStringLiteral("apoPrivContacts"), QStringLiteral("apoHomeAddress"),
                                 QStringLiteral("apoHomeContacts"), QStringLiteral("apoWork"),
                                 QStringLiteral("apoWorkContacts"), QStringLiteral("apoAnnivers"),
                                 QStringLiteral("apoConnections"),  QStringLiteral("apoAdditions")};
  return names;
}

const QStringList& FontStyleNames() {
  static const QStringList names{QStringLiteral("fsBold"), QStringLiteral("fsItalic"), QStringLiteral("fsUnderline"),
                                 QStringLiteral("fsStrikeOut")};
  return names;
}

const QStringList& SMSTypeNames() {
  static const QStringList names{QStringLiteral("smsByWebGate")};
  return names;
}

}  // namespace vl
