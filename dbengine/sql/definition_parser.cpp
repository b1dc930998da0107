// CREATE and ALTER TABLE, CREATE INDEX, the maintenance statements on one
// table, and the transaction statements.
#include <array>
#include <limits>

#include "dbengine/core/conversion_error.h"
#include "dbengine/core/engine_error.h"
#include "dbengine/core/engine_error_codes.h"
#include "dbengine/core/field_types.h"
#include "dbengine/core/short_string.h"
#include "dbengine/expressions/expression_evaluator.h"
#include "dbengine/expressions/expression_parser.h"
#include "dbengine/expressions/expression_verifier.h"
#include "dbengine/sql/data_query.h"
#include "dbengine/sql/query_parser.h"

namespace orvane {

namespace {

// Limits for ParseInteger, each matched to the type its result is cast to: kMaxWord goes with the
// 16-bit AT position and user versions, kMaxInt32 with the signed LastAutoInc. Changing the type
// of such a field means changing its limit too.
constexpr std::uint64_t kMaxByte = std::numeric_limits<std::uint8_t>::max();
constexpr std::uint64_t kMaxWord = std::numeric_limits<std::uint16_t>::max();
constexpr std::uint64_t kMaxUInt32 = std::numeric_limits<std::uint32_t>::max();
constexpr std::uint64_t kMaxInt32 = std::numeric_limits<std::int32_t>::max();

// Words that end the column list of CREATE TABLE.
constexpr std::array<std::string_view, 10> kColumnListEnd = {
    "CONSTRAINT", "PRIMARY", "UNIQUE", "NOCASE", "TEXT", "DESCRIPTION", "BLOB", "LOCALE", "ENCRYPTED",
    "USER"};
// Words that start a key: a primary key or, in ALTER TABLE, an index item.
constexpr std::array<std::string_view, 4> kKeyStart = {"CONSTRAINT", "PRIMARY", "UNIQUE", "NOCASE"};
// Shorter than kKeyStart because ParseKeyIndex without a field list does not read UNIQUE or
// NOCASE; after DROP those two words go to the column branch.
constexpr std::array<std::string_view, 2> kDropKeyStart = {"CONSTRAINT", "PRIMARY"};
constexpr std::array<std::string_view, 3> kAlterItemStart = {"ADD", "REDEFINE", "DROP"};
// What may follow REDEFINE's column when no new name is written.
constexpr std::array<std::string_view, 22> kRedefineTail = {
    "AT", "DESCRIPTION", "NOT", "NULLABLE", "DEFAULT", "MIN", "MINIMUM", "MAX", "MAXIMUM",
    "CHARCASE", "COMPRESS", "TEXT", "STOP", "SPACE", "INCLUDE", "INDEX", "BLOB", "LOCALE",
    "ENCRYPTED", "USER", "LAST", "NOBACKUP"};
// The bare words ParseColumnValue accepts as a value. Any other value has to be a string or a
// number, the latter with an optional sign.
constexpr std::array<std::string_view, 6> kValueKeywords = {
    "CURRENT_DATE", "CURRENT_TIME", "CURRENT_TIMESTAMP", "CURRENT_GUID", "TRUE", "FALSE"};

// Pairs a keyword with the code stored for it, so the parsers below can look words up in a small
// table.
struct TNamedCode {
  std::string_view Name;
  std::uint8_t Code;
};
constexpr std::array<TNamedCode, 3> kCharCases = {{{"UPPER", 2}, {"LOWER", 1}, {"NOCHANGE", 0}}};
constexpr std::array<TNamedCode, 4> kCompressions = {
    {{"FULL", icFull}, {"DUPBYTE", icDuplicateByte}, {"TRAILBYTE", icTrailingByte}, {"NONE", icNone}}};

// Every subtype: the value checks of this file test types only.
constexpr TSubTypeSet kAnySubType = ~TSubTypeSet{0};

// The words of Text between blanks.
std::vector<std::string> SplitAtBlanks(std::string_view Text) {
  // Only the space character separates; a tab stays part of its word.
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < Text.size()) {
    while (i < Text.size() && Text[i] == ' ') ++i;
    const std::size_t start = i;
    while (i < Text.size() && Text[i] != ' ') ++i;
    // Drops the empty piece that trailing blanks leave: for "a b " the last round starts at 4,
    // which is also the end, and adds nothing.
    if (i > start) words.emplace_back(Text.substr(start, i - start));
  }
  return words;
}

}  // namespace

