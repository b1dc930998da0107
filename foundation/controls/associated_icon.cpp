/*
 * Finds a file's MIME type, picks an icon for it and adds the picture to the list at the list's
 * own size.
 */
#include "foundation/controls/associated_icon.h"

#include <QApplication>
#include <QIcon>
#include <QMimeDatabase>
#include <QStyle>

#include "foundation/controls/image_list.h"

namespace vl {

namespace {

QIcon IconOfType(const QMimeType& type) {
  for (const QString& name : {type.iconName(), type.genericIconName(), QStringLiteral("unknown")}) {
    // Asking first matters, as fromTheme answers a null icon for an unknown name.
    if (!name.isEmpty() && QIcon::hasThemeIcon(name)) return QIcon::fromTheme(name);
  }
  return QApplication::style()->standardIcon(QStyle::SP_FileIcon);
}

}  // namespace

int AddAssociatedIcon(const QString& fileName, TVlImageList& list) {
  const QMimeType type = QMimeDatabase().mimeTypeForFile(fileName);
  const QSize size(list.Width(), list.Height());
  QImage picture = IconOfType(type).pixmap(size).toImage();
  // A pixmap may come out smaller than asked for.
  if (!picture.isNull() && picture.size() != size) {
    picture = picture.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  }
  return list.Add(picture);
}

}  // namespace vl
