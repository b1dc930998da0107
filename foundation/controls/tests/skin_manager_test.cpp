// Skins load from Skins/<name>/Skin.ini into the image lists through the strip
// cache; the corner flood fill of CopyImageListBitmap.  The fixture skin is
// written by the test with pictures drawn here.
#include "foundation/controls/skin_manager.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>

#include "foundation/controls/image_list.h"
#include "foundation/vl_types.h"

namespace vl {
namespace {

constexpr QRgb kRed = 0xffff0000u;
constexpr QRgb kBlue = 0xff0000ffu;
constexpr QRgb kGreen = 0xff00ff00u;
constexpr QRgb kMagenta = 0xffff00ffu;
constexpr QRgb kFace = 0xffc0c0c0u;

QImage Solid(int width, int height, QRgb colour, QImage::Format format = QImage::Format_ARGB32) {
  QImage image(width, height, format);
  image.fill(colour);
  return image;
}

class SkinManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(root_.isValid());
    skin_ = root_.path() + QStringLiteral("/Skins/Test/");
    ASSERT_TRUE(QDir().mkpath(skin_ + QStringLiteral("Sections")));
    ASSERT_TRUE(QDir().mkpath(skin_ + QStringLiteral("Toolbar")));
    // Sections, 16 pixels: a half-transparent PNG, a BMP on a magenta
    // background that is wider and lower than the group's size, a file of an
    // unknown kind (skipped) and a PNG of another size (scaled).
    QImage first = Solid(16, 16, 0);
    for (int x = 0; x < 8; ++x) {
      for (int y = 0; y < 16; ++y) first.setPixel(x, y, kBlue);
    }
    ASSERT_TRUE(first.save(Group("Sections") + "first.png"));
    QImage second = Solid(20, 10, kMagenta, QImage::Format_RGB32);
    second.setPixel(3, 4, kGreen);
    second.setPixel(18, 5, kGreen);  // beyond the group's width: cut away
    ASSERT_TRUE(second.save(Group("Sections") + "second.bmp"));
    QFile text(Group("Sections") + "notes.txt");
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    ASSERT_TRUE(Solid(32, 32, kRed).save(Group("Sections") + "third.png"));
    ASSERT_TRUE(Solid(8, 8, kGreen).save(Group("Toolbar") + "tool-1.png"));
    WriteIni(
        "[Size]\nSections=16\nToolbar=8\n"
        "[Sections]\na=first.png\nb=second.bmp\nc=notes.txt\nd=third.png\n"
        "[Toolbar]\nx=tool-1.png\n"
        "[Menu]\nm=missing.png\n");
    Bind();
  }
  void WriteIni(const char* text) {
    QFile ini(skin_ + QStringLiteral("Skin.ini"));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ini.write(text);
  }
  void Bind() {
    manager_.SectionImages = &sections_;
    manager_.ToolbarImages = &toolbar_;
    manager_.MenuImages = &menu_;
  }
  QString Group(const char* section) const { return skin_ + QString::fromLatin1(section) + u'/'; }
  QString Ini() const { return skin_ + QStringLiteral("Skin.ini"); }
  QList<QImage> Pictures(const TVlImageList& list) const {
    QList<QImage> pictures;
    for (int i = 0; i < list.Count(); ++i) pictures.append(list.Image(i));
    return pictures;
  }

  QTemporaryDir root_;
  QString skin_;
  TVlSkinMgr manager_;
  TVlImageList sections_;
  TVlImageList toolbar_;
  TVlImageList menu_{4, 4};
};

TEST_F(SkinManagerTest, LoadsPicturesByKindIntoTheBoundLists) {
  menu_.Add(Solid(4, 4, kRed));  // a group without a size is emptied
  manager_.LoadSkin(Ini());
  EXPECT_TRUE(manager_.Active());
  EXPECT_EQ(manager_.ConfigFile(), Ini());
  EXPECT_EQ(menu_.Count(), 0);
  ASSERT_EQ(sections_.Count(), 3);
  EXPECT_EQ(sections_.Width(), 16);
  EXPECT_EQ(toolbar_.Count(), 1);
  EXPECT_EQ(toolbar_.Width(), 8);

  const QImage first = sections_.Image(0);
  EXPECT_EQ(first.pixel(0, 0), kBlue);
  EXPECT_EQ(qAlpha(first.pixel(12, 3)), 0);
  // The BMP: magenta is transparent, the green dot stays, the picture is cut
  // at the right and extended (transparent) at the bottom.
  const QImage second = sections_.Image(1);
  EXPECT_EQ(qAlpha(second.pixel(0, 0)), 0);
  EXPECT_EQ(second.pixel(3, 4), kGreen);
  EXPECT_EQ(qAlpha(second.pixel(3, 12)), 0);
  EXPECT_EQ(sections_.Mask(1).pixelColor(3, 4).value(), 0);
  EXPECT_EQ(sections_.Mask(1).pixelColor(0, 0).value(), 255);
  // The unknown file was skipped: the scaled red picture moved up.
  EXPECT_EQ(sections_.Image(2).pixel(15, 15), kRed);
}