// ---- shared steps -----------------------------------------------------------------------------

bool TQueryParser::ParseIfExists() {
  // Without IF nothing is consumed, so this can be called wherever the clause is optional. Once IF
  // is read, EXISTS has to follow.
  if (!SkipKeywordIf("IF")) return false;
  SkipKeyword("EXISTS");
  return true;
}

bool TQueryParser::ParseIfNotExists() {
  if (!SkipKeywordIf("IF")) return false;
  SkipKeyword("NOT");
  SkipKeyword("EXISTS");
  return true;
}

// Reads a name and its type. REDEFINE may call this twice on one field: the first call finds
// NameExpression empty and fills the current name, the second finds it set and fills the new name.
// Calling it twice for any other reason would turn the second name into a rename.
void TQueryParser::ParseColumnDefinition(TCreateField& Field, bool TypeRequired) {
  const std::size_t start = Scanner_.TokenOffset();
  TExpTokenHolder name = ParseOperand(0);
  // Moving the holder into the field below hands over ownership but leaves the token where it is,
  // so this reference stays usable and the type is parsed into the same token.
  TExpToken& node = *name;
  // Taken before the type is parsed, so the text covers the name alone.
  Field.SourceText = SourceTextFrom(start);
  Verifier_.CheckColumnName(&node);
  if (Field.NameExpression == nullptr) {
    Field.FieldName = ToShortString(node.Name);
    Field.NameExpression = std::move(name);
  } else {
    Field.NewFieldName = ToShortString(node.Name);
    Field.NewNameExpression = std::move(name);
  }
  // Without a type the method ends here and the field's type, size and scale keep their earlier
  // values. That is normal for DROP and for a REDEFINE that changes something else.
  if (!Scanner_.ParseDataType(node, 0, !TypeRequired)) return;
  Verifier_.SetResultSize(&node);
  Field.DataType = node.DataType;
  Field.SubType = node.SubType;
  switch (node.DataType) {
    case dtString:
      // The token's size counts the terminator, the field's size does not: a token size of 21
      // becomes 20 characters.
      Field.Size = static_cast<std::uint16_t>(node.Size - 1);  // the terminator aside
      break;
    case dtBytes:
    case dtVarBytes:
      Field.Size = static_cast<std::uint16_t>(node.Size);
      break;
    case dtBcd:
      Field.Scale = node.Scale;
      break;
    default:
      break;
  }
}

// Each attribute is looked for once, in this fixed order. One written out of turn, such as NOT
// NULL after DEFAULT, is left unread and meets the caller's next check instead. The Given flags
// record that an attribute was written, which its value alone can't tell: NULLABLE stores false
// but still sets RequiredGiven.
void TQueryParser::ParseColumnAttributes(TCreateField& Field) {
  if (SkipKeywordIf("DESCRIPTION")) {
    Field.Description = ToShortString(Scanner_.TokenValue());
    Field.DescriptionGiven = true;
    Scanner_.NextToken();
  }
  if (SkipKeywordIf("NOT")) {
    SkipKeyword("NULL");
    Field.Required = true;
    Field.RequiredGiven = true;
  } else if (SkipKeywordIf("NULLABLE")) {
    Field.Required = false;
    Field.RequiredGiven = true;
  }
  if (Scanner_.IsKeyword("PRIMARY")) {
    // Created before PRIMARY is skipped, because NewIndex records the position of the current
    // token. The UNIQUE branch keeps the same order.
    TCreateIndex& index = NewIndex();
    Scanner_.NextToken();
    SkipKeyword("KEY");
    AddColumnIndex(Field, index);
  } else if (Scanner_.IsKeyword("UNIQUE")) {
    TCreateIndex& index = NewIndex();
    Scanner_.NextToken();
    // A UNIQUE column's index takes the column's name; the PRIMARY KEY branch sets no name.
    index.IndexName = Field.FieldName;
    index.Unique = true;
    AddColumnIndex(Field, index);
  }
  if (SkipKeywordIf("DEFAULT")) {
    Field.DefaultValue = ParseColumnValue("default expression");
    Field.DefaultGiven = true;
  }
  if (SkipKeywordIf("MIN") || SkipKeywordIf("MINIMUM")) {
    Field.MinValue = ParseColumnValue("minimum expression");
    Field.MinGiven = true;
  }
  if (SkipKeywordIf("MAX") || SkipKeywordIf("MAXIMUM")) {
    Field.MaxValue = ParseColumnValue("maximum expression");
    Field.MaxGiven = true;
  }
  if (SkipKeywordIf("CHARCASE")) {
    const TNamedCode* found = nullptr;
    for (const TNamedCode& charCase : kCharCases) {
      if (Scanner_.IsKeyword(charCase.Name)) found = &charCase;
    }
    // The next line dereferences found, so it relies on RaiseExpected throwing.
    if (found == nullptr) Scanner_.RaiseExpected("UPPER, LOWER, or NOCHANGE");
    Field.CharCase = found->Code;
    Field.CharCaseGiven = true;
    Scanner_.NextToken();
  }
  if (SkipKeywordIf("COMPRESS")) {
    // A column's compression is a number from 0 to 255, unlike that of an index, which
    // ParseIndexCompression reads as a word.
    Field.Compression = static_cast<std::uint8_t>(ParseInteger(kMaxByte));
    Field.CompressionGiven = true;
  }
}

