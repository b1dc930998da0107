// The dataset routines: the name styles and new persons from name texts as
// tables, aggregates that keep the position, row copies, and BLOB contents
// to and from files, also when the file can't be written.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include <QDir>
#include <QFile>
#include <QStringList>

#include "datalayer/blob_files.h"
#include "datalayer/contact_names.h"
#include "datalayer/dataset_aggregates.h"
#include "datalayer/engine_text.h"
#include "datalayer/identity_schema.h"
#include "datalayer/record_copy.h"
#include "datalayer/tests/identity_fixture.h"
#include "dbengine/sql/data_source.h"
#include "dbengine/sql/memory_dataset.h"
#include "foundation/vl_types.h"

namespace vl {
namespace {

// Checks the helpers that work on the current row or walk a whole dataset, using engine tables for
// names, copies and BLOBs and memory datasets for aggregates. SetUp creates the two tables empty,
// and each test that needs one opens its own component on it. Texts pass through SetText and Text,
// which convert between QString and the Windows-1250 bytes held in the fields. Files are written
// and read back in the scratch folder of the base fixture.
class DataSetRoutinesTest : public testing::IdentityTest {
 protected:
  void SetUp() override {
    IdentityTest::SetUp();
    Database->Open();
    // Both tables start without rows, which the record counts and the expected keys below build
    // on.
    for (const char* name : {"address_book", "message_parts"}) {
      const auto table = NewTable(name);
      CreateSchemaTable(*table, *FindIdentityTable(name), IdentityTableSettings());
    }
  }

