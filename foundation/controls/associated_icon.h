// AddAssociatedIcon: the desktop's icon for a file's type, as the file
// managers show it, added to an image list (the attachment lists use it).
//
// The type comes from the MIME database (the file's name, and its content
// when the name says nothing and the file can be read); its icon from the
// icon theme: the type's own icon, else its generic one ("text-x-generic"),
// else the theme's "unknown", else the style's file icon.  Exactly one entry
// is added, at the list's size, so the entry's index always follows the
// number of files added.  Main thread only.
#pragma once

#include <QString>

namespace vl {

class TVlImageList;

// The entry's index in the list.
int AddAssociatedIcon(const QString& fileName, TVlImageList& list);

}  // namespace vl