// AT n of ALTER TABLE ADD and REDEFINE.
void TQueryParser::ParseColumnPosition(TCreateField& Field) {
  if (SkipKeywordIf("AT")) Field.AtPosition = static_cast<std::uint16_t>(ParseInteger(kMaxWord));
}

// Gives the value back as text and converts nothing. A sign is a token of its own and is put in
// front of the next one, so DEFAULT -5 yields "-5". Which only words the error message.
std::string TQueryParser::ParseColumnValue(std::string_view Which) {
  std::string text;
  if (Scanner_.IsToken('-') || Scanner_.IsToken('+')) {
    text = Scanner_.TokenText();
    Scanner_.NextToken();
  } else if (!IsKeywordIn(kValueKeywords) && !Scanner_.IsString() && !Scanner_.IsToken(ttInteger) &&
             !Scanner_.IsToken(ttFloat)) {
    Scanner_.RaiseExpected(Which);
  }
  text += Scanner_.TokenValue();
  Scanner_.NextToken();
  return ToShortString(text);
}

// Adds an index to the query, placed at the current token. The list owns it through a pointer, so
// the returned reference stays valid when later indexes make the list grow.
TCreateIndex& TQueryParser::NewIndex() {
  auto index = std::make_unique<TCreateIndex>(&Query_);
  index->Line = Scanner_.CurrentLine();
  index->Column = Scanner_.CurrentColumn();
  Query_.CreateIndexes.push_back(std::move(index));
  return *Query_.CreateIndexes.back();
}

// [CONSTRAINT name] [UNIQUE] [NOCASE] PRIMARY KEY, then with Fields its field
// list and compression.
void TQueryParser::ParseKeyIndex(TCreateIndex& Index, bool Fields) {
  if (SkipKeywordIf("CONSTRAINT")) Scanner_.NextToken();  // the name is not kept
  if (Fields) ParseIndexUniqueNoCase(Index);
  SkipKeyword("PRIMARY");
  SkipKeyword("KEY");
  // DROP ends here: its entry has no fields and is told apart by AlterDrop.
  if (!Fields) return;
  ParseIndexFields(Index);
  ParseIndexCompression(Index);
}

// The single field of a column's PRIMARY KEY or UNIQUE.
void TQueryParser::AddColumnIndex(TCreateField& Field, TCreateIndex& Index) {
  // Needs ParseColumnDefinition to have run, since it reads NameExpression. The index gets a copy
  // of that expression because the field goes on owning the original.
  auto indexField = std::make_unique<TCreateIndexField>(&Query_);
  const TExpToken& name = *Field.NameExpression;
  indexField->FieldName = ToShortString(name.Name);
  indexField->SourceText = name.Text;
  indexField->Expression = CopyExpression(&name);
  Index.Fields.push_back(std::move(indexField));
}

// Only ever sets the flags, so values ParseCreateIndex put there beforehand survive. UNIQUE has to
// come before NOCASE.
void TQueryParser::ParseIndexUniqueNoCase(TCreateIndex& Index) {
  if (SkipKeywordIf("UNIQUE")) Index.Unique = true;
  if (SkipKeywordIf("NOCASE")) Index.NoCase = true;
}

void TQueryParser::ParseIndexFields(TCreateIndex& Index) {
  SkipChar('(');
  ParseIndexFieldList(Index);
}

