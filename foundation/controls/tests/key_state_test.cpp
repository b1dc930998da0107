// Keys held down, as the application saw them in its key events; icons of
// file types from an icon theme made by the test.  The modifier keys on a
// real X server are tried in keyboard_input_xtest.cpp.
#include "foundation/controls/key_state.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

#include "foundation/controls/associated_icon.h"
#include "foundation/controls/image_list.h"
#include "foundation/controls/virtual_keys.h"

namespace vl {
namespace {

void SendKey(QWidget& widget, QEvent::Type type, int key, quint32 scanCode) {
  QKeyEvent event(type, key, Qt::NoModifier, scanCode, 0, 0);
  QApplication::sendEvent(&widget, &event);
}

TEST(KeyStateTest, KeysCountAsDownFromPressToRelease) {
  QLineEdit edit;
  const struct {
    int virtualKey;
    Qt::Key pressed;
  } cases[] = {{kVkF1, Qt::Key_F1}, {'A', Qt::Key_A}, {'7', Qt::Key_7}, {kVkTab, Qt::Key_Backtab},
               {kVkReturn, Qt::Key_Enter}, {kVkDelete, Qt::Key_Delete}};
  for (const auto& c : cases) {
    EXPECT_FALSE(IsKeyDown(c.virtualKey)) << c.virtualKey;
    QTest::keyPress(&edit, c.pressed);
    EXPECT_TRUE(IsKeyDown(c.virtualKey)) << c.virtualKey;
    EXPECT_FALSE(IsKeyDown(kVkEscape));
    QTest::keyRelease(&edit, c.pressed);
    EXPECT_FALSE(IsKeyDown(c.virtualKey)) << c.virtualKey;
  }
  EXPECT_FALSE(IsKeyDown(0xFF));  // unknown codes are never down
}

TEST(KeyStateTest, AReleaseIsMatchedByScanCodeAndDeactivationForgetsKeys) {
  QLineEdit edit;
  // "1" pressed, Shift pressed meanwhile, released as "!": the same key.
  SendKey(edit, QEvent::KeyPress, Qt::Key_1, 10);
  EXPECT_TRUE(IsKeyDown('1'));
  SendKey(edit, QEvent::KeyRelease, Qt::Key_Exclam, 10);
  EXPECT_FALSE(IsKeyDown('1'));

  // The release of a key held while the application lost the focus goes to
  // another program.
  SendKey(edit, QEvent::KeyPress, Qt::Key_F5, 71);
  EXPECT_TRUE(IsKeyDown(kVkF1 + 4));
  QApplicationStateChangeEvent inactive(Qt::ApplicationInactive);
  QApplication::sendEvent(qApp, &inactive);
  EXPECT_FALSE(IsKeyDown(kVkF1 + 4));
}

TEST(KeyStateTest, ModifierKeysAreAskedOfTheKeyboard) {
  // Nothing is held on the test's keyboard.
  EXPECT_FALSE(IsShiftDown());
  EXPECT_FALSE(IsCtrlWithoutAlt());
  EXPECT_FALSE(IsKeyDown(kVkShift));
  EXPECT_FALSE(IsKeyDown(kVkControl));
}

// An icon theme of one-colour pictures for three names.
class AssociatedIconTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    const QString theme = dir_.filePath(QStringLiteral("icons/testowy"));
    ASSERT_TRUE(QDir().mkpath(theme + QStringLiteral("/32x32/mimetypes")));
    QFile index(theme + QStringLiteral("/index.theme"));
    ASSERT_TRUE(index.open(QIODevice::WriteOnly));
    index.write("[Icon Theme]\nName=testowy\nDirectories=32x32/mimetypes\n\n"
                "[32x32/mimetypes]\nSize=32\nContext=MimeTypes\nType=Fixed\n");
    index.close();
    Picture(theme, "application-pdf", Qt::red);
    Picture(theme, "text-x-generic", Qt::green);
    Picture(theme, "unknown", Qt::blue);
    QIcon::setThemeSearchPaths({dir_.filePath(QStringLiteral("icons"))});
    QIcon::setThemeName(QStringLiteral("testowy"));
  }
  static void Picture(const QString& theme, const char* name, Qt::GlobalColor colour) {
    QImage image(32, 32, QImage::Format_ARGB32);
    image.fill(colour);
    ASSERT_TRUE(image.save(theme + QStringLiteral("/32x32/mimetypes/") + QLatin1String(name) + QStringLiteral(".png")));
  }
  QTemporaryDir dir_;
};

TEST_F(AssociatedIconTest, TheTypesIconElseItsGenericOneElseUnknown) {
  TVlImageList list(16, 16);
  const struct {
    const char* file;
    QColor colour;
  } cases[] = {
      {"faktura.pdf", Qt::red},           // application-pdf
      {"notatki.txt", Qt::green},         // text-plain has none: its generic text-x-generic
      {"dane.nieznane-rozszerzenie", Qt::blue},  // unknown type: "unknown"
  };
  for (const auto& c : cases) {
    const int index = AddAssociatedIcon(dir_.filePath(QLatin1String(c.file)), list);
    EXPECT_EQ(index, list.Count() - 1);
    EXPECT_EQ(list.Image(index).pixelColor(8, 8), c.colour) << c.file;
    EXPECT_EQ(list.Image(index).pixelColor(15, 15), c.colour) << c.file;  // scaled to the list's size
  }
  // Without the theme's pictures the style's file icon still fills an entry.
  QIcon::setThemeName(QStringLiteral("brak"));
  EXPECT_EQ(AddAssociatedIcon(dir_.filePath(QStringLiteral("faktura.pdf")), list), 3);
  EXPECT_EQ(list.Count(), 4);
}

}  // namespace
}  // namespace vl
