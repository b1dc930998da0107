// Preparing CREATE TABLE, ALTER TABLE and CREATE INDEX: the parsed column
// and index definitions become the engine's field and index descriptors
// (prepared_definitions.h), so that execution only hands them on.
//
// Key fields and text-index fields are found by name, case-insensitively,
// among the fields being defined, the fields after the change, or the
// table's fields; "RecordID" and "RecordHash" always answer.  A name that
// matches nothing, and a column item that names no field, raise the
// verifier's expected "column name" at the name as written.
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "dbengine/core/field_types.h"
#include "dbengine/core/locale_compare.h"
#include "dbengine/expressions/expression_verifier.h"
#include "dbengine/sql/data_query.h"
#include "dbengine/sql/prepared_definitions.h"
#include "dbengine/sql/query_statement.h"
#include "dbengine/sql/statement_target.h"
#include "dbengine/tables/open_table.h"

namespace orvane {

namespace {

// Longer input is shortened without an error: names to 60 characters, descriptions and the
// minimum, maximum and default texts to 100.
constexpr std::size_t kNameLength = 60;
constexpr std::size_t kTextLength = 100;
// Real fields are numbered from 1 up, so the negative numbers can stand beside them in an index's
// key list without a clash.
constexpr std::int16_t kRecordIDField = -1;
constexpr std::int16_t kRecordHashField = -2;

std::string Cut(std::string_view Text, std::size_t Length) { return std::string(Text.substr(0, Length)); }

bool SameName(std::string_view A, std::string_view B) { return AnsiCompareTextShort(A, B) == 0; }

// The descriptor of a column definition of CREATE TABLE or ALTER TABLE ADD.
TFieldDescriptor NewFieldDescriptor(const TCreateField& Field, std::int16_t Number) {
  // Number is the caller's choice: CREATE TABLE counts 1, 2, 3 in written order, while ALTER TABLE
  // ADD passes a number above every one in use.
  TFieldDescriptor descriptor;
  descriptor.FieldNo = Number;
  descriptor.Name = Cut(Field.FieldName, kNameLength);
  descriptor.Description = Cut(Field.Description, kTextLength);
  descriptor.DataType = Field.DataType;
  descriptor.SubType = Field.SubType;
  descriptor.Size = Field.Size;
  descriptor.Scale = Field.Scale;
  descriptor.Required = Field.Required;
  descriptor.CharCase = static_cast<TFieldCharCase>(Field.CharCase);
  descriptor.MinValue = Cut(Field.MinValue, kTextLength);
  descriptor.MaxValue = Cut(Field.MaxValue, kTextLength);
  descriptor.DefaultValue = Cut(Field.DefaultValue, kTextLength);
  descriptor.Compression = Field.Compression;
  return descriptor;
}

// ALTER TABLE REDEFINE: each attribute the item gives replaces the old one.
void Redefine(TFieldDescriptor& Descriptor, const TCreateField& Field) {
  // A DataType of 0 means the item gave no type. Otherwise type, subtype, size and scale are
  // replaced together, so that no old size or scale survives beside a new type. FieldNo is not
  // touched here: a renamed or retyped column keeps its number, and the indexes that refer to it
  // by number still find it.
  if (Field.DataType != 0) {
    Descriptor.DataType = Field.DataType;
    Descriptor.SubType = Field.SubType;
    Descriptor.Size = Field.Size;
    Descriptor.Scale = Field.Scale;
  }
  if (!Field.NewFieldName.empty()) Descriptor.Name = Cut(Field.NewFieldName, kNameLength);
  // The Given flags tell an attribute set to empty or false from one the item did not mention;
  // testing the value itself would make it impossible to clear a description or drop a
  // requirement.
  if (Field.DescriptionGiven) Descriptor.Description = Cut(Field.Description, kTextLength);
  if (Field.RequiredGiven) Descriptor.Required = Field.Required;
  if (Field.CharCaseGiven) Descriptor.CharCase = static_cast<TFieldCharCase>(Field.CharCase);
  if (Field.MinGiven) Descriptor.MinValue = Cut(Field.MinValue, kTextLength);
  if (Field.MaxGiven) Descriptor.MaxValue = Cut(Field.MaxValue, kTextLength);
  if (Field.DefaultGiven) Descriptor.DefaultValue = Cut(Field.DefaultValue, kTextLength);
  if (Field.CompressionGiven) Descriptor.Compression = Field.Compression;
}

// Position of the field named Name in Fields, or Fields.size().
std::size_t FindField(const std::vector<TFieldDescriptor>& Fields, std::string_view Name) {
  // The first match in list order wins. Callers test for Fields.size() before they use the
  // position.
  const auto found =
      std::find_if(Fields.begin(), Fields.end(), [&](const TFieldDescriptor& F) { return SameName(F.Name, Name); });
  return static_cast<std::size_t>(found - Fields.begin());
}

// Turns parsed index items into descriptors for one statement and raises errors at the token that
// caused them. It keeps references to the query and to its statement's verifier, so
// Query.Statement must be set and the builder must not outlive the call that made it.
class TDefinitionBuilder {
 public:
  explicit TDefinitionBuilder(TDataQuery& Query) : Query_(Query), Verifier_(Query.Statement->Verifier()) {}

