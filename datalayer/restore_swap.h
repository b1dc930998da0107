// The swap that puts a restored identity in place: the files of a checked
// copy (a folder beside the identity folder) replace the identity's files by
// renames, under a marker file beside the identity folder, so that a crash at
// any point leaves either the old files or the restored ones once the next
// open has settled the swap.
//
// Contract:
// - PlanRestoreSwap names the files that move: every file of the copy
//   (top level) moves in, replacing the identity's file of that name; the
//   copy's "Attachments" folder replaces the identity's only when it holds a
//   file; the descriptors "velmo_db" and "velmo_db.dat" and the journal
//   "orvane.jnl" of the identity move out even when the copy has none (a
//   journal of the copy never moves in).  Other files of the identity stay.
// - RunRestoreSwap writes the marker (whole or not at all), makes the renames
//   (a file another handle holds open refuses its rename), removes the copy
//   and the replaced files and then the marker.  It answers false when a
//   rename failed: the marker then stays, and SettleRestoreSwap finishes the
//   same renames later.
// - SettleRestoreSwap(IdentityFolder) is what opening an identity calls
//   first: with a marker it makes every rename not yet made (each step can
//   run again after a crash) and cleans up; without one it removes copies
//   and replaced-file folders a crash left beside the identity.  It answers
//   false only when a marker's swap could not be finished yet.
// - Markers and copy folders are named after the identity folder (hidden
//   names beside it); the marker names only plain file names.
#pragma once

#include <QString>
#include <QStringList>

namespace vl {

struct TRestoreSwap {
  QString IdentityFolder;  // with "/"
  QString CopyFolder;      // with "/", beside the identity folder
  QString ReplacedFolder;  // with "/", beside the identity folder
  QStringList MoveIn;      // names in the copy
  QStringList MoveOut;     // names of the identity that go without a successor
};

// A new empty folder beside the identity folder (mode 0700) for a restored
// copy; empty text when it cannot be made.
QString CreateRestoreCopyFolder(const QString& IdentityFolder);
// The marker's path for an identity folder.
QString RestoreSwapMarker(const QString& IdentityFolder);
// The first file of the identity folder (top level and Attachments) that
// another handle has open, or empty text when every one is free.
QString FirstFileInUse(const QString& IdentityFolder);

TRestoreSwap PlanRestoreSwap(const QString& IdentityFolder, const QString& CopyFolder);
bool RunRestoreSwap(const TRestoreSwap& Swap);
bool SettleRestoreSwap(const QString& IdentityFolder);

}  // namespace vl