// Expects the opening parenthesis to be consumed already, which lets ParseTextIndex test for an
// empty list first. From here on at least one field is needed.
void TQueryParser::ParseIndexFieldList(TCreateIndex& Index) {
  do {
    Index.Fields.push_back(std::make_unique<TCreateIndexField>(&Query_));
    ParseIndexField(*Index.Fields.back());
  } while (Scanner_.SkipTokenIf(','));
  SkipChar(')');
}

void TQueryParser::ParseIndexField(TCreateIndexField& Field) {
  const std::size_t start = Scanner_.TokenOffset();
  Field.Expression = ParseOperand(0);
  if (SkipKeywordIf("DESC") || SkipKeywordIf("DESCENDING")) {
    // Ascending is the default, so ASC and ASCENDING are merely consumed below.
    Field.Descending = true;
  } else if (!SkipKeywordIf("ASC")) {
    SkipKeywordIf("ASCENDING");
  }
  // Taken after the direction word, so the text of "Name DESC" includes DESC while FieldName holds
  // the name alone.
  Field.SourceText = SourceTextFrom(start);
  Verifier_.CheckColumnName(Field.Expression.get());
  Field.FieldName = ToShortString(Field.Expression->Name);
}

void TQueryParser::ParseIndexCompression(TCreateIndex& Index) {
  // Without the clause the index keeps the compression it was created with.
  if (!SkipKeywordIf("COMPRESS")) return;
  for (const TNamedCode& compression : kCompressions) {
    if (Scanner_.IsKeyword(compression.Name)) {
      Index.Compression = compression.Code;
      Scanner_.NextToken();
      return;
    }
  }
  Scanner_.RaiseExpected("FULL, DUPBYTE, TRAILBYTE, or NONE");
}

// Options come in this fixed order, and each may be left out. A word that matches none is not
// consumed, so the caller's check for the closing parenthesis or the end of the statement reports
// it.
void TQueryParser::ParseTableOptions(bool Alter) {
  if (Scanner_.IsKeyword("TEXT")) ParseTextIndex();
  if (SkipKeywordIf("DESCRIPTION")) {
    Query_.Description = ToShortString(Scanner_.TokenValue());
    Query_.DescriptionGiven = true;
    Scanner_.NextToken();
  }
  if (SkipKeywordIf("INDEX")) {
    SkipKeyword("PAGE");
    SkipKeyword("SIZE");
    Query_.IndexPageSize = static_cast<std::uint32_t>(ParseInteger(kMaxUInt32));
    Query_.IndexPageSizeGiven = true;
  }
  if (SkipKeywordIf("BLOB")) {
    SkipKeyword("BLOCK");
    SkipKeyword("SIZE");
    Query_.BlobBlockSize = static_cast<std::uint32_t>(ParseInteger(kMaxUInt32));
    Query_.BlobBlockSizeGiven = true;
  }
  // Tested without consuming, as are TEXT and ENCRYPTED: the method called is entered with its own
  // keyword still current.
  if (Scanner_.IsKeyword("LOCALE")) ParseLocale();
  if (Scanner_.IsKeyword("ENCRYPTED")) ParseEncryption();
  // USER MAJOR VERSION and USER MINOR VERSION, in either order.
  for (int i = 0; i < 2 && SkipKeywordIf("USER"); ++i) {
    if (SkipKeywordIf("MAJOR")) {
      SkipKeyword("VERSION");
      Query_.UserMajorVersion = static_cast<std::uint16_t>(ParseInteger(kMaxWord));
      Query_.UserMajorVersionGiven = true;
    } else if (SkipKeywordIf("MINOR")) {
      SkipKeyword("VERSION");
      Query_.UserMinorVersion = static_cast<std::uint16_t>(ParseInteger(kMaxWord));
      Query_.UserMinorVersionGiven = true;
    } else {
      Scanner_.RaiseExpected("MAJOR or MINOR");
    }
  }
  if (SkipKeywordIf("LAST")) {
    SkipKeyword("AUTOINC");
    Query_.LastAutoInc = static_cast<std::int32_t>(ParseInteger(kMaxInt32));
    Query_.LastAutoIncGiven = true;
  }
  // Alter is tested first so that CREATE TABLE does not consume NOBACKUP, which then fails at the
  // closing parenthesis.
  if (Alter && SkipKeywordIf("NOBACKUP")) Query_.NoBackup = true;
}

