// The photo control over an engine table with a graphic BLOB: a BMP file is
// stored as a JPEG of its size, a JPG as its own bytes, files that do not
// decode (or that the JPEG encoder refuses) leave the stored photo and are
// reported; saving to BMP and JPG files (the Save dialog's naming), clearing
// with OnClear, the commands' enabled states, FitInWindow and AutoSize, a
// damaged BLOB, and a scan from SANE's test device.
#include <gtest/gtest.h>

#include <QAction>
#include <QFile>
#include <QFileDialog>
#include <QMenu>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <string>

#include "dbengine/sql/tests/dataset_fixture.h"
#include "foundation/controls/db_jpeg_image.h"
#include "foundation/controls/tests/dialog_closer.h"
#include "foundation/controls/tests/modal_answer.h"

namespace vl {
namespace {

using namespace orvane;
using namespace orvane::dataset_tests;

// A file that cannot be opened reads as empty, so the result does not tell a missing file from an
// empty one.
QByteArray FileBytes(const QString& Name) {
  QFile file(Name);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Replaces what the file held. A failed ASSERT returns from this helper alone; the calling test
// goes on with the failure recorded.
void WriteFile(const QString& Name, const QByteArray& Bytes) {
  QFile file(Name);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(Bytes);
}

// Left half red, right half blue: at width 40, x 0 to 19 is red and 20 to 39 blue. Large flat
// areas come through JPEG compression nearly unchanged, so single pixels can be checked.
QImage Pattern(int Width, int Height) {
  QImage image(Width, Height, QImage::Format_RGB32);
  for (int y = 0; y < Height; ++y) {
    for (int x = 0; x < Width; ++x) image.setPixelColor(x, y, x < Width / 2 ? QColor(200, 30, 30) : QColor(30, 30, 200));
  }
  return image;
}

// Two contacts without a photo, the first one current, with the control attached to them. The
// table "nobody" stays empty for the test that needs a dataset without records.
class DBJpegImageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto fields = LayOut({Column("contact_id", dtInteger, 0, stAutoInc), Column("name", dtString, 40),
                                Column("Picture", dtBlob, 0, stGraphic)});
    Folder.CreateTable("contacts", fields, {IndexOn(fields, "", {1}, true)});
    Folder.CreateTable("nobody", fields, {IndexOn(fields, "", {1}, true)});
    Contacts = std::make_unique<TTableDataSet>(Folder.DirA, "contacts");
    Contacts->Open();
    for (const char* name : {"Anna", "Piotr"}) {
      Contacts->Append();
      Contacts->FieldByName("name").SetAsString(name);
      Contacts->Post();
    }
    Contacts->First();
    Source.SetDataSet(Contacts.get());

    Parent.resize(200, 150);
    // Owned by Parent, which is declared after Source and Contacts and so is destroyed before
    // them, taking the control along while its data still exists.
    Image = new TDBJpegImage(&Parent);
    Image->SetDataField(QStringLiteral("Picture"));
    Image->SetDataSource(&Source);
    Image->BeforeEdit = [this](TDBJpegImage&) { ++Before; };
    Image->AfterEdit = [this](TDBJpegImage&) { ++After; };

    Bmp = Files.filePath(QStringLiteral("photo.bmp"));
    ASSERT_TRUE(Pattern(40, 30).save(Bmp, "BMP"));
    // The long extension in capitals is deliberate input for the extension check. The two files
    // differ in size, 40 x 30 and 50 x 20, so a test can tell by size which picture is shown.
    Jpg = Files.filePath(QStringLiteral("photo.JPEG"));
    ASSERT_TRUE(Pattern(50, 20).save(Jpg, "JPG", 70));
  }