  [[noreturn]] void RaiseNoColumn(const TExpTokenHolder& Name) { Verifier_.RaiseExpected(Name.get(), "column name"); }
  [[noreturn]] void RaiseError(const TExpTokenHolder& At, std::string_view Message) {
    Verifier_.RaiseError(At.get(), Message);
  }

  std::int16_t KeyFieldNumber(const TCreateIndexField& Field, const std::vector<TFieldDescriptor>& Fields) {
    // The two reserved names are tested before the list, so a column that has one of these names
    // cannot be reached as a key field.
    if (SameName(Field.FieldName, "RecordID")) return kRecordIDField;
    if (SameName(Field.FieldName, "RecordHash")) return kRecordHashField;
    const std::size_t at = FindField(Fields, Field.FieldName);
    if (at == Fields.size()) RaiseNoColumn(Field.Expression);
    // The number is taken from the descriptor and not from the position, because the two part
    // after ALTER TABLE: with fields 1, 2, 3 and a column added at position 1, the new column is
    // at position 0 of the vector but has number 4, and 4 goes into the key.
    return Fields[at].FieldNo;
  }

  TIndexDescriptor Index(const TCreateIndex& Index, const std::vector<TFieldDescriptor>& Fields) {
    TIndexDescriptor descriptor;
    descriptor.Name = Cut(Index.IndexName, kNameLength);
    descriptor.Unique = Index.Unique;
    descriptor.CaseInsensitive = Index.NoCase;
    descriptor.Compression = Index.Compression;
    // Must come before the loop, which writes FieldNumbers and FieldDescending by k without a
    // check of its own. The error is placed at the first field beyond the limit.
    if (Index.Fields.size() > static_cast<std::size_t>(kMaxKeyFields)) {
      Verifier_.RaiseError(Index.Fields[kMaxKeyFields]->Expression.get(),
                           "An index has at most " + std::to_string(kMaxKeyFields) + " key fields");
    }
    for (std::size_t k = 0; k < Index.Fields.size(); ++k) {
      const TCreateIndexField& field = *Index.Fields[k];
      descriptor.FieldNumbers[k] = KeyFieldNumber(field, Fields);
      descriptor.FieldDescending[k] = field.Descending ? 1 : 0;
      // One descending field is enough to mark the whole index; FieldDescending tells which. A key
      // of A, B DESC gives the flags 0, 1 and Descending true.
      if (field.Descending) descriptor.Descending = true;
    }
    descriptor.FieldCount = static_cast<std::uint8_t>(Index.Fields.size());
    return descriptor;
  }

  TIndexDescriptor TextIndex(const TCreateIndex& Index, const std::vector<TFieldDescriptor>& Fields) {
    // Index does the name lookup and the check of the field limit; what it took over from the
    // item's name, options, directions and compression is then replaced by fixed values. The call
    // needs this-> because the parameter hides the method's name.
    TIndexDescriptor descriptor = this->Index(Index, Fields);
    descriptor.Name = "Sys Text";
    descriptor.Unique = false;
    descriptor.CaseInsensitive = false;
    descriptor.Descending = false;
    descriptor.FieldDescending.fill(0);
    descriptor.Compression = icFull;
    return descriptor;
  }

  // The text-index settings the statement gave.
  void TextSettings(TTableDefinition& Table) const {
    // A setting the statement did not give stays as TTableDefinition starts it, also for ALTER
    // TABLE: the table's present value is not read here.
    if (Query_.StopWordsGiven) Table.StopWords = Query_.StopWords;
    if (Query_.SpaceCharsGiven) Table.SpaceChars = Query_.SpaceChars;
    if (Query_.IncludeCharsGiven) Table.IncludeChars = Query_.IncludeChars;
  }

