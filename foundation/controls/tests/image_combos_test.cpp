// The dictionary combo boxes over engine tables: items with pictures and
// "(Brak)", the choice shown for a key (null, unknown and duplicate texts),
// the key written for a choice (null for "(Brak)", the first row of a
// duplicate text) and read back after posting, a write refused outside edit
// state; the picture-and-colour combo drawn into the closed box and the list
// (a grab() checks picture, colour square, white for null, and text).
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QPainter>
#include <QStyleOptionComboBox>
#include <QTest>

#include <memory>
#include <string>

#include "dbengine/sql/tests/dataset_fixture.h"
#include "foundation/controls/image_list.h"
#include "foundation/controls/tests/dialog_closer.h"
#include "foundation/controls/vl_combo_box_img_clr.h"
#include "foundation/controls/vl_image_combo_box.h"

namespace vl {
namespace {

using namespace orvane;
using namespace orvane::dataset_tests;

// "Święto" in Windows-1250.
const std::string kFeastBytes = "\x8Cwi\xEAto";

// A 16 x 16 picture of one colour whose bottom-right quarter is transparent.
QImage Picture(QColor Color) {
  // The format needs an alpha channel for the transparent quarter. Pixel (2, 2) is then solid and
  // (12, 12) transparent, the two points the drawing tests probe.
  QImage picture(16, 16, QImage::Format_ARGB32);
  picture.fill(Color);
  for (int y = 8; y < 16; ++y) {
    for (int x = 8; x < 16; ++x) picture.setPixelColor(x, y, Qt::transparent);
  }
  return picture;
}

// Sets up a lookup table of types and a table of records that refer to it by key, each behind its
// own data source. The tests move through the records and compare the combo's choice with the
// stored keys.
class ImageCombosTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto types = LayOut({Column("annivers_type_id", dtInteger, 0, stAutoInc),
                               Column("annivers_type", dtString, 40), Column("picture_id", dtInteger)});
    Folder.CreateTable("annivers_types", types, {IndexOn(types, "", {1}, true)});
    const auto people = LayOut({Column("annivers_id", dtInteger, 0, stAutoInc), Column("name", dtString, 40),
                                Column("annivers_type_id", dtInteger)});
    Folder.CreateTable("anniversaries", people, {IndexOn(people, "", {1}, true)});
    const auto categories = LayOut({Column("cal_category_id", dtInteger, 0, stAutoInc),
                                    Column("cal_category", dtString, 40), Column("color", dtInteger),
                                    Column("picture_id", dtInteger)});
    Folder.CreateTable("cal_categories", categories, {IndexOn(categories, "", {1}, true)});

    Types = std::make_unique<TTableDataSet>(Folder.DirA, "annivers_types");
    Types->Open();
    const TVariant null = TVariant::Null();
    // The auto-increment field numbers these rows 1 to 5 in this order, and the tests rely on it:
    // "Imieniny" has the keys 2 and 4, and "Rocznica" has no picture.
    for (const auto& [text, picture] : std::vector<std::pair<std::string, TVariant>>{
             {"Urodziny", 0}, {"Imieniny", 1}, {"Rocznica", null}, {"Imieniny", 2}, {kFeastBytes, 1}}) {
      Types->Append();
      Types->FieldByName("annivers_type").SetAsString(text);
      Types->FieldByName("picture_id").SetValue(picture);
      Types->Post();
    }
    Records = std::make_unique<TTableDataSet>(Folder.DirA, "anniversaries");
    Records->Open();
    // Records 1 to 5 get these keys in turn. Null and 99 match no type, and 4 belongs to the
    // second row of the duplicate text.
    for (const TVariant& key : {TVariant(2), null, TVariant(99), TVariant(4), TVariant(5)}) {
      Records->Append();
      Records->FieldByName("name").SetAsString("osoba");
      Records->FieldByName("annivers_type_id").SetValue(key);
      Records->Post();
    }
    TypesSource.SetDataSet(Types.get());
    RecordsSource.SetDataSet(Records.get());
    // The order counts: picture_id is the position in this list, so 0 is blue, 1 yellow and 2
    // magenta.
    Images.Add(Picture(Qt::blue));
    Images.Add(Picture(Qt::yellow));
    Images.Add(Picture(Qt::magenta));
  }

  // Joins the two sides: the data source and field hold the key to read and write, while the
  // lookup source supplies the keys, texts and pictures of the items.
  void Bind(TVlImageComboBox& Combo) {
    Combo.SetImages(&Images);
    Combo.SetDataSource(&RecordsSource);
    Combo.SetDataField(QStringLiteral("annivers_type_id"));
    Combo.SetLookupSource(&TypesSource);
    Combo.SetLookupField(QStringLiteral("annivers_type_id"));
    Combo.SetLookupDisplay(QStringLiteral("annivers_type"));
    Combo.SetPictureField(QStringLiteral("picture_id"));
  }

