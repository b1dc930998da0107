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
//
// Files that the build makes (the identity template and its file lists) are
// written into a sibling folder "built-resources" of the build tree, never
// through the link: ResourceFilePath looks for a file there too, at each
// level beside "resources", and answers the first folder that holds it.
#pragma once

#include <QString>

namespace vl {

// The folder with a trailing "/"; empty text when none is found.
QString ResourceFolder();
// The path of Relative ("Images/information.png") in the first resource
// folder, shipped or built, that holds it; else ResourceFolder() + Relative;
// empty text when there is no resource folder.
QString ResourceFilePath(const QString& Relative);
void SetResourceFolder(const QString& Folder);

}  // namespace vl
