// TVlSkinMgr: fills the main window's fourteen image lists from a skin, an
// icon set in "Skins/<name>/" beside the program.
//
// "Skin.ini" describes the skin.  Section "Size" holds one integer per group,
// keyed like the group's section: the side in pixels of its square pictures
// (1 .. kMaxSkinPictureSize).  Each group's section lists its pictures, one
// key per picture in picture order (key names are free), each value a file
// name inside the group's folder "<skin folder>/<section>/".  The groups, in
// the order they are loaded:
//   SectionImages "Sections", ToolbarImages "Toolbar", MenuImages "Menu",
//   MailFolderImages "MailFolders", MsgStatusImages "MsgStatus",
//   ContactImages "Contacts", InvitationImages "Invitation",
//   NewMailImages "NewMail", CheckMailImages "CheckMail",
//   MailTaskImages "MailTask", CalendarImages "Calendar",
//   AnniversImages "Anniversaries", SafeImages "Safe",
//   SettingsImages "Settings".
// A missing "Skin.ini" raises EVelmoError 64283 and changes no list.
// A list that is not bound (null) is skipped; a bound list is cleared and
// stays empty when "Size" has no key for its group.
//
// Picture files by extension, in lower case: ".ico" (the icon of that size,
// else the largest, scaled), ".png" (scaled when of another size), ".bmp"
// (cut or extended at the right and bottom, the colour of its top-left pixel
// transparent).  Files of other extensions are skipped, so later pictures
// move up one index.  A missing or unreadable picture, a file name that leaves
// the group's folder, and a size out of range raise EVelmoError with message
// 64283 ("Nie można odczytać pliku %s" with the file name without folder);
// lists loaded before keep their pictures.
//
// Strip cache: after a group is read from its picture files, its folder gets
// "bitmap.dat" (the pictures' colours) and "mask.dat" (their masks, 8-bit
// grey, white transparent), PNG pictures one size high and (count x size)
// wide (1 wide for no pictures), picture n at x = n x size.  While both files
// exist the group is loaded from them and the picture files are not looked
// at.  A cache that cannot be read, whose strips differ in size, are not one
// size high or hold more pictures than the group lists is rebuilt from the
// picture files.  Failures to write the cache raise EVelmoError.
//
// Active and ConfigFile are the component's stored properties.  SetActive
// acts only on a component being designed (a form editor's preview; the
// program itself never designs one) and only when the value changes: false
// clears every bound list, true loads ConfigFile when that file exists.  At
// run time it changes nothing; LoadSkin is what makes a skin active.
//
// The image lists belong to the caller and must outlive their binding.
#pragma once

#include <array>
#include <utility>

#include <QColor>
#include <QImage>
#include <QString>

namespace vl {

class TVlImageList;
class TVlIniDocument;

inline constexpr int kMaxSkinPictureSize = 256;
// The widest strip a group may make (count x size), in pixels.
inline constexpr int kMaxSkinStripWidth = 65536;

class TVlSkinMgr {
 public:
  TVlSkinMgr() = default;

  bool Active() const { return active_; }
  void SetActive(bool value);
  const QString& ConfigFile() const { return configFile_; }
  void SetConfigFile(const QString& fileName) { configFile_ = fileName; }
  bool Designing() const { return designing_; }
  void SetDesigning(bool value) { designing_ = value; }

  TVlImageList* SectionImages = nullptr;
  TVlImageList* ToolbarImages = nullptr;
  TVlImageList* MenuImages = nullptr;
  TVlImageList* MailFolderImages = nullptr;
  TVlImageList* MsgStatusImages = nullptr;
  TVlImageList* ContactImages = nullptr;
  TVlImageList* InvitationImages = nullptr;
  TVlImageList* NewMailImages = nullptr;
  TVlImageList* CheckMailImages = nullptr;
  TVlImageList* MailTaskImages = nullptr;
  TVlImageList* CalendarImages = nullptr;
  TVlImageList* AnniversImages = nullptr;
  TVlImageList* SafeImages = nullptr;
  TVlImageList* SettingsImages = nullptr;

  // Loads every bound list from the skin whose "Skin.ini" is named.
  void LoadSkin(const QString& fileName);

  void LoadImageList(const TVlIniDocument& ini, const QString& section, TVlImageList* list);
  void LoadImageFiles(const TVlIniDocument& ini, const QString& section, TVlImageList& list);
  // False, leaving the list empty, when the cache is unreadable or does not
  // match the group.
  bool LoadImageCache(const TVlIniDocument& ini, const QString& section, TVlImageList& list);
  void SaveImageCache(const QString& section, const TVlImageList& list);

 private:
  // The groups in load order: section name and bound list.
  std::array<std::pair<const char*, TVlImageList*>, 14> Groups() const;
  QString GroupFolder(const QString& section) const;
  static int GroupSize(const TVlIniDocument& ini, const QString& section);

  bool active_ = false;
  bool designing_ = false;
  QString configFile_;
  QString skinFolder_;
};

// The entry drawn over white, then every corner's connected area of the
// top-left pixel's colour (read once, before the first fill) flood-filled
// (four-connected) with buttonFace, from the top-left, top-right,
// bottom-left and bottom-right corners in this order.  An invalid buttonFace
// means the application palette's button colour.  False, leaving picture
// null, for an index outside the list.
bool CopyImageListBitmap(QImage& picture, const TVlImageList& list, int index, QColor buttonFace = QColor());

}  // namespace vl