  // The record's key as stored, read again from the table.
  TVariant StoredKey(int RecNo) {
    TTableDataSet check(Folder.DirA, "anniversaries");
    check.Open();
    check.SetRecNo(RecNo);
    return check.FieldByName("annivers_type_id").Value();
  }

  // Destroyed last, after the data sets that use its tables. The data sources are declared after
  // the data sets and so go before them.
  TEngineFolder Folder;
  std::unique_ptr<TTableDataSet> Types;
  std::unique_ptr<TTableDataSet> Records;
  TDataSource TypesSource;
  TDataSource RecordsSource;
  TVlImageList Images{16, 16};
};

TEST_F(ImageCombosTest, ItemsAndTheChoiceShownForAKey) {
  TVlImageComboBox combo;
  Bind(combo);
  struct Case {
    int RecNo;
    int Index;
  };
  // Keys 2, null, 99 (unknown), 4 (a second "Imieniny": the first is shown), 5.
  for (const Case c : {Case{1, 2}, Case{2, 0}, Case{3, 0}, Case{4, 2}, Case{5, 5}}) {
    Records->SetRecNo(c.RecNo);
    combo.RefreshItems();
    EXPECT_EQ(combo.currentIndex(), c.Index) << "record " << c.RecNo;
    // Filling the items runs through the lookup data set itself and leaves it at its end, so its
    // position does not survive a refresh.
    EXPECT_TRUE(Types->Eof());
  }
  const QStringList texts = {QStringLiteral("(Brak)"), QStringLiteral("Urodziny"), QStringLiteral("Imieniny"),
                             QStringLiteral("Rocznica"), QStringLiteral("Imieniny"), QString::fromUtf8("Święto")};
  ASSERT_EQ(combo.count(), texts.size());
  // "(Brak)" at 0 and the type without a picture both give -1, and exactly these two have a null
  // icon.
  const int pictures[] = {-1, 0, 1, -1, 2, 1};
  for (int i = 0; i < combo.count(); ++i) {
    EXPECT_EQ(combo.itemText(i), texts[i]);
    EXPECT_EQ(combo.ItemImageIndex(i), pictures[i]);
    EXPECT_EQ(combo.itemIcon(i).isNull(), pictures[i] == -1);
  }
  EXPECT_EQ(combo.itemIcon(1).pixmap(16, 16).toImage().pixelColor(2, 2), QColor(Qt::blue));
  EXPECT_EQ(combo.IndexOfText(QStringLiteral("Imieniny")), 2);
  // The search for a text is case-sensitive, and for a duplicate it gives the first position.
  EXPECT_EQ(combo.IndexOfText(QStringLiteral("imieniny")), -1);

  // Without a data source there is no key to show, yet the items are still filled: five types and
  // "(Brak)", which is the one chosen.
  TVlImageComboBox unbound;
  unbound.SetLookupSource(&TypesSource);
  unbound.SetLookupDisplay(QStringLiteral("annivers_type"));
  unbound.SetPictureField(QStringLiteral("picture_id"));
  unbound.RefreshItems();
  EXPECT_EQ(unbound.count(), 6);
  EXPECT_EQ(unbound.currentIndex(), 0);
}

TEST_F(ImageCombosTest, ChoosingWritesTheKeyOfTheFirstRowWithTheText) {
  TVlImageComboBox combo;
  Bind(combo);
  combo.show();
  struct Case {
    int RecNo;
    int Choice;
    TVariant Key;
  };
  // The second "Imieniny" writes the first one's key; "(Brak)" writes null.
  for (const Case& c : {Case{1, 4, TVariant(2)}, Case{4, 0, TVariant::Null()}, Case{2, 5, TVariant(5)},
                        Case{3, 1, TVariant(1)}}) {
    Records->SetRecNo(c.RecNo);
    combo.RefreshItems();
    // The record must be in edit state before the key press; the next test shows that a choice is
    // refused otherwise.
    Records->Edit();
    // The user's choice, by an arrow key from a neighbour.
    combo.setCurrentIndex(c.Choice > 0 ? c.Choice - 1 : 1);
    QTest::keyClick(&combo, c.Choice > 0 ? Qt::Key_Down : Qt::Key_Up);
    ASSERT_EQ(combo.currentIndex(), c.Choice);
    Records->Post();
    EXPECT_TRUE(StoredKey(c.RecNo) == c.Key) << "record " << c.RecNo;
  }
}