  // The row must be in insert or edit state, so callers go through Append first and Post
  // afterwards.
  static void SetText(orvane::TDataSet& DataSet, const char* Column, const QString& Text) {
    DataSet.FieldByName(Column).SetAsString(ToCp1250String(Text));
  }
  static QString Text(orvane::TDataSet& DataSet, const char* Column) {
    return FromCp1250(DataSet.FieldByName(Column).AsString());
  }
  QString File(const char* Name) const { return QString::fromStdString(Scratch.File(Name)); }
  // ASSERT needs a function returning void, and it leaves just this function: the test itself runs
  // on after a failed write.
  static void WriteFileBytes(const QString& Path, const QByteArray& Bytes) {
    QFile file(Path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(Bytes), Bytes.size());
  }
  // The marker text keeps an absent file apart from an empty one in a comparison.
  static QByteArray ReadFile(const QString& Path) {
    QFile file(Path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
  }
};

TEST_F(DataSetRoutinesTest, NameStyles) {
  const auto book = NewTable("address_book");
  book->Open();
  book->Append();
  SetText(*book, "nickname", QStringLiteral("Kuba"));
  SetText(*book, "prefix", QStringLiteral("dr"));
  SetText(*book, "first_name", QStringLiteral("Jakub"));
  SetText(*book, "second_name", QStringLiteral("Maria"));
  SetText(*book, "last_name", QString::fromUtf8("Łęcki"));
  SetText(*book, "suffix", QStringLiteral("jr."));
  SetText(*book, "firm", QStringLiteral("Firma"));
  SetText(*book, "department", QStringLiteral("Dział"));
  book->Post();
  // The index is the style number: 0 is the nickname alone, 11 the firm and 12 the department.
  const QString styles[] = {
      QStringLiteral("Kuba"),
      QString::fromUtf8("Jakub Łęcki"),
      QString::fromUtf8("Łęcki, Jakub"),
      QString::fromUtf8("Jakub Łęcki (Kuba)"),
      QString::fromUtf8("Łęcki, Jakub (Kuba)"),
      QString::fromUtf8("Jakub Maria Łęcki"),
      QString::fromUtf8("Łęcki, Jakub Maria"),
      QString::fromUtf8("Jakub Maria Łęcki (Kuba)"),
      QString::fromUtf8("Łęcki, Jakub Maria (Kuba)"),
      QString::fromUtf8("dr Jakub Maria Łęcki jr."),
      QString::fromUtf8("dr Jakub Maria Łęcki jr. (Kuba)"),
      QStringLiteral("Firma"),
      QStringLiteral("Dział"),
  };
  for (int style = 0; style <= 12; ++style) {
    QString name;
    FormatContactName(*book, style, name);
    EXPECT_EQ(name, styles[style]) << style;
  }
  // 13 is one past the last style. The old text must be cleared, not left for the caller to
  // mistake for a name.
  QString name = QStringLiteral("stale");
  FormatContactName(*book, 13, name);
  EXPECT_EQ(name, QString());

  // Empty parts are skipped: a first name alone, and a firm alone.
  book->Append();
  SetText(*book, "first_name", QStringLiteral("Ola"));
  book->Post();
  // Separators go with the parts they belong to: for a lone first name, style 2 leaves no comma
  // and style 10 no empty brackets. Style 0 wants the nickname, which this row lacks, so it gives
  // an empty text.
  const struct {
    int Style;
    QString Name;
  } onlyFirst[] = {{0, {}}, {1, QStringLiteral("Ola")}, {2, QStringLiteral("Ola")}, {4, QStringLiteral("Ola")},
                   {6, QStringLiteral("Ola")}, {10, QStringLiteral("Ola")}};
  for (const auto& c : onlyFirst) {
    FormatContactName(*book, c.Style, name);
    EXPECT_EQ(name, c.Name) << c.Style;
  }
  BuildSearchName(*book, name);
  EXPECT_EQ(name, QStringLiteral("Ola"));
  book->Append();
  SetText(*book, "firm", QStringLiteral("Sklep"));
  book->Post();
  // With no personal name in the row, the firm serves as both the search name and the display
  // name.
  BuildSearchName(*book, name);
  EXPECT_EQ(name, QStringLiteral("Sklep"));
  BuildDisplayName(*book, name);
  EXPECT_EQ(name, QStringLiteral("Sklep"));
}

TEST_F(DataSetRoutinesTest, PersonsFromNameTexts) {
  // With a comma, the text before it is the last name and the text after it the first name, both
  // trimmed, while the search name keeps the given text as typed: "  Nowak ,  Anna" is displayed
  // as "Anna Nowak" but searched with its blanks. Without a comma the first word is the first name
  // and the rest the last name, and a single word becomes the nickname.
  const struct {
    QString Given, Nickname, First, Last, Search, Display;
  } cases[] = {
      {QStringLiteral("Nowak, Anna"), {}, QStringLiteral("Anna"), QStringLiteral("Nowak"),
       QStringLiteral("Nowak, Anna"), QStringLiteral("Anna Nowak")},
      {QStringLiteral("  Nowak ,  Anna"), {}, QStringLiteral("Anna"), QStringLiteral("Nowak"),
       QStringLiteral("  Nowak ,  Anna"), QStringLiteral("Anna Nowak")},
      {QStringLiteral("Jan Maria Rokita"), {}, QStringLiteral("Jan"), QStringLiteral("Maria Rokita"),
       QStringLiteral("Maria Rokita, Jan"), QStringLiteral("Jan Maria Rokita")},
      {QString::fromUtf8("Żaneta"), QString::fromUtf8("Żaneta"), {}, {}, QString::fromUtf8("Żaneta"),
       QString::fromUtf8("Żaneta")},
      {QStringLiteral("Nowak,"), {}, {}, QStringLiteral("Nowak"), QStringLiteral("Nowak,"), QStringLiteral("Nowak")},
  };
  const auto book = NewTable("address_book");
  book->Open();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Given.toStdString());
    AddAddressFromName(c.Given, *book);
    // The helper posts the row itself and stays on it, so the fields read below are those of the
    // new person.
    EXPECT_EQ(book->State(), orvane::TDataSetState::dsBrowse);
    EXPECT_EQ(Text(*book, "nickname"), c.Nickname);
    EXPECT_EQ(Text(*book, "first_name"), c.First);
    EXPECT_EQ(Text(*book, "last_name"), c.Last);
    EXPECT_EQ(Text(*book, "search_name"), c.Search);
    EXPECT_EQ(Text(*book, "display_name"), c.Display);
  }
  EXPECT_EQ(book->RecordCount(), 5);
}

// A memory table of flags and values.
std::unique_ptr<orvane::TMemoryDataSet> Checks(const std::vector<std::pair<bool, std::optional<int>>>& Rows) {
  auto data = std::make_unique<orvane::TMemoryDataSet>();
  data->FieldDefs().Add("checked", orvane::TFieldType::ftBoolean);
  data->FieldDefs().Add("value", orvane::TFieldType::ftInteger);
  data->Open();
  for (const auto& [checked, value] : Rows) {
    data->Append();
    data->FieldByName("checked").SetAsBoolean(checked);
    // A missing value leaves the field null, which the aggregates must tell apart from a number.
    if (value) data->FieldByName("value").SetAsInteger(*value);
    data->Post();
  }
  return data;
}

TEST_F(DataSetRoutinesTest, AggregatesKeepThePosition) {
  // The expected numbers follow from these rows: the largest value is 40, the sum 5 + 40 - 7 = 38,
  // three rows are checked, and the checked values give 5 - 7 = -2. Nulls add nothing, yet a
  // checked row with a null value still counts as checked.
  const auto data = Checks({{true, 5}, {false, 40}, {true, std::nullopt}, {true, -7}, {false, std::nullopt}});
  data->First();
  // Two steps lead to row 3, neither the first nor the last, so a walk that ended at either end
  // would be noticed.
  data->Next();
  data->Next();
  int changes = 0;
  orvane::TDataSource source;
  // Attached after the moves above, so the counter sees just what the aggregates cause.
  source.SetDataSet(data.get());
  source.OnDataChange = [&](orvane::TDataSource&, orvane::TField*) { ++changes; };
  const auto here = [&] { return data->RecNo(); };
  ASSERT_EQ(here(), 3);

  EXPECT_EQ(MaxFieldValue(*data, "value"), 40);
  EXPECT_EQ(changes, 1) << "a walk keeps the controls disabled: one change when it ends";
  EXPECT_EQ(SumFieldValues(*data, "value"), 38);
  EXPECT_EQ(CountCheckedRows(*data, "checked"), 3);
  EXPECT_EQ(SumCheckedValues(*data, "checked", "value"), -2);
  EXPECT_EQ(here(), 3);
  // Writes the null rows as well: five rows of -1 give the sum of -5 below.
  SetFieldForAllRows(*data, "value", orvane::TVariant(-1));
  EXPECT_EQ(here(), 3);
  EXPECT_EQ(MaxFieldValue(*data, "value"), 0) << "only negative values";
  EXPECT_EQ(SumFieldValues(*data, "value"), -5);

  const auto empty = Checks({});
  EXPECT_EQ(MaxFieldValue(*empty, "value"), 0);
  EXPECT_EQ(SumFieldValues(*empty, "value"), 0);
  EXPECT_EQ(CountCheckedRows(*empty, "checked"), 0);
  EXPECT_EQ(SumCheckedValues(*empty, "checked", "value"), 0);
  // Must not append a row to an empty dataset.
  SetFieldForAllRows(*empty, "value", orvane::TVariant(1));
  EXPECT_TRUE(empty->IsEmpty());

  // The old entry must disappear: the list is replaced, not added to.
  QStringList values{QStringLiteral("stale")};
  data->Last();
  FieldValuesToStrings(*data, "value", values);
  EXPECT_EQ(values, QStringList(5, QStringLiteral("-1")));
  // Unlike the aggregates, this helper doesn't return to the row it started from. It began on the
  // last row and ends on the first.
  EXPECT_EQ(here(), 1);
}

TEST_F(DataSetRoutinesTest, CopiesLeaveTheKeyToTheEngine) {
  const auto book = NewTable("address_book");
  book->Open();
  AddAddressFromName(QStringLiteral("Nowak, Anna"), *book);
  // The second person becomes the current row, and that is the row both copies take.
  AddAddressFromName(QStringLiteral("Kowal, Jan"), *book);

  // A copy into the same table (through another component) and into a
  // memory table of a few of its columns.
  const auto target = NewTable("address_book");
  target->Open();
  AppendRecordCopy(*book, *target);
  EXPECT_EQ(target->RecordCount(), 3);
  // The source row has key 2. The copy gets 3 from the engine, so the key was not carried over.
  EXPECT_EQ(target->FieldByName("address_id").AsInteger(), 3);
  EXPECT_EQ(Text(*target, "display_name"), QStringLiteral("Jan Kowal"));

  orvane::TMemoryDataSet copy;
  // A plain integer column that nothing fills by itself: it stays null below because the copy
  // skips the key.
  copy.FieldDefs().Add("address_id", orvane::TFieldType::ftInteger);
  copy.FieldDefs().Add("last_name", orvane::TFieldType::ftString, 25);
  // A column the source doesn't have must be left null and must not make the copy fail.
  copy.FieldDefs().Add("unrelated", orvane::TFieldType::ftString, 5);
  copy.Open();
  AppendRecordCopy(*book, copy);
  EXPECT_TRUE(copy.FieldByName("address_id").IsNull());
  EXPECT_EQ(copy.FieldByName("last_name").AsString(), "Kowal");
  EXPECT_TRUE(copy.FieldByName("unrelated").IsNull());
}

TEST_F(DataSetRoutinesTest, BlobsToAndFromFiles) {
  const auto parts = NewTable("message_parts");
  parts->Open();
  // The zero byte near the end would cut the content if it were handled as a terminated string.
  // The length 4 is given because the constructor would otherwise stop at that zero.
  const QByteArray content = QByteArray(200000, 'x') + QByteArray("\0end", 4);
  WriteFileBytes(File("source.bin"), content);
  parts->Append();
  LoadBlobFromFile(parts->FieldByName("attachment"), File("source.bin"));
  parts->Post();
  // A second row whose attachment is never set, for the empty case.
  parts->Append();
  parts->Post();

  parts->First();
  SaveBlobToFile(parts->FieldByName("attachment"), File("1.dat"));
  EXPECT_EQ(ReadFile(File("1.dat")), content);
  parts->Next();
  WriteFileBytes(File("2.dat"), "kept");
  SaveBlobToFile(parts->FieldByName("attachment"), File("2.dat"));
  EXPECT_EQ(ReadFile(File("2.dat")), "kept") << "an empty BLOB writes no file";

  // The load needs a row in edit state. After the error, Cancel drops the edit and the attachment
  // is still null.
  parts->Edit();
  EXPECT_THROW(LoadBlobFromFile(parts->FieldByName("attachment"), File("none.bin")), EVelmoError);
  parts->Cancel();
  EXPECT_TRUE(parts->FieldByName("attachment").IsNull());
}

TEST_F(DataSetRoutinesTest, CutWritesLeaveTheOldFile) {
  const auto parts = NewTable("message_parts");
  parts->Open();
  parts->Append();
  parts->FieldByName("attachment").SetAsString(std::string(100000, 'n'));
  parts->Post();
  const QString target = File("1.dat");
  WriteFileBytes(target, "old content");

  // The file system stops the write short: a size limit holds for every user.
  struct rlimit saved {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  // By default this signal ends the process when a write passes the limit. Ignored, the write
  // fails with an error that the save can report.
  const auto previous = ::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  // Lowers the soft limit alone. An ordinary process can raise that again up to the hard limit,
  // but could not undo a lowered hard limit. The BLOB of 100000 bytes is far beyond 4096.
  small.rlim_cur = 4096;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  // The outcome is kept in a flag and checked after the limit and the signal are restored, because
  // the limit applies to every file this process writes, a test report included.
  bool raised = false;
  try {
    SaveBlobToFile(parts->FieldByName("attachment"), target);
  } catch (const EVelmoError&) {
    raised = true;
  }
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ::signal(SIGXFSZ, previous);
  EXPECT_TRUE(raised);
  EXPECT_EQ(ReadFile(target), "old content");
  // The pattern also finds names that go on after "1.dat", so a partly written file left beside
  // the target would show up.
  EXPECT_EQ(QDir(QString::fromStdString(Scratch.Path())).entryList({QStringLiteral("1.dat*")}, QDir::Files),
            QStringList{QStringLiteral("1.dat")});

  // A folder that refuses new files (the permission holds for other users
  // than the superuser).
  if (::geteuid() != 0) {
    const QString folder = QString::fromStdString(Scratch.Subfolder("closed"));
    WriteFileBytes(folder + "1.dat", "old content");
    // The folder can still be read and entered, but takes no new entries. The old file itself
    // keeps its write permission, so the expected error shows that the save needs a new file in
    // the folder.
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0555), 0);
    EXPECT_THROW(SaveBlobToFile(parts->FieldByName("attachment"), folder + "1.dat"), EVelmoError);
    ::chmod(QFile::encodeName(folder).constData(), 0755);
    EXPECT_EQ(ReadFile(folder + "1.dat"), "old content");
  }
}

}  // namespace
}  // namespace vl
