// The parser of the definition, maintenance and transaction statements: per
// statement, the model fields it sets.
#include <gtest/gtest.h>

#include "dbengine/core/char_set.h"
#include "dbengine/core/field_types.h"
#include "dbengine/core/index_file_format.h"
#include "dbengine/sql/tests/statement_fixture.h"

namespace orvane::statement_tests {
namespace {

using Q = const TDataQuery&;

// at() throws on an index out of range, so a parser that yields too few columns fails the test
// instead of reading past the end. The reference is into the query and is good as long as the
// query lives.
const TCreateField& Field(Q q, std::size_t i) { return *q.CreateFields.at(i); }
// Covers the primary key and the secondary indexes in the order they were written; the text index
// is kept apart, in TextIndex.
const TCreateIndex& Index(Q q, std::size_t i) { return *q.CreateIndexes.at(i); }

// Unlike the tests that run statements, these open no folder: the table names in them need not
// exist, since just the parsed query is looked at.
class DefinitionParserTest : public StatementTest {};

TEST_F(DefinitionParserTest, CreateTable) {
  RunParseTable({
      {"CREATE TABLE t (a INTEGER, b VARCHAR(20) NOT NULL DEFAULT 'x', PRIMARY KEY (a))", [](Q q) {
         EXPECT_EQ(q.Kind, qkCreateTable);
         EXPECT_EQ(q.TableName, "t");
         ASSERT_EQ(q.CreateFields.size(), 2u);
         EXPECT_EQ(Field(q, 0).FieldName, "a");
         EXPECT_EQ(Field(q, 0).DataType, dtInteger);
         EXPECT_EQ(Field(q, 1).DataType, dtString);
         EXPECT_EQ(Field(q, 1).Size, 20);
         EXPECT_TRUE(Field(q, 1).Required);
         // The Given flags record that a clause was written, apart from its value. NULLABLE in a
         // later case gives Required false with RequiredGiven true, which differs from saying
         // nothing at all.
         EXPECT_TRUE(Field(q, 1).RequiredGiven);
         EXPECT_EQ(Field(q, 1).DefaultValue, "x");
         EXPECT_TRUE(Field(q, 1).DefaultGiven);
         ASSERT_EQ(q.CreateIndexes.size(), 1u);
         // A primary key is the entry with an empty name.
         EXPECT_EQ(Index(q, 0).IndexName, "");
         ASSERT_EQ(Index(q, 0).Fields.size(), 1u);
         EXPECT_EQ(Index(q, 0).Fields[0]->FieldName, "a");
         // Where the word PRIMARY starts, counted from 1: the default 'x' ends at 61, then come a
         // comma and a space, so the key begins at 64.
         EXPECT_EQ(Index(q, 0).Column, 64u);
       }},
      {"CREATE TABLE t (a INTEGER PRIMARY KEY, b INTEGER UNIQUE)", [](Q q) {
         ASSERT_EQ(q.CreateIndexes.size(), 2u);
         EXPECT_EQ(Index(q, 0).IndexName, "");
         // A primary key is not marked Unique unless the word is written, as the CONSTRAINT case
         // below does.
         EXPECT_FALSE(Index(q, 0).Unique);
         EXPECT_EQ(Index(q, 0).Fields.at(0)->FieldName, "a");
         EXPECT_EQ(Index(q, 0).Column, 27u);
         // UNIQUE on a column makes a secondary index named after that column, with the column as
         // its one ascending field.
         EXPECT_EQ(Index(q, 1).IndexName, "b");
         EXPECT_TRUE(Index(q, 1).Unique);
         EXPECT_EQ(Index(q, 1).Fields.at(0)->FieldName, "b");
         EXPECT_FALSE(Index(q, 1).Fields.at(0)->Descending);
       }},
      {"CREATE TABLE IF NOT EXISTS Memory\\t (a INTEGER,)", [](Q q) {
         EXPECT_TRUE(q.IfNotExists);
         EXPECT_EQ(q.TableName, "Memory\\t");
         // The comma after the last column is accepted and adds no empty one.
         EXPECT_EQ(q.CreateFields.size(), 1u);
       }},
      {"CREATE TABLE t ()", [](Q q) { EXPECT_TRUE(q.CreateFields.empty()); }},
      {"CREATE TABLE t (a INTEGER, DESCRIPTION 'd')", [](Q q) {
         // After a comma, DESCRIPTION with a text is read as an option of the table and not as a
         // further column.
         EXPECT_EQ(q.Description, "d");
         EXPECT_TRUE(q.DescriptionGiven);
       }},
      {"CREATE TABLE t (a INTEGER INDEX PAGE SIZE 8192)", [](Q q) {
         // Table options may also follow the last column with no comma; INDEX here belongs to the
         // table, not to column a.
         EXPECT_EQ(q.IndexPageSize, 8192u);
         EXPECT_TRUE(q.IndexPageSizeGiven);
       }},
      {"CREATE TABLE t (n NUMERIC(10, 2) DESCRIPTION 'kwota' NULLABLE DEFAULT -5 MIN 0 MAXIMUM 1E6, "
       "s CHAR(3) CHARCASE UPPER COMPRESS 255, g GUID, w WIDECHAR(4), y VARBYTES(7), z BYTES(2), "
       "m MEMO MIN 'it''s', d DATE DEFAULT CURRENT_DATE)",
       [](Q q) {
         ASSERT_EQ(q.CreateFields.size(), 8u);
         const TCreateField& n = Field(q, 0);
         EXPECT_EQ(n.DataType, dtBcd);
         EXPECT_EQ(n.Scale, 2);
         EXPECT_EQ(n.Description, "kwota");
         EXPECT_FALSE(n.Required);
         EXPECT_TRUE(n.RequiredGiven);
         // Defaults and limits are kept as text, sign and exponent included: -5 stays "-5" and 1E6
         // is not worked out to 1000000. MAXIMUM is accepted as well as MAX.
         EXPECT_EQ(n.DefaultValue, "-5");
         EXPECT_EQ(n.MinValue, "0");
         EXPECT_EQ(n.MaxValue, "1E6");
         EXPECT_TRUE(n.MinGiven && n.MaxGiven);
         const TCreateField& s = Field(q, 1);
         EXPECT_EQ(s.SubType, stFixedString);
         EXPECT_EQ(s.Size, 3);
         EXPECT_EQ(s.CharCase, 2);
         EXPECT_TRUE(s.CharCaseGiven);
         EXPECT_EQ(s.Compression, 255);
         EXPECT_TRUE(s.CompressionGiven);
         // GUID, CHAR, WIDECHAR and MEMO are told apart by SubType, so a check of DataType alone
         // would not be enough for them.
         EXPECT_EQ(Field(q, 2).SubType, stGuid);
         EXPECT_EQ(Field(q, 3).SubType, stWideString);
         EXPECT_EQ(Field(q, 3).Size, 4);
         EXPECT_EQ(Field(q, 4).DataType, dtVarBytes);
         EXPECT_EQ(Field(q, 4).Size, 7);
         EXPECT_EQ(Field(q, 5).Size, 2);
         EXPECT_EQ(Field(q, 6).SubType, stMemo);
         // The doubled quote inside the literal stands for a single one.
         EXPECT_EQ(Field(q, 6).MinValue, "it's");
         // The word itself is kept; the parser does not put a date in its place.
         EXPECT_EQ(Field(q, 7).DefaultValue, "CURRENT_DATE");
       }},
      {"CREATE TABLE t (a INTEGER, CONSTRAINT pk UNIQUE NOCASE PRIMARY KEY (a DESC, b) COMPRESS FULL "
       "TEXT INDEX (b) STOP WORDS 'a an' + ' the' SPACE CHARS '-_' INCLUDE CHARS #64 "
       "DESCRIPTION 'Klienci' INDEX PAGE SIZE 1024 BLOB BLOCK SIZE 2048 LOCALE CODE 1045 "
       "ENCRYPTED WITH 'x' USER MINOR VERSION 2 USER MAJOR VERSION 3 LAST AUTOINC 2147483647)",
       [](Q q) {
         const TCreateIndex& key = Index(q, 0);
         EXPECT_TRUE(key.Unique);
         EXPECT_TRUE(key.NoCase);
         // The constraint name pk is read but not kept as the index name, so the entry still
         // counts as the primary key.
         EXPECT_EQ(key.IndexName, "");
         EXPECT_EQ(key.Compression, icFull);
         ASSERT_EQ(key.Fields.size(), 2u);
         EXPECT_TRUE(key.Fields[0]->Descending);
         // The source text of a key field takes in its direction, while FieldName holds the name
         // alone.
         EXPECT_EQ(key.Fields[0]->SourceText, "a DESC");
         ASSERT_NE(q.TextIndex, nullptr);
         EXPECT_EQ(q.TextIndex->Fields.at(0)->FieldName, "b");
         // The two literals are joined before they are split: 'a an' + ' the' becomes "a an the".
         // The leading space in the second one keeps an and the apart.
         EXPECT_EQ(q.StopWords, (std::vector<std::string>{"a", "an", "the"}));
         EXPECT_TRUE(q.StopWordsGiven);
         EXPECT_EQ(SetToChars(q.SpaceChars), "-_");
         // #64 is a character given by its code, and 64 is @ in ASCII.
         EXPECT_EQ(SetToChars(q.IncludeChars), "@");
         EXPECT_TRUE(q.SpaceCharsGiven && q.IncludeCharsGiven);
         EXPECT_EQ(q.Description, "Klienci");
         EXPECT_EQ(q.IndexPageSize, 1024u);
         EXPECT_EQ(q.BlobBlockSize, 2048u);
         EXPECT_TRUE(q.BlobBlockSizeGiven);
         EXPECT_EQ(q.LocaleID, 1045u);
         EXPECT_TRUE(q.Encrypted);
         EXPECT_EQ(q.UserMajorVersion, 3);
         EXPECT_EQ(q.UserMinorVersion, 2);
         EXPECT_TRUE(q.UserMajorVersionGiven && q.UserMinorVersionGiven);
         // The largest signed 32-bit number, so the clause must take it without overflow.
         EXPECT_EQ(q.LastAutoInc, 2147483647);
         EXPECT_TRUE(q.LastAutoIncGiven);
       }},
      {"CREATE TABLE t (a MEMO TEXT INDEX () STOP WORDS 'a  an the ')", [](Q q) {
         // Empty brackets still make a text index, one with no fields; a statement without the
         // clause is to be told apart by a null TextIndex.
         ASSERT_NE(q.TextIndex, nullptr);
         EXPECT_TRUE(q.TextIndex->Fields.empty());
         // The double space in the middle and the space at the end give no empty words.
         EXPECT_EQ(q.StopWords, (std::vector<std::string>{"a", "an", "the"}));
       }},
  });
}

TEST_F(DefinitionParserTest, CreateIndex) {
  RunParseTable({
      {"CREATE UNIQUE NOCASE INDEX i ON t (a DESC) COMPRESS FULL", [](Q q) {
         EXPECT_EQ(q.Kind, qkCreateIndex);
         // UNIQUE is noted twice, on the query and on its single index entry. The index name is
         // likewise found in both.
         EXPECT_TRUE(q.CreateUnique);
         ASSERT_EQ(q.CreateIndexes.size(), 1u);
         const TCreateIndex& index = Index(q, 0);
         EXPECT_TRUE(index.Unique);
         EXPECT_TRUE(index.NoCase);
         EXPECT_EQ(index.IndexName, "i");
         EXPECT_EQ(q.IndexName, "i");
         EXPECT_EQ(q.TableName, "t");
         ASSERT_EQ(index.Fields.size(), 1u);
         EXPECT_TRUE(index.Fields[0]->Descending);
         EXPECT_EQ(index.Compression, icFull);
       }},
      {"CREATE INDEX IF NOT EXISTS [ix 1] ON Memory\\t (a, b ASC) COMPRESS TRAILBYTE", [](Q q) {
         EXPECT_FALSE(Index(q, 0).Unique);
         EXPECT_TRUE(q.IfNotExists);
         // Brackets allow a space in a name and are not part of it.
         EXPECT_EQ(q.IndexName, "ix 1");
         EXPECT_EQ(q.TableName, "Memory\\t");
         EXPECT_EQ(Index(q, 0).Fields.size(), 2u);
         EXPECT_EQ(Index(q, 0).Compression, icTrailingByte);
       }},
      {"CREATE NOCASE UNIQUE INDEX i ON t (a)", [](Q q) {
         // UNIQUE and NOCASE may come in either order; the first case has them the other way
         // round.
         EXPECT_TRUE(q.CreateNoCase);
         EXPECT_TRUE(Index(q, 0).Unique);
         EXPECT_TRUE(Index(q, 0).NoCase);
       }},
      {"CREATE NOCASE INDEX i ON t (a) COMPRESS DUPBYTE", [](Q q) {
         EXPECT_EQ(Index(q, 0).Compression, icDuplicateByte);
       }},
  });
}

TEST_F(DefinitionParserTest, AlterTable) {
  RunParseTable({
      {"ALTER TABLE t ADD c INTEGER AT 2, REDEFINE b bb VARCHAR(30), DROP a", [](Q q) {
         EXPECT_EQ(q.Kind, qkAlterTable);
         // ADD, REDEFINE and DROP of columns share one list in the order written, and a flag on
         // each entry tells which it is. Execution works through steps in turn, so this order must
         // be kept.
         ASSERT_EQ(q.CreateFields.size(), 3u);
         EXPECT_TRUE(Field(q, 0).AlterAdd);
         EXPECT_EQ(Field(q, 0).FieldName, "c");
         EXPECT_EQ(Field(q, 0).AtPosition, 2);
         EXPECT_TRUE(Field(q, 1).AlterRedefine);
         // A redefined column carries both names: FieldName is the one to look for in the table,
         // NewFieldName the one it gets.
         EXPECT_EQ(Field(q, 1).FieldName, "b");
         EXPECT_EQ(Field(q, 1).NewFieldName, "bb");
         EXPECT_EQ(Field(q, 1).SourceText, "bb");
         EXPECT_EQ(Field(q, 1).DataType, dtString);
         EXPECT_EQ(Field(q, 1).Size, 30);
         ASSERT_NE(Field(q, 1).NewNameExpression, nullptr);
         EXPECT_TRUE(Field(q, 2).AlterDrop);
         EXPECT_EQ(Field(q, 2).FieldName, "a");
       }},
      {"ALTER TABLE IF EXISTS t ADD COLUMN IF NOT EXISTS c INTEGER NOT NULL, REDEFINE COLUMN IF EXISTS "
       "b INTEGER AT 1 DEFAULT 0, DROP COLUMN IF EXISTS d, ADD PRIMARY KEY (c), DROP CONSTRAINT pk "
       "PRIMARY KEY, REDEFINE UNIQUE PRIMARY KEY (c, b), DESCRIPTION 'x' NOBACKUP",
       [](Q q) {
         EXPECT_TRUE(q.IfExists);
         ASSERT_EQ(q.CreateFields.size(), 3u);
         EXPECT_TRUE(Field(q, 0).IfNotExists);
         EXPECT_TRUE(Field(q, 0).Required);
         EXPECT_TRUE(Field(q, 1).IfExists);
         // With no new name the word after b is already its type, so NewFieldName stays empty and
         // INTEGER is not taken for a name.
         EXPECT_EQ(Field(q, 1).NewFieldName, "");
         EXPECT_EQ(Field(q, 1).DataType, dtInteger);
         EXPECT_EQ(Field(q, 1).AtPosition, 1);
         EXPECT_EQ(Field(q, 1).DefaultValue, "0");
         EXPECT_TRUE(Field(q, 2).IfExists);
         // Key actions have a list of their own, so three column steps and three key steps give
         // two lists of three, although they are mixed in one statement.
         ASSERT_EQ(q.CreateIndexes.size(), 3u);
         EXPECT_TRUE(Index(q, 0).AlterAdd);
         EXPECT_TRUE(Index(q, 1).AlterDrop);
         // Dropping a primary key names no columns, so code that reads the first field of an entry
         // must look at AlterDrop first.
         EXPECT_TRUE(Index(q, 1).Fields.empty());
         EXPECT_TRUE(Index(q, 2).AlterRedefine);
         EXPECT_TRUE(Index(q, 2).Unique);
         EXPECT_EQ(Index(q, 2).Fields.size(), 2u);
         EXPECT_EQ(q.Description, "x");
         EXPECT_TRUE(q.NoBackup);
       }},
      {"ALTER TABLE t USER MAJOR VERSION 65535", [](Q q) {
         // An ALTER TABLE may consist of table options alone.
         EXPECT_TRUE(q.CreateFields.empty());
         // The largest value of 16 bits; the AT position in the next case is tried at the same
         // limit.
         EXPECT_EQ(q.UserMajorVersion, 65535);
       }},
      {"ALTER TABLE t ADD a INTEGER AT 65535", [](Q q) { EXPECT_EQ(Field(q, 0).AtPosition, 65535); }},
  });
}

TEST_F(DefinitionParserTest, MaintenanceStatements) {
  RunParseTable({
      {"EMPTY TABLE IF EXISTS t", [](Q q) {
         EXPECT_EQ(q.Kind, qkEmptyTable);
         EXPECT_TRUE(q.IfExists);
         EXPECT_EQ(q.TableName, "t");
       }},
      {"OPTIMIZE TABLE t ON i NOBACKUP", [](Q q) {
         EXPECT_EQ(q.Kind, qkOptimizeTable);
         EXPECT_EQ(q.IndexName, "i");
         EXPECT_TRUE(q.NoBackup);
       }},
      {"OPTIMIZE TABLE t", [](Q q) { EXPECT_EQ(q.IndexName, ""); }},
      {"EXPORT TABLE t EXCLUSIVE TO \"/tmp/t.txt\" DELIMITER #9 WITH HEADERS COLUMNS (a, [b c]) "
       "DATE 'dd.mm.yyyy' TIME 'hh:mm' DECIMAL ','",
       [](Q q) {
         EXPECT_EQ(q.Kind, qkExportTable);
         EXPECT_TRUE(q.ExclusiveFile);
         EXPECT_EQ(q.FileName, "/tmp/t.txt");
         // #9 is the character with code 9, the tab.
         EXPECT_EQ(q.Delimiter, '\t');
         EXPECT_TRUE(q.WithHeaders);
         // Fatal, since the optional is dereferenced next, and that is undefined when it is empty.
         ASSERT_TRUE(q.ImportColumns.has_value());
         EXPECT_EQ(*q.ImportColumns, (std::vector<std::string>{"a", "b c"}));
         EXPECT_EQ(q.DateFormat, "dd.mm.yyyy");
         EXPECT_EQ(q.TimeFormat, "hh:mm");
         EXPECT_EQ(q.DecimalSeparator, ',');
       }},
      {"IMPORT TABLE t FROM [dane.csv]", [](Q q) {
         EXPECT_EQ(q.Kind, qkImportTable);
         EXPECT_FALSE(q.ExclusiveFile);
         EXPECT_EQ(q.FileName, "dane.csv");
         // The comma is the delimiter when none is given.
         EXPECT_EQ(q.Delimiter, ',');
         // No COLUMNS clause leaves the optional empty, which is different from a list without
         // names.
         EXPECT_FALSE(q.ImportColumns.has_value());
       }},
      {"VERIFY TABLE t", [](Q q) { EXPECT_EQ(q.Kind, qkVerifyTable); }},
      {"REPAIR TABLE t FORCEINDEXREBUILD", [](Q q) {
         EXPECT_EQ(q.Kind, qkRepairTable);
         EXPECT_TRUE(q.ForceIndexRebuild);
       }},
      {"UPGRADE TABLE IF EXISTS t", [](Q q) { EXPECT_EQ(q.Kind, qkUpgradeTable); }},
      {"DROP TABLE IF EXISTS Memory\\t;", [](Q q) {
         EXPECT_EQ(q.Kind, qkDropTable);
         EXPECT_EQ(q.TableName, "Memory\\t");
         // The closing semicolon ends the statement and is not part of its stored text.
         EXPECT_EQ(q.SqlText, "DROP TABLE IF EXISTS Memory\\t");
       }},
      {"RENAME TABLE t TO u", [](Q q) {
         EXPECT_EQ(q.Kind, qkRenameTable);
         EXPECT_EQ(q.NewTableName, "u");
       }},
      {"DROP INDEX t.i", [](Q q) {
         EXPECT_EQ(q.Kind, qkDropIndex);
         // The name is split at the dot: table first, then index. DROP INDEX t, with no dot,
         // leaves IndexName empty.
         EXPECT_EQ(q.TableName, "t");
         EXPECT_EQ(q.IndexName, "i");
       }},
      {"DROP INDEX t", [](Q q) { EXPECT_EQ(q.IndexName, ""); }},
  });
}

TEST_F(DefinitionParserTest, Transactions) {
  RunParseTable({
      {"START TRANSACTION", [](Q q) {
         EXPECT_EQ(q.Kind, qkStartTransaction);
         // An empty optional means that no WITH clause was written, so a user of the model must
         // test it before reading the names.
         EXPECT_FALSE(q.TransactionTables.has_value());
       }},
      {"START TRANSACTION WITH a, Memory\\b", [](Q q) {
         ASSERT_TRUE(q.TransactionTables.has_value());
         // Names keep the order written, and one with a folder prefix stays whole.
         EXPECT_EQ(*q.TransactionTables, (std::vector<std::string>{"a", "Memory\\b"}));
       }},
      {"ROLLBACK WORK", [](Q q) { EXPECT_EQ(q.Kind, qkRollback); }},
      {"COMMIT", [](Q q) {
         EXPECT_EQ(q.Kind, qkCommit);
         // Off unless FLUSH is written; WORK is a filler word that changes nothing here.
         EXPECT_FALSE(q.CommitFlush);
       }},
      {"COMMIT WORK FLUSH", [](Q q) { EXPECT_TRUE(q.CommitFlush); }},
  });
}

}  // namespace
}  // namespace orvane::statement_tests