  // The BLOB of the contact as stored, read from the table again.
  QByteArray Stored(int RecNo) {
    // A dataset of its own sees what has been posted, and leaves the position and edit state of
    // Contacts alone.
    TTableDataSet check(Folder.DirA, "contacts");
    check.Open();
    check.SetRecNo(RecNo);
    // NULL becomes an empty array, so isEmpty on the result means that no photo is stored.
    const TBytes bytes = check.FieldByName("Picture").Value().IsNull()
                             ? TBytes()
                             : check.FieldByName("Picture").Value().AsBytes();
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
  }

  // Loads the JPG file into record RecNo and posts it.
  void StoreJpg(int RecNo) {
    Contacts->SetRecNo(RecNo);
    ASSERT_TRUE(Image->LoadFromFile(Jpg));
    Contacts->Post();
    // The load above has run both hooks; from here on a test counts its own edits.
    Before = After = 0;
  }

  TEngineFolder Folder;
  std::unique_ptr<TTableDataSet> Contacts;
  TDataSource Source;
  QWidget Parent;
  TDBJpegImage* Image = nullptr;
  QTemporaryDir Files;
  QString Bmp;
  QString Jpg;
  int Before = 0;
  int After = 0;
};

TEST_F(DBJpegImageTest, ABitmapIsStoredAsAJpegOfItsSize) {
  EXPECT_TRUE(Image->LoadFromFile(Bmp));
  EXPECT_EQ(Before, 1);
  EXPECT_EQ(After, 1);
  // Loading opens the edit and leaves it open: the caller has to post, or the stored BLOB stays as
  // it was.
  EXPECT_EQ(Contacts->State(), TDataSetState::dsEdit);
  Contacts->Post();
  const QByteArray stored = Stored(1);
  // FF D8 is the marker every JPEG stream starts with.
  ASSERT_TRUE(stored.startsWith("\xFF\xD8"));
  const QImage decoded = QImage::fromData(stored, "JPG");
  EXPECT_EQ(decoded.size(), QSize(40, 30));
  // JPEG is lossy, hence the margin of 6. Pixel (5, 5) lies in the red half and (35, 25) in the
  // blue one.
  EXPECT_NEAR(decoded.pixelColor(5, 5).red(), 200, 6);
  EXPECT_NEAR(decoded.pixelColor(35, 25).blue(), 200, 6);
  EXPECT_EQ(Image->Picture().Size(), QSize(40, 30));
  EXPECT_TRUE(Stored(2).isEmpty());
}

TEST_F(DBJpegImageTest, AJpegFileIsStoredAsItsOwnBytes) {
  Contacts->SetRecNo(2);
  EXPECT_TRUE(Image->LoadFromFile(Jpg));
  Contacts->Post();
  // Byte for byte the same: a JPEG is not decoded and encoded again, which would cost quality.
  EXPECT_EQ(Stored(2), FileBytes(Jpg));
  EXPECT_EQ(Image->Picture().Size(), QSize(50, 20));
  // Moving away and back shows the stored picture again.
  Contacts->SetRecNo(1);
  EXPECT_TRUE(Image->Picture().IsEmpty());
  Contacts->SetRecNo(2);
  EXPECT_EQ(Image->Picture().Size(), QSize(50, 20));
}

TEST_F(DBJpegImageTest, FilesThatDoNotDecodeChangeNothingAndAreReported) {
  StoreJpg(1);
  const QByteArray before = Stored(1);
  QByteArray garbage(4096, '\0');
  // The fixed seed gives the same noise on every run. fillRange counts in 32-bit words, so 4096
  // bytes are 1024 of them.
  QRandomGenerator(7).fillRange(reinterpret_cast<quint32*>(garbage.data()), garbage.size() / 4);
  const QString noise = Files.filePath(QStringLiteral("noise.jpg"));
  WriteFile(noise, garbage);
  const QString png = Files.filePath(QStringLiteral("picture.jpg"));
  // A valid picture, but a PNG under a .jpg name: the content has to match what the extension
  // promises.
  ASSERT_TRUE(Pattern(8, 8).save(png, "PNG"));
  const QString badBmp = Files.filePath(QStringLiteral("broken.BMP"));
  // Begins with the right two letters, so the refusal has to come from decoding, not from a look
  // at the signature.
  WriteFile(badBmp, "BM this is no bitmap");
  const QString gif = Files.filePath(QStringLiteral("photo.gif"));
  WriteFile(gif, FileBytes(Jpg));  // a JPEG under an extension the control does not take
  const QString missing = Files.filePath(QStringLiteral("missing.jpg"));

  // Has to exist before the first load: the messages are modal and would otherwise wait for a
  // user.
  test::DialogCloser closer;
  for (const QString& file : {noise, png, badBmp, gif, missing}) {
    SCOPED_TRACE(file.toStdString());
    EXPECT_FALSE(Image->LoadFromFile(file));
    // Still in browse state: a file is decoded before the record is put into edit state.
    EXPECT_EQ(Contacts->State(), TDataSetState::dsBrowse);
    EXPECT_EQ(Image->Picture().Size(), QSize(50, 20));
  }
  // A file that does not decode is refused before either hook runs, unlike one that fails in the
  // encoder, where both hooks have run once.
  EXPECT_EQ(Before, 0);
  EXPECT_EQ(After, 0);
  EXPECT_EQ(Stored(1), before);
  ASSERT_EQ(closer.Texts.size(), 5);
  // The message names the file without its folder. Texts are in the order of the loop, so the
  // first belongs to the noise.
  EXPECT_EQ(closer.Texts[0], QString::fromUtf8("Nie można odczytać pliku noise.jpg"));
}

TEST_F(DBJpegImageTest, APictureTheEncoderRefusesLeavesTheStoredPhoto) {
  StoreJpg(1);
  const QByteArray before = Stored(1);
  // JPEG cannot hold a picture wider than 65,500 pixels.
  const QString wide = Files.filePath(QStringLiteral("wide.bmp"));
  // A one-pixel-high BMP of this width decodes without trouble, so the failure comes later, when
  // it is turned into a JPEG.
  ASSERT_TRUE(Pattern(70000, 1).save(wide, "BMP"));
  test::DialogCloser closer;
  EXPECT_FALSE(Image->LoadFromFile(wide));
  EXPECT_EQ(closer.Texts.size(), 1);
  EXPECT_EQ(Before, 1);
  // AfterEdit runs although the load fails, so each BeforeEdit still has its counterpart.
  EXPECT_EQ(After, 1);
  // Posts whatever the failed load left in the record, to show that the old photo is still what
  // gets written.
  Contacts->Post();
  EXPECT_EQ(Stored(1), before);
  EXPECT_EQ(Image->Picture().Size(), QSize(50, 20));
}

TEST_F(DBJpegImageTest, SavingToFilesAndTheSaveDialogsNaming) {
  StoreJpg(1);
  // The second argument is the dialog's filter number, counted from 1: 4 adds .BMP and 1 adds
  // .JPG. A name that has an extension is left alone, even one that saving will refuse.
  EXPECT_EQ(TDBJpegImage::SaveFileName(QStringLiteral("/a/zdjecie"), 4), QStringLiteral("/a/zdjecie.BMP"));
  EXPECT_EQ(TDBJpegImage::SaveFileName(QStringLiteral("/a/zdjecie"), 1), QStringLiteral("/a/zdjecie.JPG"));
  EXPECT_EQ(TDBJpegImage::SaveFileName(QStringLiteral("/a/zdjecie.png"), 4), QStringLiteral("/a/zdjecie.png"));

  // Through the real dialog: the bitmap filter and a name without extension.
  test::ModalAnswer<QFileDialog> answer([&](QFileDialog& dialog) {
    EXPECT_EQ(dialog.nameFilters(), TDBJpegImage::FileFilters());
    // Index 3 of the list is filter number 4, the bitmap one.
    dialog.selectNameFilter(TDBJpegImage::FileFilters()[3]);
    dialog.selectFile(Files.filePath(QStringLiteral("zdjecie")));
    // QFileDialog::accept is a protected slot, so it is invoked by name.
    QMetaObject::invokeMethod(&dialog, "accept");
  });
  Image->SaveAction()->trigger();
  EXPECT_TRUE(answer.Answered());
  const QString bmp = Files.filePath(QStringLiteral("zdjecie.BMP"));
  ASSERT_TRUE(QFile::exists(bmp));
  EXPECT_TRUE(FileBytes(bmp).startsWith("BM"));
  EXPECT_EQ(QImage(bmp, "BMP").size(), QSize(50, 20));

  const QString jpg = Files.filePath(QStringLiteral("kopia.jpg"));
  EXPECT_TRUE(Image->SaveToFile(jpg));
  // Saving to .jpg writes the stored bytes themselves; only the BMP above had to be decoded.
  EXPECT_EQ(FileBytes(jpg), Stored(1));

  test::DialogCloser closer;
  // An extension the control does not write and a folder that does not exist: each gives false and
  // one message, two in all.
  EXPECT_FALSE(Image->SaveToFile(Files.filePath(QStringLiteral("kopia.png"))));
  EXPECT_FALSE(QFile::exists(Files.filePath(QStringLiteral("kopia.png"))));
  EXPECT_FALSE(Image->SaveToFile(Files.filePath(QStringLiteral("no/such/folder/kopia.jpg"))));
  EXPECT_EQ(closer.Texts.size(), 2);
}

TEST_F(DBJpegImageTest, ClearingAsksOnClearFirst) {
  StoreJpg(1);
  int asked = 0;
  // The flag arrives as true, and a handler that sets it to false stops the clearing before the
  // record is edited and before the hooks run.
  Image->OnClear = [&asked](TDBJpegImage&, bool& clear) {
    ++asked;
    EXPECT_TRUE(clear);
    clear = false;
  };
  Image->ClearAction()->trigger();
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(Contacts->State(), TDataSetState::dsBrowse);
  EXPECT_EQ(Before + After, 0);
  EXPECT_FALSE(Image->Picture().IsEmpty());

  Image->OnClear = nullptr;
  // Without a handler the field is cleared straight away, but the table keeps the photo until
  // Post.
  Image->ClearField();
  EXPECT_EQ(Before, 1);
  EXPECT_EQ(After, 1);
  EXPECT_EQ(Contacts->State(), TDataSetState::dsEdit);
  EXPECT_TRUE(Image->Picture().IsEmpty());
  Contacts->Post();
  EXPECT_TRUE(Stored(1).isEmpty());
}

TEST_F(DBJpegImageTest, CommandsAreEnabledForTheRecordAndPrintGetsItsAction) {
  struct State {
    bool Load, Save, Scan, Print, Clear;
  };
  // The enabled states are worked out by UpdateActions, so it has to run before each comparison.
  const auto expect = [this](State s) {
    Image->UpdateActions();
    EXPECT_EQ(Image->LoadAction()->isEnabled(), s.Load);
    EXPECT_EQ(Image->SaveAction()->isEnabled(), s.Save);
    EXPECT_EQ(Image->ScanAction()->isEnabled(), s.Scan);
    EXPECT_EQ(Image->PrintAction()->isEnabled(), s.Print);
    EXPECT_EQ(Image->ClearAction()->isEnabled(), s.Clear);
  };
  const QList<QAction*> menu = Image->PopupMenu()->actions();
  ASSERT_EQ(menu.size(), 5);
  EXPECT_EQ(menu[0]->text(), QStringLiteral("Wczytaj z pliku..."));
  EXPECT_EQ(menu[1]->text(), QStringLiteral("Zapisz do pliku..."));
  EXPECT_EQ(menu[2]->text(), QStringLiteral("Skanuj..."));
  EXPECT_EQ(menu[3]->text(), QStringLiteral("Drukuj..."));
  EXPECT_EQ(menu[4]->text(), QString::fromUtf8("Wyczyść"));

  // Load and Scan need just a record to write to; Save, Print and Clear also need a photo in it.
  expect({true, false, true, false, false});  // a record without a photo
  StoreJpg(1);
  expect({true, true, true, true, true});
  QObject* sender = nullptr;
  Image->SetOnPrint([&sender](QObject* s) { sender = s; });
  Image->PrintAction()->trigger();
  // The handler receives the print action as its sender, not the image control.
  EXPECT_EQ(sender, Image->PrintAction());
  Contacts->Close();
  expect({false, false, false, false, false});

  TTableDataSet nobody(Folder.DirA, "nobody");
  nobody.Open();
  Source.SetDataSet(&nobody);
  expect({false, false, false, false, false});  // no records
}

TEST_F(DBJpegImageTest, FitInWindowAndAutoSize) {
  Image->SetFitInWindow(true);
  // In each direction the larger of parent and picture wins. The 50 x 20 photo stays at 200 x 150,
  // while 300 x 120 gives 300 wide from the picture and 150 high from the parent.
  EXPECT_EQ(Image->size(), QSize(200, 150));  // no picture: the parent's client area
  StoreJpg(1);  // 50 x 20
  EXPECT_EQ(Image->size(), QSize(200, 150));
  const QString large = Files.filePath(QStringLiteral("large.bmp"));
  ASSERT_TRUE(Pattern(300, 120).save(large, "BMP"));
  ASSERT_TRUE(Image->LoadFromFile(large));
  EXPECT_EQ(Image->size(), QSize(300, 150));
  Image->ClearField();
  EXPECT_EQ(Image->size(), QSize(200, 150));
  // Drops both the large picture and the clearing, so the stored 50 x 20 photo is what the next
  // steps find.
  Contacts->Cancel();

  Image->SetFitInWindow(false);
  Image->SetAutoSize(true);
  // Moving away and back makes the control take the photo from the record again, now under
  // AutoSize.
  Contacts->SetRecNo(2);
  Contacts->SetRecNo(1);
  EXPECT_EQ(Image->size(), QSize(50, 20));

  // Placement: centred, and proportional within a smaller control.
  Image->SetAutoSize(false);
  Image->resize(100, 100);
  Image->SetCenter(true);
  // (100 - 50) / 2 = 25 from the left and (100 - 20) / 2 = 40 from the top.
  EXPECT_EQ(Image->DestRect(), QRect(25, 40, 50, 20));
  Image->resize(25, 100);
  Image->SetProportional(true);
  // The width of 25 halves the picture to 25 x 10, and (100 - 10) / 2 = 45 centres it vertically.
  EXPECT_EQ(Image->DestRect(), QRect(0, 45, 25, 10));
}

TEST_F(DBJpegImageTest, ADamagedBlobShowsNoPictureAndNoMessage) {
  Contacts->SetRecNo(2);
  Contacts->Edit();
  // Written straight to the field, past the control, which would have refused such bytes on
  // loading.
  Contacts->FieldByName("Picture").SetValue(TVariant(TBytes{'B', 'M', 1, 2, 3}));
  Contacts->Post();
  test::DialogCloser closer;
  Contacts->SetRecNo(1);
  Contacts->SetRecNo(2);
  EXPECT_TRUE(Image->Picture().IsEmpty());
  Image->UpdateActions();
  EXPECT_TRUE(Image->SaveAction()->isEnabled());  // the field is not null
  // Gives a message posted for later the chance to appear before its absence is checked.
  QApplication::processEvents();
  EXPECT_TRUE(closer.Texts.isEmpty());
}

// SANE's test backend through a configuration folder of the test's own.
class ScanTest : public DBJpegImageTest {
 protected:
  void SetUp() override {
    DBJpegImageTest::SetUp();
    ASSERT_TRUE(Config.isValid());
    // The environment belongs to the whole test program, so the old value is kept for TearDown to
    // put back.
    previous_ = qgetenv("SANE_CONFIG_DIR");
    qputenv("SANE_CONFIG_DIR", QFile::encodeName(Config.path()));
    // dll.conf lists the backends SANE loads. With "test" as its one entry, scanners attached to
    // the machine do not get into the results.
    WriteFile(Config.filePath(QStringLiteral("dll.conf")), "test\n");
    Devices(1);
  }
  void TearDown() override {
    // An unset variable and an empty one read alike here; both end up unset.
    if (previous_.isEmpty()) {
      qunsetenv("SANE_CONFIG_DIR");
    } else {
      qputenv("SANE_CONFIG_DIR", previous_);
    }
    DBJpegImageTest::TearDown();
  }
  // A colour page of 20 x 15 mm at 50 dots per inch from Count devices.
  void Devices(int Count) {
    // Overwrites the file, so a test can change the number of devices after SetUp has written 1.
    WriteFile(Config.filePath(QStringLiteral("test.conf")),
              QStringLiteral("number_of_devices %1\nmode Color\nresolution 50\ntest-picture \"Color pattern\"\n"
                             "tl_x 0.0\ntl_y 0.0\nbr_x 20.0\nbr_y 15.0\n")
                  .arg(Count)
                  .toLatin1());
  }

