// Temporary files of the operating-system layer: the process's private
// temporary folder, the removal of those that ended processes left, and the
// exclusive creation that reserves a new name.
//
// Contract:
// - OSPrivateTempFolder is a folder "orvane-XXXXXX" of mode 0700 that this
//   process made (mkdtemp) under OSTempPath() on first use, ending with "/";
//   every later call of the process answers the same folder (a forked child
//   makes its own).  Empty, with the last error set, when it cannot be made.
//   The folder holds an owner file (OSLockAsOwner).  At exit the folder is
//   removed when nothing else is left in it.
// - OSLockAsOwner puts the owner file into a private folder of this
//   process: kOwnerFileName, locked (flock) and only then given its name, so
//   that no other process finds it unlocked while its owner lives.  The
//   descriptor answered stays open, and the lock held, for the process's life
//   (and a forked child's, which shares it); -1 when it can't be made (the
//   folder is then never taken for litter).
// - OSRemoveLeftPrivateFolders removes, with the files in them, the private
//   folders "orvane-XXXXXX", and those of query results
//   "orvane-results-XXXXXX", under Root (empty: OSTempPath()) that this user
//   owns, of mode 0700, whose owner file is no longer locked: those of
//   processes that ended (killed, or with files left).  A folder whose owner
//   lives, or without an owner file (being made, or made otherwise), is never
//   touched; no link is followed.
// - OSCreateNewFile creates an empty file of mode 0600 only when no entry of
//   that name exists (O_EXCL: no race with another creator, and a symbolic
//   link planted under the name is not followed); false with the last error
//   set (EEXIST when the name is taken).
// - OSFolderIsShared answers true for a folder that every user may write
//   (such as /tmp), where a name guessed in advance could be taken over by
//   another user.  No routine raises.
#pragma once

#include <string>
#include <string_view>

namespace orvane {

// The owner file of a private folder.
inline constexpr char kOwnerFileName[] = "owner.lock";

std::string OSPrivateTempFolder();
int OSLockAsOwner(const std::string& Folder);
void OSRemoveLeftPrivateFolders(const std::string& Root = {});
bool OSCreateNewFile(std::string_view FileName);
bool OSFolderIsShared(std::string_view Folder);

}  // namespace orvane
