/*
 * Fills image lists from a skin's INI file and picture folders, and draws a single list entry on a
 * plain background. LoadSkin reads the INI and passes each group to LoadImageList, which tries the
 * strip cache first and otherwise reads the picture files and writes the cache anew. The cache and
 * file loaders share the group's size and entry count from the INI and the folder kept in
 * skinFolder_, so LoadSkin must set that before any group is loaded. Errors leave as EVelmoError
 * and stop the groups that follow.
 */
#include "foundation/controls/skin_manager.h"

#include <array>
#include <utility>
#include <vector>

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QPalette>
#include <QSaveFile>

#include "foundation/controls/image_list.h"
#include "foundation/ini_document.h"
#include "foundation/message_format.h"
#include "foundation/vl_types.h"

namespace vl {
namespace {

constexpr int kCannotReadFile = 64283;
const QString kSizeSection = QStringLiteral("Size");
const QString kBitmapCache = QStringLiteral("bitmap.dat");
const QString kMaskCache = QStringLiteral("mask.dat");

[[noreturn]] void RaiseCannotRead(const QString& fileName) {
  throw EVelmoError(FormatMessage(kCannotReadFile, {QFileInfo(fileName).fileName()}));
}

// A picture file name that stays inside its group's folder.
bool IsPlainRelativeName(const QString& name) {
  if (name.isEmpty() || QDir::isAbsolutePath(name) || name.contains(u'\\')) {
    return false;
  }
  // Empty parts are refused along with "..": "big/a.png" passes, while "../a.png", "a//b.png" and
  // "big/" do not.
  for (const QString& part : name.split(u'/')) {
    if (part.isEmpty() || part == QStringLiteral("..")) {
      return false;
    }
  }
  return true;
}

// Returns the first image of exactly the wanted size; failing that, the one with the largest area,
// scaled to a square. The result is null only when no image could be read.
QImage ReadIcon(const QString& file, int size) {
  QImageReader reader(file, "ico");
  QImage best;
  // A count of zero still gets one read attempt, as a reader may not know its count.
  for (int i = 0; i < qMax(1, reader.imageCount()); ++i) {
    if (i > 0 && !reader.jumpToImage(i)) {
      break;
    }
    QImage image = reader.read();
    if (image.isNull()) {
      continue;
    }
    if (image.width() == size && image.height() == size) {
      return image;
    }
    if (best.isNull() || image.width() * image.height() > best.width() * best.height()) {
      best = std::move(image);
    }
  }
  return best.isNull() ? best : best.scaled(size, size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

void SavePng(const QImage& image, const QString& fileName) {
  // QSaveFile replaces the target only on commit, so a failed write leaves the former file as it
  // was.
  QSaveFile file(fileName);
  QImageWriter writer(&file, "png");
  if (!file.open(QIODevice::WriteOnly) || !writer.write(image) || !file.commit()) {
    throw EVelmoError(QStringLiteral("Nie można zapisać pliku %1").arg(fileName));
  }
}

QImage ReadPng(const QString& fileName) {
  QImageReader reader(fileName, "png");
  reader.setAutoDetectImageFormat(false);
  // The size comes from the header, so an oversized strip is refused before its pixels are
  // decoded.
  const QSize size = reader.size();
  if (!size.isValid() || size.width() > kMaxSkinStripWidth || size.height() > kMaxSkinPictureSize) {
    return {};
  }
  return reader.read();
}

}  // namespace

void TVlSkinMgr::LoadSkin(const QString& fileName) {
  if (!QFileInfo(fileName).isFile()) {
    RaiseCannotRead(fileName);  // the current pictures stay
  }
  active_ = true;
  configFile_ = fileName;
  skinFolder_ = QFileInfo(fileName).absolutePath() + u'/';
  TVlIniDocument ini;
  if (!ini.Load(fileName)) {
    RaiseCannotRead(fileName);
  }
  for (const auto& [section, list] : Groups()) {
    LoadImageList(ini, QString::fromLatin1(section), list);
  }
}

void TVlSkinMgr::SetActive(bool value) {
  if (!designing_ || value == active_) {
    return;
  }
  active_ = value;
  if (!value) {
    for (const auto& group : Groups()) {
      if (group.second != nullptr) {
        group.second->Clear();
      }
    }
  } else if (QFileInfo(configFile_).isFile()) {
    LoadSkin(configFile_);
  }
}

// The pairs are built on each call, so they carry the list pointers bound at that moment.
std::array<std::pair<const char*, TVlImageList*>, 14> TVlSkinMgr::Groups() const {
  return {{
      {"Sections", SectionImages},       {"Toolbar", ToolbarImages},       {"Menu", MenuImages},
      {"MailFolders", MailFolderImages}, {"MsgStatus", MsgStatusImages},   {"Contacts", ContactImages},
      {"Invitation", InvitationImages},  {"NewMail", NewMailImages},       {"CheckMail", CheckMailImages},
      {"MailTask", MailTaskImages},      {"Calendar", CalendarImages},     {"Anniversaries", AnniversImages},
      {"Safe", SafeImages},              {"Settings", SettingsImages},
  }};
}

QString TVlSkinMgr::GroupFolder(const QString& section) const { return skinFolder_ + section + u'/'; }

int TVlSkinMgr::GroupSize(const TVlIniDocument& ini, const QString& section) {
  bool ok = false;
  const int size = ini.ReadString(kSizeSection, section).toInt(&ok);
  const qsizetype count = ini.Entries(section).size();
  // The product is formed in qsizetype, so a long section does not overflow int. At size 256 a
  // group may list 256 pictures (256 x 256 = 65536); at size 16, 4096.
  if (!ok || size < 1 || size > kMaxSkinPictureSize || count * size > kMaxSkinStripWidth) {
    RaiseCannotRead(QStringLiteral("Skin.ini"));
  }
  return size;
}

void TVlSkinMgr::LoadImageList(const TVlIniDocument& ini, const QString& section, TVlImageList* list) {
  if (list == nullptr) {
    return;
  }
  list->Clear();
  if (!ini.HasKey(kSizeSection, section)) {
    return;
  }
  const QString folder = GroupFolder(section);
  // Existence alone leads to the cache; its contents are judged in LoadImageCache, and a false
  // result falls through to the picture files, whose result then overwrites both strips.
  if (QFileInfo::exists(folder + kBitmapCache) && QFileInfo::exists(folder + kMaskCache) &&
      LoadImageCache(ini, section, *list)) {
    return;
  }
  LoadImageFiles(ini, section, *list);
  SaveImageCache(section, *list);
}

void TVlSkinMgr::LoadImageFiles(const TVlIniDocument& ini, const QString& section, TVlImageList& list) {
  const int size = GroupSize(ini, section);
  const auto entries = ini.Entries(section);
  list.SetSize(size, size);
  list.SetAllocBy(static_cast<int>(entries.size()));
  const QString folder = GroupFolder(section);
  for (const auto& entry : entries) {
    // Only the value counts, as the file name; the name is checked before it is joined to the
    // folder.
    const QString& name = entry.second;
    if (!IsPlainRelativeName(name)) {
      RaiseCannotRead(name);
    }
    const QString file = folder + name;
    if (!QFileInfo(file).isFile()) {
      RaiseCannotRead(file);
    }
    const QString extension = QFileInfo(name).suffix().toLower();
    if (extension == QStringLiteral("ico")) {
      const QImage icon = ReadIcon(file, size);
      if (icon.isNull()) {
        RaiseCannotRead(file);
      }
      list.Add(icon);
    } else if (extension == QStringLiteral("png")) {
      QImage image(file, "png");
      if (image.isNull()) {
        RaiseCannotRead(file);
      }
      if (image.width() != size || image.height() != size) {
        image = image.scaled(size, size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
      }
      list.Add(image);
    } else if (extension == QStringLiteral("bmp")) {
      const QImage image(file, "bmp");
      if (image.isNull()) {
        RaiseCannotRead(file);
      }
      // The bitmap is handed over in its own size, unlike the two kinds above. Any other extension
      // adds nothing, so the list may end up shorter than the section.
      list.AddMasked(image, image.pixelColor(0, 0));
    }
  }
}

bool TVlSkinMgr::LoadImageCache(const TVlIniDocument& ini, const QString& section, TVlImageList& list) {
  const int size = GroupSize(ini, section);
  const int count = static_cast<int>(ini.Entries(section).size());
  list.SetSize(size, size);
  list.SetAllocBy(count);
  const QString folder = GroupFolder(section);
  const QImage bitmap = ReadPng(folder + kBitmapCache);
  const QImage mask = ReadPng(folder + kMaskCache);
  // The strips hold the pictures that were read (files of unknown kinds were
  // skipped), never more than the group lists.
  if (bitmap.isNull() || mask.isNull() || bitmap.height() != size || mask.size() != bitmap.size() ||
      bitmap.width() / size > count) {
    // Nothing has been added up to here, so the caller can go on with the picture files on an
    // empty list.
    return false;
  }
  // With size 16, a strip 48 wide gives three pictures, at x = 0, 16 and 32. The one-pixel strip
  // of an empty group gives 1 / 16 = 0 pictures.
  const int pictures = bitmap.width() / size;
  for (int n = 0; n < pictures; ++n) {
    list.Add(bitmap.copy(n * size, 0, size, size), mask.copy(n * size, 0, size, size));
  }
  return true;
}

void TVlSkinMgr::SaveImageCache(const QString& section, const TVlImageList& list) {
  const int width = list.Width();
  const int height = list.Height();
  const int count = list.Count();
  // An image of width 0 would be null and could not be written, hence at least one pixel.
  QImage bitmap(qMax(1, count * width), height, QImage::Format_RGB32);
  QImage mask(qMax(1, count * width), height, QImage::Format_Grayscale8);
  bitmap.fill(Qt::black);
  mask.fill(255);
  for (int n = 0; n < count; ++n) {
    const QImage image = list.Image(n);
    const QImage entryMask = list.Mask(n);
    for (int y = 0; y < height; ++y) {
      // The copy relies on list pictures having 32-bit pixels and masks one byte per pixel, each
      // at least the list's width and height.
      const auto* from = reinterpret_cast<const QRgb*>(image.constScanLine(y));
      auto* to = reinterpret_cast<QRgb*>(bitmap.scanLine(y)) + n * width;
      uchar* maskTo = mask.scanLine(y) + n * width;
      const uchar* maskFrom = entryMask.constScanLine(y);
      for (int x = 0; x < width; ++x) {
        // Colours are stored opaque; transparency travels in the mask strip alone.
        to[x] = from[x] | 0xff000000u;
        maskTo[x] = maskFrom[x];
      }
    }
  }
  const QString folder = GroupFolder(section);
  SavePng(bitmap, folder + kBitmapCache);
  SavePng(mask, folder + kMaskCache);
}

bool CopyImageListBitmap(QImage& picture, const TVlImageList& list, int index, QColor buttonFace) {
  picture = QImage();
  if (index < 0 || index >= list.Count()) {
    return false;
  }
  if (!buttonFace.isValid()) {
    buttonFace = QGuiApplication::palette().color(QPalette::Button);
  }
  QImage bitmap(list.Width(), list.Height(), QImage::Format_RGB32);
  bitmap.fill(Qt::white);
  {
    // The inner block ends the painter before the pixels are read and changed directly.
    QPainter painter(&bitmap);
    painter.drawImage(0, 0, list.Image(index));
  }
  const int width = bitmap.width();
  const int height = bitmap.height();
  if (width > 0 && height > 0) {
    const QRgb target = bitmap.pixel(0, 0);
    // The alpha byte is set to match how RGB32 pixels are read back, so the comparisons below work
    // on whole values.
    const QRgb face = buttonFace.rgb() | 0xff000000u;
    // If both colours were equal, a filled pixel would still match the target and the fill would
    // never end.
    if (target != face) {
      const QPoint corners[] = {{0, 0}, {width - 1, 0}, {0, height - 1}, {width - 1, height - 1}};
      std::vector<QPoint> stack;
      for (const QPoint& corner : corners) {
        stack.push_back(corner);
        // Neighbours are pushed unchecked and tested when popped: positions outside the picture
        // and pixels of another colour are dropped there. A filled pixel no longer matches, so it
        // is painted only once and the stack runs empty. A corner of another colour, or one
        // reached from an earlier corner, ends at once.
        while (!stack.empty()) {
          const QPoint p = stack.back();
          stack.pop_back();
          if (p.x() < 0 || p.y() < 0 || p.x() >= width || p.y() >= height) {
            continue;
          }
          auto* line = reinterpret_cast<QRgb*>(bitmap.scanLine(p.y()));
          if (line[p.x()] != target) {
            continue;
          }
          line[p.x()] = face;
          stack.push_back({p.x() + 1, p.y()});
          stack.push_back({p.x() - 1, p.y()});
          stack.push_back({p.x(), p.y() + 1});
          stack.push_back({p.x(), p.y() - 1});
        }
      }
    }
  }
  picture = bitmap;
  return true;
}

}  // namespace vl