// Entered on the word TEXT. The index is kept in TextIndex, apart from CreateIndexes, so code that
// walks the ordinary indexes does not meet it. Its recorded position is that of the word INDEX.
void TQueryParser::ParseTextIndex() {
  Scanner_.NextToken();
  Query_.TextIndex = std::make_unique<TCreateIndex>(&Query_);
  TCreateIndex& index = *Query_.TextIndex;
  index.Line = Scanner_.CurrentLine();
  index.Column = Scanner_.CurrentColumn();
  SkipKeyword("INDEX");
  SkipChar('(');
  // TEXT INDEX () is allowed and leaves an index without fields, which differs from a null
  // TextIndex, where the clause was not written.
  if (!Scanner_.SkipTokenIf(')')) ParseIndexFieldList(index);
  if (SkipKeywordIf("STOP")) {
    SkipKeyword("WORDS");
    // 'the and of' gives three stop words. An empty or NULL text gives an empty list with
    // StopWordsGiven set, which is not the same as leaving STOP WORDS out.
    Query_.StopWords = SplitAtBlanks(ParseConstantText());
    Query_.StopWordsGiven = true;
  }
  if (SkipKeywordIf("SPACE")) {
    SkipKeyword("CHARS");
    Query_.SpaceChars = CharsToSet(ParseConstantText());
    Query_.SpaceCharsGiven = true;
  }
  if (SkipKeywordIf("INCLUDE")) {
    SkipKeyword("CHARS");
    Query_.IncludeChars = CharsToSet(ParseConstantText());
    Query_.IncludeCharsGiven = true;
  }
}

// A text written as a constant expression ('a' + 'b'), worked out once.
std::string TQueryParser::ParseConstantText() {
  // Parsed at the additive level so that a concatenation is taken whole. The tree has to be
  // verified and its type checked before it is evaluated.
  TExpTokenHolder tree(Scanner_.ParseAdditive(0));
  Verifier_.Verify(tree.get(), false, true);
  Verifier_.CheckType(tree.get(), TypeBit(dtString), true, kAnySubType);
  // Faults of working it out are faults of the statement's text.
  try {
    EvaluateExpression(tree.get(), nullptr, &Query_, nullptr, 0);
  } catch (const EORVANEEngineError& error) {
    // An error that is already a parse error passes unchanged. Other engine errors are raised
    // again at the expression's token, with the context's error text, or with the full message
    // when that is empty.
    if (error.ErrorCode() == ORVANE_SQLPARSE) throw;
    const std::string& text = error.Context().ErrorText();
    Verifier_.RaiseError(tree.get(), text.empty() ? error.Message() : text);
  } catch (const EConvertError& error) {
    Verifier_.RaiseError(tree.get(), error.what());
  }
  if (tree->IsNull || tree->DataType != dtString) return {};
  const char* value = reinterpret_cast<const char*>(tree->Value());
  // The scan stops at the first terminator, but also at the token's size and at the capacity of
  // its value buffer, so a value without a terminator is not read past its end.
  std::size_t length = 0;
  while (length < tree->Size && length < tree->ValueCapacity() && value[length] != '\0') ++length;
  return ToShortString(std::string_view(value, length));
}

// Gives the first byte of a constant text, so ';' yields a semicolon, and NULL yields the zero
// character. It has to be a constant because the value is read during parsing, when there is no
// record.
char TQueryParser::ParseCharacter() {
  TExpTokenHolder node = ParseOperand(0);
  Verifier_.CheckType(node.get(), TypeBit(dtString), false, SubTypeBit(stNone));
  Verifier_.CheckConstant(node.get());
  return node->IsNull ? '\0' : static_cast<char>(node->Value()[0]);
}

