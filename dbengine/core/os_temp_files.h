// Temporary files of the operating-system layer: the process's private
// temporary folder and the exclusive creation that reserves a new name.
//
// Contract:
// - OSPrivateTempFolder is a folder of mode 0700 that this process made
//   (mkdtemp) under OSTempPath() on first use, ending with "/"; every later
//   call answers the same folder.  The folder is removed at exit when it is
//   empty.  Empty, with the last error set, when it cannot be made.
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

std::string OSPrivateTempFolder();
bool OSCreateNewFile(std::string_view FileName);
bool OSFolderIsShared(std::string_view Folder);

}  // namespace orvane
