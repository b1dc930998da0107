/*
 * Builds the HTML for a picture in a message. ImageTag writes the IMG element with the style from
 * ImageStyle and puts a link around it if one is given. ImageStyle has PictureWidth measure the
 * file, so that the picture is not shown wider than it is.
 */
#include "mail/engine/image_tag.h"

#include "foundation/html_routines.h"
#include "foundation/text_routines.h"
#include "mail/engine/html_entities.h"
#include "mail/engine/image_size.h"

namespace vl {
namespace {

int PictureWidth(const QString& path) {
  const QString file = path.startsWith(u"file:", Qt::CaseInsensitive) ? FileURLToPath(path) : path;
  // The reader is picked by extension alone, in any case; another ending, ".jpeg" included, gives
  // 0.
  const QString lower = file.toLower();
  if (lower.endsWith(u".bmp")) return GetBMPSize(file).Width;
  if (lower.endsWith(u".gif")) return GetGIFSize(file).Width;
  if (lower.endsWith(u".ico")) return GetIconSize(file).Width;
  if (lower.endsWith(u".jpg")) return GetJPEGSize(file).Width;
  if (lower.endsWith(u".png")) return GetPNGSize(file).Width;
  return 0;
}

QString AlignName(int align) {
  switch (align) {
    case 1:
      return QStringLiteral("top");
    case 2:
      return QStringLiteral("bottom");
    case 3:
      return QStringLiteral("left");
    case 4:
      return QStringLiteral("right");
    default:
      return QStringLiteral("center");
  }
}

}  // namespace

QString ImageStyle(const QString& path, const QString& width, const QString& height) {
  QString style = QStringLiteral("border=0;");
  if (!width.isEmpty()) style += QStringLiteral("width:") + width + u';';
  if (!height.isEmpty()) style += QStringLiteral("height:") + height + u';';
  const int pictureWidth = PictureWidth(path);
  // An unknown width adds no limit, since "max-width:0px" would hide the picture.
  if (pictureWidth > 0) style += QStringLiteral("max-width:%1px;").arg(pictureWidth);
  return style;
}

QString ImageTag(const QString& path, const QString& link, int align, const QString& height, const QString& width) {
  // Path and style are escaped because a quote in them would end the attribute.
  const QString element = QStringLiteral("<IMG src=\"") + EscapeHtml(path) + QStringLiteral("\" align=") +
                          AlignName(align) + QStringLiteral(" style=\"") + EscapeHtml(ImageStyle(path, width, height)) +
                          QStringLiteral("\"/>");
  if (TrimBlanks(link).isEmpty()) return element;
  return QStringLiteral("<A href=\"") + EscapeHtml(link) + QStringLiteral("\">") + element + QStringLiteral("</A>");
}

}  // namespace vl