// Shared by EXPORT and IMPORT. The clauses are optional but keep this order; COLUMNS fills
// ImportColumns for both statements.
void TQueryParser::ParseFileOptions() {
  if (SkipKeywordIf("DELIMITER")) Query_.Delimiter = ParseCharacter();
  if (SkipKeywordIf("WITH")) {
    SkipKeyword("HEADERS");
    Query_.WithHeaders = true;
  }
  if (SkipKeywordIf("COLUMNS")) {
    SkipChar('(');
    if (!Query_.ImportColumns) Query_.ImportColumns.emplace();
    do {
      Query_.ImportColumns->push_back(ParseName("column name"));
    } while (Scanner_.SkipTokenIf(','));
    SkipChar(')');
  }
  if (SkipKeywordIf("DATE")) {
    if (!Scanner_.IsString()) Scanner_.RaiseExpected("date format string");
    Query_.DateFormat = ToShortString(Scanner_.TokenValue());
    Scanner_.NextToken();
  }
  if (SkipKeywordIf("TIME")) {
    if (!Scanner_.IsString()) Scanner_.RaiseExpected("time format string");
    Query_.TimeFormat = ToShortString(Scanner_.TokenValue());
    Scanner_.NextToken();
  }
  if (SkipKeywordIf("DECIMAL")) Query_.DecimalSeparator = ParseCharacter();
}

// ---- statements -------------------------------------------------------------------------------

void TQueryParser::ParseCreateTable() {
  Query_.IfNotExists = ParseIfNotExists();
  Query_.TableName = ParseTableName();
  SkipChar('(');
  // Ends at the parenthesis or at a word that starts the key or the table options. A comma may
  // stand before that word: after "A INTEGER," the loop sees PRIMARY and stops.
  while (!Scanner_.IsToken(')') && !IsKeywordIn(kColumnListEnd)) {
    Query_.CreateFields.push_back(std::make_unique<TCreateField>(&Query_));
    TCreateField& field = *Query_.CreateFields.back();
    ParseColumnDefinition(field, true);
    // The comma decides whose attribute follows. DESCRIPTION straight after a column's type
    // describes the column; after a comma it ends the loop and describes the table.
    if (!Scanner_.IsToken(',')) ParseColumnAttributes(field);
    if (!Scanner_.SkipTokenIf(',')) break;
  }
  if (IsKeywordIn(kKeyStart)) ParseKeyIndex(NewIndex(), true);  // the primary index
  ParseTableOptions(false);
  // The key and the table options stand inside the parentheses of the column list, so the closing
  // one is due only now.
  SkipChar(')');
  ExpectEndOfStatement();
}

void TQueryParser::ParseCreateIndex() {
  TCreateIndex& index = NewIndex();
  // Starts from the flags the query already carries, then adds UNIQUE or NOCASE if they are still
  // to be read.
  index.Unique = Query_.CreateUnique;
  index.NoCase = Query_.CreateNoCase;
  ParseIndexUniqueNoCase(index);
  // With either flag set the word INDEX is still ahead; without them parsing goes straight on to
  // IF NOT EXISTS or the name.
  if (index.Unique || index.NoCase) SkipKeyword("INDEX");
  Query_.IfNotExists = ParseIfNotExists();
  // Replaces the position NewIndex recorded, so that it points at the index name.
  index.Line = Scanner_.CurrentLine();
  index.Column = Scanner_.CurrentColumn();
  index.IndexName = ParseName("index name");
  Query_.IndexName = index.IndexName;
  SkipKeyword("ON");
  Query_.TableName = ParseTableName();
  ParseIndexFields(index);
  ParseIndexCompression(index);
  ExpectEndOfStatement();
}

void TQueryParser::ParseAlterTable() {
  Query_.IfExists = ParseIfExists();
  Query_.TableName = ParseTableName();
  // A comma after the last item is accepted before the table options, since the loop then simply
  // finds no further item word.
  while (IsKeywordIn(kAlterItemStart)) {
    ParseAlterItem();
    if (!Scanner_.SkipTokenIf(',')) break;
  }
  ParseTableOptions(true);
  ExpectEndOfStatement();
}