TEST_F(ImageCombosTest, AChoiceOutsideEditStateIsReportedAndChangesNothing) {
  TVlImageComboBox combo;
  Bind(combo);
  combo.show();
  Records->SetRecNo(1);
  combo.RefreshItems();
  test::DialogCloser closer;
  QTest::keyClick(&combo, Qt::Key_Down);
  // Waits, because the message may appear only after the key event has been handled.
  EXPECT_TRUE(QTest::qWaitFor([&closer] { return closer.Texts.size() == 1; }));
  EXPECT_EQ(closer.Icons[0], QMessageBox::Warning);
  EXPECT_FALSE(closer.Texts[0].isEmpty());
  EXPECT_EQ(Records->State(), TDataSetState::dsBrowse);
  EXPECT_TRUE(StoredKey(1) == TVariant(2));

  // Without a data source a choice writes nothing.
  TVlImageComboBox loose;
  loose.addItem(QStringLiteral("(Brak)"));
  loose.addItem(QStringLiteral("x"));
  loose.show();
  QTest::keyClick(&loose, Qt::Key_Down);
  // The count is still 1 from the refusal above, so the loose combo did not warn either.
  EXPECT_EQ(closer.Texts.size(), 1);
}

class ColorComboTest : public ImageCombosTest {
 protected:
  void SetUp() override {
    ImageCombosTest::SetUp();
    Categories = std::make_unique<TTableDataSet>(Folder.DirA, "cal_categories");
    Categories->Open();
    const TVariant null = TVariant::Null();
    // Colours as stored: 0x00BBGGRR.
    for (const auto& [text, color, picture] : std::vector<std::tuple<std::string, TVariant, TVariant>>{
             {"Praca", TVariant(0x0000FF), TVariant(0)}, {"Dom", null, TVariant(1)},
             {"Bez obrazka", TVariant(0x00FF00), null}}) {
      Categories->Append();
      Categories->FieldByName("cal_category").SetAsString(text);
      Categories->FieldByName("color").SetValue(color);
      Categories->FieldByName("picture_id").SetValue(picture);
      Categories->Post();
    }
    // Closed on purpose: RefreshItems has to open the data set itself, which the refresh test
    // checks with Active().
    Categories->Close();
    CategoriesSource.SetDataSet(Categories.get());
    Combo.SetDataSource(&CategoriesSource);
    Combo.SetTextField(QStringLiteral("cal_category"));
    Combo.SetColorField(QStringLiteral("color"));
    Combo.SetPictureIndexField(QStringLiteral("picture_id"));
    Combo.resize(220, 24);
  }

  // The closed box's drawing of item Index, and where its item is drawn.
  QImage Closed(int Index, QRect& Field) {
    Combo.setCurrentIndex(Index);
    // The style gives the place of the edit field only for a filled-in option, and the drawing is
    // checked relative to that place because frame widths differ between styles.
    QStyleOptionComboBox option;
    option.initFrom(&Combo);
    option.editable = false;
    Field = Combo.style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, &Combo);
    return Combo.grab().toImage();
  }

  // Looks for a pixel darker than mid-grey. Pure red (87), green (127) and blue (39) also count as
  // dark, so Area must keep clear of the picture and the colour square.
  static bool HasInk(const QImage& Image, const QRect& Area) {
    for (int y = Area.top(); y <= Area.bottom(); ++y) {
      for (int x = Area.left(); x <= Area.right(); ++x) {
        if (qGray(Image.pixel(x, y)) < 128) return true;
      }
    }
    return false;
  }

  std::unique_ptr<TTableDataSet> Categories;
  TDataSource CategoriesSource;
  TVlDBComboBoxImgClr Combo;
};

TEST_F(ColorComboTest, RefreshNeedsAnImageListThenFillsFromTheDataSet) {
  Combo.AddItem(-1, Qt::red, QStringLiteral("stare"));
  Combo.RefreshItems();  // no image list: the items stay
  ASSERT_EQ(Combo.count(), 1);
  EXPECT_EQ(Combo.itemText(0), QStringLiteral("stare"));

  Combo.SetImageList(&Images);
  Combo.RefreshItems();
  EXPECT_TRUE(Categories->Active());
  // Three categories and "(Brak)"; the old item "stare" has been replaced.
  ASSERT_EQ(Combo.count(), 4);
  const TObjectItem none = Combo.Item(0);
  EXPECT_EQ(none.Text, QStringLiteral("(Brak)"));
  EXPECT_EQ(none.PictureIndex, -1);
  EXPECT_EQ(none.Color, QColor(Qt::white));
  EXPECT_EQ(Combo.Item(1).Color, QColor(Qt::red));
  EXPECT_EQ(Combo.Item(1).PictureIndex, 0);
  EXPECT_EQ(Combo.Item(2).Color, QColor(Qt::white));
  EXPECT_EQ(Combo.Item(3).PictureIndex, -1);
  EXPECT_EQ(Combo.Item(3).Color, QColor(Qt::green));
  EXPECT_EQ(Combo.IndexOfText(QStringLiteral("Dom")), 2);
  EXPECT_EQ(Combo.IndexOfText(QStringLiteral("dom")), -1);

  // Freed, the owner's data source is forgotten and refreshing keeps the items.
  {
    // Lives only to the end of the block, so the combo must notice its destruction and not keep a
    // dangling pointer.
    TDataSource passing;
    passing.SetDataSet(Categories.get());
    Combo.SetDataSource(&passing);
  }
  EXPECT_EQ(Combo.DataSource(), nullptr);
  Combo.RefreshItems();
  EXPECT_EQ(Combo.count(), 4);
}

