// References of an HTML document to its inline parts ("cid:") pointed at the
// parts' files.
//
// The parts are named by received mail, so only a plain file name is
// followed: a name that is empty, ".", "..", or holds '/', '\' or NUL leaves
// its references as they are.  A file is written as the percent-encoded
// "file://" URL of folder + name.
#pragma once

#include <QString>
#include <QStringList>

namespace vl {

// The document with its inline references pointed at the files, split into
// lines at CR LF, CR or LF.  files and contentIds are index-aligned pairs.
//  - Before the first tag starting "<BODY": every "cid:" + Content-ID (any
//    case, the Content-ID not running on into further name characters)
//    becomes the double-quoted URL (no quotes are added where the reference
//    already stands in quotes).
//  - From there on, every tag ('<' followed by a letter, '/', '!' or '?', up
//    to the '>' outside a double-quoted value) is rebuilt as '<' + name +
//    its items joined by single blanks + '>' (html_tags.h SplitTagItems,
//    JoinTagItems); an attribute whose value is "cid:" + Content-ID, the
//    Content-ID or the file name (each also in double quotes; any case), or
//    contains '\' + file name, gets the double-quoted URL as its value; the
//    first matching pair wins.
QStringList PointInlineParts(const QString& document, const QString& folder, const QStringList& files,
                             const QStringList& contentIds);

// Whether a received part name is a plain file name (see above).
bool IsPlainPartName(const QString& name);

}  // namespace vl
