// Where the files that ship beside the program (the dialogs' icons and the
// like) are found: one folder "resources/", looked up relative to the running
// executable.
//
// Lookup: the executable's folder and then its ancestors, at most four levels
// up, the first that holds a sub-folder "resources".  The build tree links
// <build>/resources to the checkout's resources/, so every executable under
// the build tree (the program and the tests) finds it; an installed tree keeps
// resources/ beside the executable or one level above its bin/ folder.
// SetResourceFolder fixes the folder instead (tests; empty text returns to
// the lookup).
#pragma once

#include <QString>

namespace vl {

// The folder with a trailing "/"; empty text when none is found.
QString ResourceFolder();
// ResourceFolder() + Relative ("Images/information.png"); empty text when
// there is no resource folder.
QString ResourceFilePath(const QString& Relative);
void SetResourceFolder(const QString& Folder);

}  // namespace vl
