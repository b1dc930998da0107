// The IMG element of a picture shown in a message.
#pragma once

#include <QString>

namespace vl {

// "border=0;", then "width:" + width + ";" and "height:" + height + ";" when
// given, then "max-width:" + the picture's width + "px;" when it can be read.
// The picture is read by the lower-cased extension of path (".bmp", ".gif",
// ".ico", ".jpg", ".png"; none for others); a "file:" URL is read at its
// local path.
QString ImageStyle(const QString& path, const QString& width, const QString& height);

// "<IMG src=\"" + path + "\" align=" + alignment + " style=\"" + style +
// "\"/>", the alignment by code 1 "top", 2 "bottom", 3 "left", 4 "right",
// else "center"; wrapped as "<A href=\"" + link + "\">" + element + "</A>"
// when the trimmed link is not empty.  Path, link and style are escaped
// (EscapeHtml), so none leaves its attribute.
QString ImageTag(const QString& path, const QString& link, int align, const QString& height, const QString& width);

}  // namespace vl