TEST_F(SkinManagerTest, WritesTheStripCacheAndLoadsFromItNextTime) {
  manager_.LoadSkin(Ini());
  const QImage bitmap(Group("Sections") + "bitmap.dat", "png");
  const QImage mask(Group("Sections") + "mask.dat", "png");
  ASSERT_FALSE(bitmap.isNull());
  EXPECT_EQ(bitmap.size(), QSize(48, 16));
  EXPECT_EQ(mask.size(), QSize(48, 16));
  EXPECT_EQ(bitmap.pixel(16 + 3, 4) & 0xffffffu, kGreen & 0xffffffu);
  EXPECT_EQ(qGray(mask.pixel(16 + 3, 4)), 0);
  EXPECT_EQ(qGray(mask.pixel(16, 0)), 255);
  const QList<QImage> fromFiles = Pictures(sections_);

  // The cache is not checked against the pictures: a changed picture file is
  // not seen while both cache files exist.
  ASSERT_TRUE(Solid(16, 16, kGreen).save(Group("Sections") + "first.png"));
  TVlImageList again;
  manager_.SectionImages = &again;
  manager_.LoadSkin(Ini());
  EXPECT_EQ(Pictures(again), fromFiles);

  // Without mask.dat the pictures are read again and both files rewritten.
  ASSERT_TRUE(QFile::remove(Group("Sections") + "mask.dat"));
  manager_.LoadSkin(Ini());
  EXPECT_EQ(again.Image(0).pixel(12, 3), kGreen);
  EXPECT_TRUE(QFileInfo::exists(Group("Sections") + "mask.dat"));
  EXPECT_EQ(QImage(Group("Sections") + "bitmap.dat", "png").pixel(12, 3) & 0xffffffu, kGreen & 0xffffffu);
}

TEST_F(SkinManagerTest, UnusableCacheIsRebuiltFromThePictures) {
  manager_.LoadSkin(Ini());
  const QList<QImage> fromFiles = Pictures(sections_);
  struct Damage {
    const char* what;
    QImage bitmap;
  };
  const Damage damages[] = {
      {"wrong height", Solid(48, 15, kRed, QImage::Format_RGB32)},
      {"more pictures than keys", Solid(16 * 5, 16, kRed, QImage::Format_RGB32)},
      {"not a picture", QImage()},
  };
  for (const Damage& damage : damages) {
    const QString file = Group("Sections") + "bitmap.dat";
    QFile::remove(file);
    if (damage.bitmap.isNull()) {
      QFile garbage(file);
      ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
      garbage.write("not a picture");
    } else {
      ASSERT_TRUE(damage.bitmap.save(file, "png"));
    }
    manager_.LoadSkin(Ini());
    EXPECT_EQ(Pictures(sections_), fromFiles) << damage.what;
    EXPECT_EQ(QImage(file, "png").size(), QSize(48, 16)) << damage.what;
  }
}

TEST_F(SkinManagerTest, MissingPictureRaisesAndEarlierListsKeepTheirPictures) {
  WriteIni(
      "[Size]\nSections=16\nToolbar=8\nMenu=4\n"
      "[Sections]\na=first.png\n"
      "[Toolbar]\nx=tool-1.png\n"
      "[Menu]\nm=missing-file.png\n");
  try {
    manager_.LoadSkin(Ini());
    FAIL() << "no error";
  } catch (const EVelmoError& error) {
    EXPECT_EQ(error.Message(), QStringLiteral("Nie można odczytać pliku missing-file.png"));
  }
  EXPECT_EQ(sections_.Count(), 1);
  EXPECT_EQ(toolbar_.Count(), 1);
  EXPECT_EQ(menu_.Count(), 0);
}

TEST_F(SkinManagerTest, MissingSkinFileRaisesAndKeepsThePictures) {
  manager_.LoadSkin(Ini());
  ASSERT_EQ(sections_.Count(), 3);
  EXPECT_THROW(manager_.LoadSkin(skin_ + QStringLiteral("../Other/Skin.ini")), EVelmoError);
  EXPECT_EQ(sections_.Count(), 3);
  EXPECT_EQ(manager_.ConfigFile(), Ini());
}

TEST_F(SkinManagerTest, SetActiveActsOnlyWhileDesigned) {
  // At run time it changes nothing: a loaded skin stays, none is loaded.
  manager_.LoadSkin(Ini());
  manager_.SetActive(false);
  EXPECT_TRUE(manager_.Active());
  EXPECT_EQ(sections_.Count(), 3);
  TVlSkinMgr idle;
  idle.SectionImages = &toolbar_;
  idle.SetConfigFile(Ini());
  idle.SetActive(true);
  EXPECT_FALSE(idle.Active());
  EXPECT_EQ(toolbar_.Count(), 1);

  // While designed: false clears every bound list, true loads ConfigFile,
  // the same value again does nothing.
  manager_.SetDesigning(true);
  manager_.SetActive(false);
  EXPECT_FALSE(manager_.Active());
  EXPECT_EQ(sections_.Count(), 0);
  EXPECT_EQ(toolbar_.Count(), 0);
  manager_.SetActive(true);
  EXPECT_TRUE(manager_.Active());
  EXPECT_EQ(sections_.Count(), 3);
  sections_.Clear();
  manager_.SetActive(true);
  EXPECT_EQ(sections_.Count(), 0);

  // A ConfigFile that does not exist: active, nothing loaded, no error.
  manager_.SetActive(false);
  manager_.SetConfigFile(skin_ + QStringLiteral("missing.ini"));
  manager_.SetActive(true);
  EXPECT_TRUE(manager_.Active());
  EXPECT_EQ(sections_.Count(), 0);
}