// Turns one item into an entry of CreateFields or CreateIndexes, marked with one of the flags
// AlterAdd, AlterRedefine and AlterDrop. Position and attributes are read for added and redefined
// columns only.
void TQueryParser::ParseAlterItem() {
  if (SkipKeywordIf("DROP")) {
    if (IsKeywordIn(kDropKeyStart)) {
      TCreateIndex& index = NewIndex();
      index.AlterDrop = true;
      ParseKeyIndex(index, false);
      return;
    }
    SkipKeywordIf("COLUMN");
    Query_.CreateFields.push_back(std::make_unique<TCreateField>(&Query_));
    TCreateField& field = *Query_.CreateFields.back();
    field.AlterDrop = true;
    field.IfExists = ParseIfExists();
    ParseColumnDefinition(field, false);
    return;
  }
  // DROP has been dealt with and ParseAlterTable lets only three words in, so whatever is not ADD
  // here is REDEFINE.
  const bool add = Scanner_.IsKeyword("ADD");
  Scanner_.NextToken();
  if (IsKeywordIn(kKeyStart)) {
    TCreateIndex& index = NewIndex();
    index.AlterAdd = add;
    index.AlterRedefine = !add;
    ParseKeyIndex(index, true);
    return;
  }
  SkipKeywordIf("COLUMN");
  Query_.CreateFields.push_back(std::make_unique<TCreateField>(&Query_));
  TCreateField& field = *Query_.CreateFields.back();
  if (add) {
    field.AlterAdd = true;
    field.IfNotExists = ParseIfNotExists();
    ParseColumnDefinition(field, true);
  } else {
    field.AlterRedefine = true;
    field.IfExists = ParseIfExists();
    ParseColumnDefinition(field, false);
    // A token that neither ends the item nor belongs to its tail is taken as the new name. In
    // REDEFINE A B INTEGER the first call reads A and finds no type, B is not in kRedefineTail,
    // and the second call stores B as the new name together with the type.
    const bool newName = !Scanner_.IsToken(ttEnd) && !Scanner_.IsToken(';') && !Scanner_.IsToken(',') &&
                         !IsKeywordIn(kRedefineTail);
    if (newName) ParseColumnDefinition(field, false);
  }
  if (Scanner_.IsToken(',')) return;
  // AT has to come before the attributes, as ParseColumnAttributes does not know the word.
  ParseColumnPosition(field);
  ParseColumnAttributes(field);
}

// EMPTY, OPTIMIZE, EXPORT, IMPORT, VERIFY, REPAIR, UPGRADE, DROP and RENAME
// TABLE, DROP INDEX: [IF EXISTS] table, then the statement's own tail.
void TQueryParser::ParseTableStatement() {
  Query_.IfExists = ParseIfExists();
  Query_.TableName = ParseTableName();
  // Kind has to be set before this is called, because it alone picks the tail. Statements without
  // a case take nothing after the table name.
  switch (Query_.Kind) {
    case qkOptimizeTable:
      if (SkipKeywordIf("ON")) Query_.IndexName = ParseName("index name");
      if (SkipKeywordIf("NOBACKUP")) Query_.NoBackup = true;
      break;
    case qkExportTable:
      ParseFileTransfer("TO");
      break;
    case qkImportTable:
      ParseFileTransfer("FROM");
      break;
    case qkRepairTable:
      if (SkipKeywordIf("FORCEINDEXREBUILD")) Query_.ForceIndexRebuild = true;
      break;
    case qkRenameTable:
      SkipKeyword("TO");
      Query_.NewTableName = ParseTableName();
      break;
    case qkDropIndex:
      // The index is written as table.index, so its name is read only after a dot.
      if (Scanner_.SkipTokenIf('.')) Query_.IndexName = ParseName("index name");
      break;
    default:
      break;
  }
  ExpectEndOfStatement();
}

// Direction is the word required before the file name, TO for export and FROM for import.
// EXCLUSIVE comes before it.
void TQueryParser::ParseFileTransfer(std::string_view Direction) {
  if (SkipKeywordIf("EXCLUSIVE")) Query_.ExclusiveFile = true;
  SkipKeyword(Direction);
  Query_.FileName = ParseName("file name");
  ParseFileOptions();
}

void TQueryParser::ParseStartTransaction() {
  if (SkipKeywordIf("WITH")) {
    if (Query_.TransactionTables) {
      // Emptied first, so that the list holds just the names of this WITH clause.
      Query_.TransactionTables->clear();
    } else {
      Query_.TransactionTables.emplace();
    }
    do {
      Query_.TransactionTables->push_back(ParseTableName());
    } while (Scanner_.SkipTokenIf(','));
  }
  ExpectEndOfStatement();
}

void TQueryParser::ParseRollback() {
  SkipKeywordIf("WORK");
  ExpectEndOfStatement();
}

void TQueryParser::ParseCommit() {
  SkipKeywordIf("WORK");
  // FLUSH comes after the optional WORK; COMMIT FLUSH WORK fails at the end check.
  if (SkipKeywordIf("FLUSH")) Query_.CommitFlush = true;
  ExpectEndOfStatement();
}

}  // namespace orvane