TEST_F(ColorComboTest, TheClosedBoxShowsPictureColourSquareAndText) {
  Combo.SetImageList(&Images);
  Combo.RefreshItems();
  Combo.show();
  QRect field;
  // "Praca": blue picture (white where it is transparent), red square, text.
  QImage shot = Closed(1, field);
  // The picture takes x 0 to 15 from here and the colour square follows from 16. The square is
  // still red at 16 + 14 and already white at 16 + 15.
  const QPoint corner = field.topLeft();
  EXPECT_EQ(shot.pixelColor(corner + QPoint(2, 2)), QColor(Qt::blue));
  EXPECT_EQ(shot.pixelColor(corner + QPoint(12, 12)), QColor(Qt::white));
  EXPECT_EQ(shot.pixelColor(corner + QPoint(16 + 7, 7)), QColor(Qt::red));
  EXPECT_EQ(shot.pixelColor(corner + QPoint(16 + 14, 14)), QColor(Qt::red));
  EXPECT_EQ(shot.pixelColor(corner + QPoint(16 + 15, 7)), QColor(Qt::white));
  EXPECT_TRUE(HasInk(shot, QRect(corner + QPoint(40, 2), QSize(30, 10))));
  // The strip from 32 to 38 lies between square and text and must be empty, which also shows that
  // the ink found from 40 on is the text.
  EXPECT_FALSE(HasInk(shot, QRect(corner + QPoint(32, 0), QSize(7, 14))));

  // "Dom": null colour, a white square after a yellow picture.
  shot = Closed(2, field);
  EXPECT_EQ(shot.pixelColor(corner + QPoint(2, 2)), QColor(Qt::yellow));
  EXPECT_EQ(shot.pixelColor(corner + QPoint(16 + 7, 7)), QColor(Qt::white));

  // "Bez obrazka": no picture, a green square and its text.
  shot = Closed(3, field);
  EXPECT_EQ(shot.pixelColor(corner + QPoint(2, 2)), QColor(Qt::white));
  EXPECT_EQ(shot.pixelColor(corner + QPoint(16 + 7, 7)), QColor(Qt::green));
  EXPECT_TRUE(HasInk(shot, QRect(corner + QPoint(40, 2), QSize(30, 10))));
}

TEST_F(ColorComboTest, TheListDrawsTheSelectedItemOnTheHighlight) {
  Combo.SetImageList(&Images);
  Combo.RefreshItems();
  Combo.setCurrentIndex(1);
  Combo.show();
  Combo.showPopup();
  QAbstractItemView* view = Combo.view();
  const QRect selected = view->visualRect(view->model()->index(1, 0));
  const QRect other = view->visualRect(view->model()->index(3, 0));
  EXPECT_EQ(selected.height(), 16);
  // visualRect gives viewport coordinates, so the viewport is grabbed and not the whole view with
  // its frame.
  const QImage shot = view->viewport()->grab().toImage();
  const QColor highlight = Combo.palette().color(QPalette::Highlight);
  // x 34 lies behind the square and before the text, where only the row's background shows: the
  // highlight for the selected row, white for the other.
  EXPECT_EQ(shot.pixelColor(selected.topLeft() + QPoint(34, 7)), highlight);
  EXPECT_EQ(shot.pixelColor(selected.topLeft() + QPoint(2, 2)), QColor(Qt::blue));
  // The picture is copied opaque: its transparent part stays white.
  EXPECT_EQ(shot.pixelColor(selected.topLeft() + QPoint(12, 12)), QColor(Qt::white));
  EXPECT_EQ(shot.pixelColor(selected.topLeft() + QPoint(16 + 7, 7)), QColor(Qt::red));
  EXPECT_EQ(shot.pixelColor(other.topLeft() + QPoint(34, 7)), QColor(Qt::white));
  EXPECT_EQ(shot.pixelColor(other.topLeft() + QPoint(16 + 7, 7)), QColor(Qt::green));
  Combo.hidePopup();
}

}  // namespace
}  // namespace vl