TEST_F(SkinManagerTest, NamesOutsideTheGroupAndBadSizesAreRefused) {
  ASSERT_TRUE(Solid(16, 16, kRed).save(skin_ + QStringLiteral("outside.png")));
  const char* inis[] = {
      "[Size]\nSections=16\n[Sections]\na=../outside.png\n",
      "[Size]\nSections=16\n[Sections]\na=/etc/passwd.png\n",
      "[Size]\nSections=0\n[Sections]\na=first.png\n",
      "[Size]\nSections=x\n[Sections]\na=first.png\n",
      "[Size]\nSections=100000\n[Sections]\na=first.png\n",
  };
  for (const char* ini : inis) {
    WriteIni(ini);
    EXPECT_THROW(manager_.LoadSkin(Ini()), EVelmoError) << ini;
    EXPECT_FALSE(QFileInfo::exists(Group("Sections") + "bitmap.dat")) << ini;
  }
}

TEST_F(SkinManagerTest, IconsAreTakenAtTheGroupsSize) {
  QImage icon = Solid(32, 32, 0);
  for (int x = 0; x < 32; ++x) {
    for (int y = 0; y < 16; ++y) icon.setPixel(x, y, kBlue);
  }
  if (!icon.save(Group("Toolbar") + "big.ico", "ico")) {
    GTEST_SKIP() << "no icon writer in this Qt";
  }
  WriteIni("[Size]\nToolbar=8\n[Toolbar]\nx=big.ico\ny=tool-1.png\n");
  manager_.LoadSkin(Ini());
  ASSERT_EQ(toolbar_.Count(), 2);
  EXPECT_EQ(toolbar_.Image(0).size(), QSize(8, 8));
  EXPECT_EQ(toolbar_.Image(0).pixel(1, 1), kBlue);
  EXPECT_EQ(qAlpha(toolbar_.Image(0).pixel(1, 6)), 0);
  EXPECT_EQ(toolbar_.Image(1).pixel(0, 0), kGreen);
}

TEST(CopyImageListBitmapTest, CornerAreasOfTheTopLeftColourTakeTheButtonFace) {
  // Red background; a blue frame encloses a red island; the bottom-right
  // corner is green and is not reached by the red area.
  QImage picture = Solid(10, 10, kRed);
  for (int i = 2; i <= 7; ++i) {
    picture.setPixel(i, 2, kBlue);
    picture.setPixel(i, 7, kBlue);
    picture.setPixel(2, i, kBlue);
    picture.setPixel(7, i, kBlue);
  }
  for (int x = 8; x < 10; ++x) {
    for (int y = 8; y < 10; ++y) picture.setPixel(x, y, kGreen);
  }
  TVlImageList list(10, 10);
  list.Add(picture);
  QImage result;
  ASSERT_TRUE(CopyImageListBitmap(result, list, 0, QColor::fromRgb(kFace)));
  EXPECT_EQ(result.pixel(0, 0), kFace);
  EXPECT_EQ(result.pixel(9, 0), kFace);
  EXPECT_EQ(result.pixel(0, 9), kFace);
  EXPECT_EQ(result.pixel(7, 9), kFace);   // the red border reaches here
  EXPECT_EQ(result.pixel(9, 9), kGreen);  // another colour's corner stays
  EXPECT_EQ(result.pixel(2, 2), kBlue);
  EXPECT_EQ(result.pixel(4, 4), kRed);    // the enclosed island is not reached
}

TEST(CopyImageListBitmapTest, TransparentBackgroundBecomesButtonFaceAndBadIndexGivesNothing) {
  QImage picture = Solid(6, 6, 0);
  picture.setPixel(3, 3, kBlue);
  TVlImageList list(6, 6);
  list.Add(picture);
  QImage result;
  ASSERT_TRUE(CopyImageListBitmap(result, list, 0, QColor::fromRgb(kFace)));
  EXPECT_EQ(result.pixel(5, 5), kFace);
  EXPECT_EQ(result.pixel(3, 3), kBlue);
  // A face colour equal to the background changes nothing and ends.
  ASSERT_TRUE(CopyImageListBitmap(result, list, 0, QColor(Qt::white)));
  EXPECT_EQ(result.pixel(0, 0), 0xffffffffu);
  EXPECT_FALSE(CopyImageListBitmap(result, list, 1, QColor::fromRgb(kFace)));
  EXPECT_TRUE(result.isNull());
  EXPECT_FALSE(CopyImageListBitmap(result, list, -1));
}

}  // namespace
}  // namespace vl