  QTemporaryDir Config;

 private:
  QByteArray previous_;
};

TEST_F(ScanTest, AScannedPageIsStoredAsAJpeg) {
  Contacts->SetRecNo(2);
  test::DialogCloser closer;
  Image->ScanAction()->trigger();
  EXPECT_TRUE(closer.Texts.isEmpty()) << closer.Texts.join(u'|').toStdString();
  EXPECT_EQ(Before, 1);
  EXPECT_EQ(After, 1);
  // As with a loaded file, the scan leaves the edit open for the caller to post.
  ASSERT_EQ(Contacts->State(), TDataSetState::dsEdit);
  Contacts->Post();
  const QImage stored = QImage::fromData(Stored(2), "JPG");
  // 20 mm at 50 dots per inch is 20 / 25.4 * 50 = 39.4 and 15 mm is 29.5; both are cut down to
  // whole pixels.
  EXPECT_EQ(stored.size(), QSize(39, 29));
  EXPECT_EQ(Image->Picture().Size(), stored.size());
}

TEST_F(ScanTest, SeveralScannersAreChosenFromAList) {
  Devices(2);
  Contacts->SetRecNo(2);
  test::DialogCloser closer;  // the list is cancelled: nothing happens
  Image->Scan();
  ASSERT_EQ(closer.Titles.size(), 1);
  EXPECT_EQ(closer.Texts[0], QStringLiteral("Wybierz skaner:"));
  // The scanner is chosen before the record is touched, so cancelling leaves no edit behind.
  EXPECT_EQ(Before, 0);
  EXPECT_EQ(Contacts->State(), TDataSetState::dsBrowse);

  // The entry to pick, spelled as the list shows it, with the device name in brackets.
  closer.Answer = QStringLiteral("Noname frontend-tester (test:1)");
  Image->Scan();
  EXPECT_EQ(closer.Titles.size(), 2);
  EXPECT_EQ(After, 1);
  Contacts->Post();
  EXPECT_FALSE(QImage::fromData(Stored(2), "JPG").isNull());
}

TEST_F(ScanTest, WithoutSaneScanningIsUnavailable) {
  // No program exists at this path, so starting it fails. That ends in one message and leaves the
  // record unedited.
  Image->Scanner().Program = Files.filePath(QStringLiteral("no-scanimage"));
  test::DialogCloser closer;
  Image->ScanAction()->trigger();
  ASSERT_EQ(closer.Texts.size(), 1);
  EXPECT_TRUE(closer.Texts[0].startsWith(QString::fromUtf8("Skanowanie jest niedostępne")));
  EXPECT_EQ(Before, 0);
  EXPECT_EQ(Contacts->State(), TDataSetState::dsBrowse);
}

}  // namespace
}  // namespace vl