 private:
  TDataQuery& Query_;
  TExpressionVerifier& Verifier_;
};

bool IsPrimaryKey(const TCreateIndex& Index) { return Index.IndexName.empty(); }

}  // namespace

// For any other kind Definitions is left alone, and ExecuteDDL asks for it only with these three.
void TDataQuery::PrepareDDL() {
  switch (Kind) {
    case qkCreateTable: PrepareCreateTable(); break;
    case qkAlterTable: PrepareAlterTable(); break;
    case qkCreateIndex: PrepareCreateIndex(); break;
    default: break;
  }
}

void TDataQuery::PrepareCreateTable() {
  Definitions = std::make_unique<TPreparedDefinitions>();
  TTableDefinition& table = Definitions->Table;
  TDefinitionBuilder build(*this);
  std::int16_t number = 0;
  // All fields must be in the list before the first index is built, since key names are looked up
  // there.
  for (const auto& field : CreateFields) table.Fields.push_back(NewFieldDescriptor(*field, ++number));
  // The primary key is the one unnamed index; a column's UNIQUE names its
  // index after the column and stays a secondary index.
  table.Indexes.push_back(DefaultPrimaryIndex());
  bool primaryGiven = false;
  for (const auto& index : CreateIndexes) {
    // Only the first unnamed index takes slot 0, wherever it stands among the items. With a UNIQUE
    // on Code followed by PRIMARY KEY (ID), slot 0 becomes the key on ID and Code's index goes to
    // slot 1. Without a PRIMARY KEY the default primary index stays in slot 0.
    if (IsPrimaryKey(*index) && !primaryGiven) {
      table.Indexes.front() = build.Index(*index, table.Fields);
      primaryGiven = true;
    } else {
      table.Indexes.push_back(build.Index(*index, table.Fields));
    }
  }
  if (TextIndex != nullptr) table.TextIndex = build.TextIndex(*TextIndex, table.Fields);
  build.TextSettings(table);
  TTableHeaderSettings& header = table.Header;
  header.LocaleID = LocaleID;
  header.UserMajorVersion = UserMajorVersion;
  header.UserMinorVersion = UserMinorVersion;
  header.LastAutoIncValue = LastAutoInc;
  header.BlobBlockSize = BlobBlockSize;
  header.IndexPageSize = IndexPageSize;
  header.Description = Description;
  header.Encrypted = Encrypted;
  // A password is handed on only together with encryption.
  header.Password = Encrypted ? Password : std::string();
}

// Builds the whole table as it will be after the change, starting from copies of its present
// descriptors, and records in Changes whether any item had an effect. ExecuteDDL does nothing when
// Changes or TargetFound is false.
void TDataQuery::PrepareAlterTable() {
  Definitions = std::make_unique<TPreparedDefinitions>();
  TPreparedDefinitions& prepared = *Definitions;
  TTableDefinition& table = prepared.Table;
  TStatementTarget target(*this);
  if (IfExists && !target.Exists()) {
    prepared.TargetFound = false;
    return;
  }
  target.Open(true);
  TFilteredCursor& cursor = target.Cursor();
  TDefinitionBuilder build(*this);
  bool& changes = prepared.Changes;

  // 1. Header values: the table's, or the statement's (a change).
  TTableHeaderSettings& header = table.Header;
  // Encrypted is settled first because the next line reads it: without an encryption clause the
  // password is fetched from the cursor only for a table that is encrypted.
  header.Encrypted = EncryptionGiven ? Encrypted : cursor.GetEncrypted();
  header.Password = EncryptionGiven ? Password : (header.Encrypted ? cursor.GetPassword() : std::string());
  header.LocaleID = LocaleGiven ? LocaleID : cursor.GetLocaleID();
  header.IndexPageSize = IndexPageSizeGiven ? IndexPageSize : cursor.GetIndexPageSize();
  header.BlobBlockSize = BlobBlockSizeGiven ? BlobBlockSize : cursor.GetBlobBlockSize();
  header.Description = DescriptionGiven ? Description : cursor.GetDescription();
  header.UserMajorVersion = UserMajorVersionGiven ? UserMajorVersion : cursor.GetUserMajorVersion();
  header.UserMinorVersion = UserMinorVersionGiven ? UserMinorVersion : cursor.GetUserMinorVersion();
  header.LastAutoIncValue = LastAutoIncGiven ? LastAutoInc : -1;  // -1 keeps the table's
  // Being mentioned counts as a change, even when the value given equals the table's own.
  changes = EncryptionGiven || LocaleGiven || IndexPageSizeGiven || BlobBlockSizeGiven || DescriptionGiven ||
            UserMajorVersionGiven || UserMinorVersionGiven || LastAutoIncGiven || StopWordsGiven ||
            SpaceCharsGiven || IncludeCharsGiven || TextIndex != nullptr;

  // 2. and 3. The fields: new ones numbered above every number in use.
  TSharedTable& shared = *cursor.GetTable();
  std::vector<TFieldDescriptor>& fields = table.Fields;
  // Taken from the numbers and not from the field count, as numbers may have gaps: fields 1, 2, 5
  // make the next one 6. A DROP in the same statement does not lower it, so an index copied from
  // the table cannot come to mean a new column that took over a dropped one's number.
  std::int16_t highest = 0;
  for (int i = 1; i <= shared.GetFieldCount(); ++i) {
    fields.push_back(*shared.GetFieldDescriptor(i));
    highest = std::max(highest, fields.back().FieldNo);
  }
  // Items are applied in written order, each to the result of those before it. DROP of a column
  // followed by ADD of the same name therefore works, and the new column gets a new number.
  for (const auto& item : CreateFields) {
    const std::size_t at = FindField(fields, item->FieldName);
    if (item->AlterAdd) {
      if (at < fields.size()) {
        // Leaves before changes is set, so a statement whose items are all skipped this way, with
        // no other clause, does nothing on execution.
        if (item->IfNotExists) continue;
        build.RaiseError(item->NameExpression, "Duplicate " + item->FieldName + " column not allowed");
      }
      TFieldDescriptor field = NewFieldDescriptor(*item, ++highest);
      const std::size_t position = item->AtPosition;
      // Positions count from 1, and 0 means none was given. With three fields, 1 to 4 are inserted
      // where they say; 0 or 9 puts the column at the end.
      if (position >= 1 && position <= fields.size() + 1) {
        fields.insert(fields.begin() + static_cast<std::ptrdiff_t>(position - 1), std::move(field));
      } else {
        fields.push_back(std::move(field));
      }
    } else {
      if (at == fields.size()) {
        if (item->IfExists) continue;
        build.RaiseNoColumn(item->NameExpression);
      }
      if (item->AlterDrop) {
        fields.erase(fields.begin() + static_cast<std::ptrdiff_t>(at));
      } else {
        // The field is copied and taken out before it is put back, so the position counts among
        // the remaining fields. For A, B, C and a redefined A at position 3, the erase leaves B, C
        // and the insert gives B, C, A. Position 0 returns it to its old place.
        TFieldDescriptor field = fields[at];
        Redefine(field, *item);
        const std::size_t position = item->AtPosition;
        fields.erase(fields.begin() + static_cast<std::ptrdiff_t>(at));
        if (position == 0) {
          fields.insert(fields.begin() + static_cast<std::ptrdiff_t>(at), std::move(field));
        } else if (position <= fields.size() + 1) {
          fields.insert(fields.begin() + static_cast<std::ptrdiff_t>(position - 1), std::move(field));
        } else {
          fields.push_back(std::move(field));
        }
      }
    }
    changes = true;
  }

  // 4. The indexes: PRIMARY KEY items define slot 0.
  for (int slot = 0; slot <= cursor.GetIndexCount(); ++slot) table.Indexes.push_back(cursor.GetIndexDef(slot));
  // True while slot 0 holds a key that was defined and not the default one. It follows the items,
  // so DROP and then ADD of a primary key passes, while a second ADD in one statement is refused.
  bool ownPrimary = !cursor.IsDefaultPrimaryIndex();
  for (const auto& index : CreateIndexes) {
    if (!IsPrimaryKey(*index)) {
      // A column's UNIQUE: a new secondary index.
      table.Indexes.push_back(build.Index(*index, fields));
    } else if (index->AlterDrop) {
      // Slot 0 is refilled and not erased: the first index must remain the primary one, as every
      // later slot is a secondary index.
      table.Indexes.front() = DefaultPrimaryIndex();
      ownPrimary = false;
    } else {
      // REDEFINE is accepted with or without a defined key; ADD only while the default index is in
      // place.
      if (!index->AlterRedefine && ownPrimary) {
        Statement->Verifier().RaiseErrorAt(index->Line, index->Column,
                                           "Cannot REDEFINE an existing primary index using the ADD keyword");
      }
      table.Indexes.front() = build.Index(*index, fields);
      ownPrimary = true;
    }
    changes = true;
  }

  // 5. The text index.
  table.TextIndex = cursor.GetIndexDef(kTextIndexNumber);
  // Without a text index clause the table's own descriptor, just copied, stays. The names are
  // looked up among the changed fields, so the clause may name a column added by the same
  // statement.
  if (TextIndex != nullptr) table.TextIndex = build.TextIndex(*TextIndex, fields);
  build.TextSettings(table);
  // Everything kept in Definitions is a copy, so it outlives the cursor; ExecuteDDL works through
  // a target of its own.
  target.Close();
}

// Fills only Definitions->Index; the Table part stays as constructed. An index name already in use
// is not looked for here, and IF NOT EXISTS is decided by ExecuteDDL. CreateIndexes must hold at
// least one item.
void TDataQuery::PrepareCreateIndex() {
  Definitions = std::make_unique<TPreparedDefinitions>();
  TStatementTarget target(*this);
  target.Open(true);
  TSharedTable& shared = *target.Cursor().GetTable();
  std::vector<TFieldDescriptor> fields;
  for (int i = 1; i <= shared.GetFieldCount(); ++i) fields.push_back(*shared.GetFieldDescriptor(i));
  Definitions->Index = TDefinitionBuilder(*this).Index(*CreateIndexes.front(), fields);
  target.Close();
}

}  // namespace orvane
