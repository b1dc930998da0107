// Word keys of the full-text index: cutting stored texts into words, their
// keys, and keeping the keys in step with record writes (contract in
// edit_cursor.h).
//
// A record write gathers the texts it needs before it changes anything:
// string values come from the record images, memo values from the write's
// own modified BLOB handles (the new value) and from the BLOB file (the value
// as stored, for a change, a delete, a rebuild and a changed RecordID).  A
// memo the write leaves alone keeps its keys.
#include <algorithm>
#include <cstring>
#include <optional>
#include <span>

#include "dbengine/core/blob_file.h"
#include "dbengine/core/blob_file_format.h"
#include "dbengine/core/data_engine.h"
#include "dbengine/core/data_file_format.h"
#include "dbengine/core/engine_error_codes.h"
#include "dbengine/core/field_types.h"
#include "dbengine/core/index_file_format.h"
#include "dbengine/core/key_bytes.h"
#include "dbengine/core/locale_compare.h"
#include "dbengine/tables/edit_cursor.h"
#include "dbengine/tables/index_btree.h"
#include "dbengine/tables/index_keeper.h"
#include "dbengine/tables/open_table.h"
#include "dbengine/tables/table_folder.h"

namespace orvane {
namespace {

// Turns a record's string and memo texts into word keys of the text index and inserts, deletes,
// replaces or checks those keys. The record-level methods gather texts into a list parallel to
// TextIndexFields, where an empty slot means no text to handle, then make the text index current
// and hand each text to a word-level method. That method cuts it with ExtractWords, builds keys
// with BuildTextKey and passes them to a TIndexTree on the cursor. For a change,
// PendingRecordTexts comes first, ReplacedRecordTexts then completes both lists, and
// UpdateRecordTextWords applies the difference.
constexpr std::size_t kTextKeyWordOffset = 3;
constexpr std::size_t kTextKeyWordSize = 61;
// The RecordID starts at 3 + 61 = 64, behind one leading byte, two field number bytes and the
// fixed-width word part.
constexpr std::size_t kTextKeyRecordIDOffset = kTextKeyWordOffset + kTextKeyWordSize;
// Reads of a BLOB value whose cache another process dropped meanwhile.
constexpr int kBlobReadAttempts = 16;

// BLOB fields of other subtypes are left out, so code that walks TextIndexFields may treat
// whatever is not a string as a memo.
bool IsIndexableText(const TFieldDescriptor& Field) {
  return Field.DataType == dtString || (Field.DataType == dtBlob && Field.SubType == stMemo);
}

// A string field's text: up to its terminator within the value area.
std::string StringValue(const TFieldDescriptor& Field, const std::uint8_t* Record) {
  // The byte at Field.Offset is the flag that is zero when the field has no value; the characters
  // start one byte later. A value that fills its area may lack a terminator, hence the bounded
  // length.
  const auto* value = reinterpret_cast<const char*>(Record + Field.Offset + 1);
  return std::string(value, ::strnlen(value, Field.PhysicalSize));
}

// Memo texts count up to their first zero byte, as the per-record search
// reads them.
std::string MemoText(const std::vector<std::uint8_t>& Bytes) {
  // An empty vector's data() may be null, which strnlen must not be given.
  if (Bytes.empty()) return {};
  const auto* text = reinterpret_cast<const char*>(Bytes.data());
  return std::string(text, ::strnlen(text, Bytes.size()));
}

// Calls Act(field number, field name, text) for each indexed field that
// Texts gives a text, with the text index current.
template <typename F>
void ForEachGivenText(TEditCursor& Cursor, const std::vector<std::optional<std::string>>& Texts,
                      F&& Act) {
  if (Texts.empty()) return;  // a table without a text index gives no texts
  const std::vector<std::int16_t> fields = Cursor.TextIndexFields();
  if (fields.empty()) return;
  TIndexKeeper keep(Cursor);
  Cursor.SetCurrentIndex(kTextIndexNumber);
  // Texts[i] belongs to fields[i] by position, so Texts must have been built from the same
  // TextIndexFields result.
  for (std::size_t i = 0; i < fields.size() && i < Texts.size(); ++i) {
    if (Texts[i]) Act(fields[i], Cursor.GetTable()->FindFieldDef(fields[i])->Name, *Texts[i]);
  }
}

}  // namespace

// Lists the usable fields in descriptor order. The position in this list, not in the descriptor,
// is what every TRecordTexts is indexed by. Field numbers 4, 7, 4, 0, 9 with text fields 4 and 7
// give 4, 7: the repeat is dropped and the zero ends the list. A table without a text index gives
// an empty list.
std::vector<std::int16_t> TEditCursor::TextIndexFields() {
  std::vector<std::int16_t> fields;
  const TIndexDescriptor* index = GetTable()->GetIndexDescriptor(kTextIndexSlot);
  if (index == nullptr) return fields;
  const int count = std::min<int>(index->FieldCount, kMaxKeyFields);
  for (int k = 0; k < count; ++k) {
    const std::int16_t number = index->FieldNumbers[static_cast<std::size_t>(k)];
    if (number <= 0) break;
    const TFieldDescriptor* field = GetTable()->FindFieldDef(number);
    // A field listed twice would otherwise have its words processed twice for one record.
    if (field != nullptr && IsIndexableText(*field) &&
        std::find(fields.begin(), fields.end(), number) == fields.end()) {
      fields.push_back(number);
    }
  }
  return fields;
}

// The search side asks this to decide whether a condition on the field can be answered from the
// index.
bool TEditCursor::FieldInTextIndex(int FieldNo) {
  const std::vector<std::int16_t> fields = TextIndexFields();
  return std::find(fields.begin(), fields.end(), FieldNo) != fields.end();
}

// Replaces the contents of Words with the words of Text, using the table's locale and character
// sets. The parameters are loaded first because the sets read below depend on them; callers
// likewise fetch the stop words only after this call. Stop words are still in the result, so each
// caller deals with them itself.
void TEditCursor::ExtractWords(std::string_view FieldName, std::string_view Text,
                               TTextIndexWords& Words, bool CountMode, bool SearchMode) {
  LoadTextIndexParams();
  const TEngineHooks& hooks = GetDirectory()->Engine().Hooks();
  const std::string& table = GetDisplayName();
  Words.Clear();
  Words.SetLocale(GetLocaleID());
  const TCharSet include = GetTextIndexIncludeChars();
  const TCharSet space = GetTextIndexSpaceChars();
  if (SearchMode) {
    // Search text goes to the splitter as given: only stored text passes through
    // DoTextIndexFilter.
    SplitTextIntoWords(hooks, table, FieldName, true, CountMode, include, space, Words,
                       Text.size(), Text);
    return;
  }
  // The filter may change the length, so the splitter gets the size of the filtered text, not of
  // Text.
  const std::string filtered = DoTextIndexFilter(hooks, table, FieldName, Text.size(), Text);
  SplitTextIntoWords(hooks, table, FieldName, false, CountMode, include, space, Words,
                     filtered.size(), filtered);
}

// Fills all kTextIndexKeyLength bytes of Key, which the caller must provide. The field number is
// stored high byte first, so that keys sort by field: field 258 gives the bytes 1 and 2. The word
// is cut to 61 bytes and upper-cased, so words that differ only beyond that length share a key
// under one RecordID.
void TEditCursor::BuildTextKey(std::int16_t FieldNo, std::string_view Word,
                               std::int32_t RecordID, std::uint8_t* Key) {
  // Callers reuse one buffer for many words. Without the clearing, RED built after GREEN would
  // leave REDEN in the word part.
  std::memset(Key, 0, kTextIndexKeyLength);
  Key[0] = 1;
  Key[1] = static_cast<std::uint8_t>(static_cast<std::uint16_t>(FieldNo) >> 8);
  Key[2] = static_cast<std::uint8_t>(FieldNo & 0xFF);
  std::string upper(Word.substr(0, kTextKeyWordSize));
  LocaleUpperCase(GetLocaleID(), upper);
  std::memcpy(Key + kTextKeyWordOffset, upper.data(), upper.size());
  IntToKeyBytes(RecordID, Key + kTextKeyRecordIDOffset);
}

// Both AddTextWords and VerifyTextWords take their words from here, so the check expects the same
// keys that an insert makes.
std::vector<std::string> TEditCursor::IndexedWords(std::string_view FieldName,
                                                  std::string_view Text) {
  TTextIndexWords words;
  ExtractWords(FieldName, Text, words, false, false);
  const TLocaleStringList& stopWords = GetTextIndexStopWords();
  std::vector<std::string> indexed;
  indexed.reserve(static_cast<std::size_t>(words.Count()));
  for (int i = 0; i < words.Count(); ++i) {
    if (stopWords.IndexOf(words.Strings(i)) < 0) indexed.push_back(words.Strings(i));
  }
  return indexed;
}

// The text index must already be current, as ForEachGivenText arranges, because the tree is opened
// on the cursor alone.
void TEditCursor::AddTextWords(std::int16_t FieldNo, std::string_view FieldName,
                               std::string_view Text, std::int32_t RecordID, std::int32_t RecNo) {
  TKeyBuffer key{};
  for (const std::string& word : IndexedWords(FieldName, Text)) {
    BuildTextKey(FieldNo, word, RecordID, key.data());
    TIndexTree(*this).InsertKey(key.data(), RecNo);
  }
}

// Applies only the difference between two texts of a field and tells whether any key was touched.
// Under one RecordID, old words red and green against new words red and blue delete the key of
// green and insert that of blue. With a changed RecordID every word's key differs, so all old
// non-stop words are deleted and all new ones inserted.
bool TEditCursor::UpdateTextWords(std::int16_t FieldNo, std::string_view FieldName,
                                  std::string_view NewText, std::string_view OldText,
                                  std::int32_t NewRecordID, std::int32_t OldRecordID,
                                  std::int32_t RecNo) {
  TTextIndexWords newWords;
  TTextIndexWords oldWords;
  ExtractWords(FieldName, NewText, newWords, false, false);
  ExtractWords(FieldName, OldText, oldWords, false, false);
  const TLocaleStringList& stopWords = GetTextIndexStopWords();
  const auto indexed = [&](const std::string& Word, const TTextIndexWords& Other) {
    if (stopWords.IndexOf(Word) >= 0) return false;
    // Under one RecordID a word in both texts keeps its key.
    return NewRecordID != OldRecordID || Other.IndexOf(Word) < 0;
  };
  bool changed = false;
  TKeyBuffer key{};
  // Deletions run before insertions. An old and a new word that agree in their first 61 bytes
  // build the same key, and the reverse order could remove the key just added.
  for (int i = 0; i < oldWords.Count(); ++i) {
    if (!indexed(oldWords.Strings(i), newWords)) continue;
    BuildTextKey(FieldNo, oldWords.Strings(i), OldRecordID, key.data());
    TIndexTree(*this).DeleteKey(key.data());
    changed = true;
  }
  for (int i = 0; i < newWords.Count(); ++i) {
    if (!indexed(newWords.Strings(i), oldWords)) continue;
    BuildTextKey(FieldNo, newWords.Strings(i), NewRecordID, key.data());
    TIndexTree(*this).InsertKey(key.data(), RecNo);
    changed = true;
  }
  return changed;
}

// Unlike UpdateTextWords this does not filter out stop words, which AddTextWords never gave a key;
// the KeyExists test lets such words pass without a deletion.
void TEditCursor::DeleteTextWords(std::int16_t FieldNo, std::string_view FieldName,
                                  std::string_view Text, std::int32_t RecordID) {
  TTextIndexWords words;
  ExtractWords(FieldName, Text, words, false, false);
  TKeyBuffer key{};
  for (int i = 0; i < words.Count(); ++i) {
    BuildTextKey(FieldNo, words.Strings(i), RecordID, key.data());
    TIndexTree tree(*this);
    if (tree.KeyExists(key.data())) tree.DeleteKey(key.data());
  }
}

// Stops at the first key that fails. Keys is added to, not reset, and keeps the count of the keys
// confirmed before the failure.
bool TEditCursor::VerifyTextWords(std::int16_t FieldNo, std::string_view FieldName,
                                  std::string_view Text, std::int32_t RecordID,
                                  std::int32_t RecNo, std::int64_t& Keys) {
  TKeyBuffer key{};
  for (const std::string& word : IndexedWords(FieldName, Text)) {
    BuildTextKey(FieldNo, word, RecordID, key.data());
    if (!TIndexTree(*this).VerifyKey(key.data(), RecNo)) return false;
    ++Keys;
  }
  return true;
}

// ---- record level -----------------------------------------------------------------------------

std::string TEditCursor::StoredMemoText(const TFieldDescriptor& Field, const std::uint8_t* Record,
                                        std::int32_t RecNo) {
  TBlobFile* file = GetTable()->GetBlobFile();
  // A zero flag byte means the memo has no value, so the BLOB file is not read.
  if (Record[Field.Offset] == 0 || file == nullptr) return {};
  std::vector<std::uint8_t> bytes;
  const std::span<const std::uint8_t> record(Record, GetRecordSize());
  int attempts = 0;
  while (!ReadBlobField(*file, this, RecNo, Field, record, bytes)) {
    // A false result asks for another read. Sixteen failures are retried; the seventeenth raises
    // the error.
    if (++attempts > kBlobReadAttempts) RaiseError(ORVANE_MEMOCORRUPT, Field.Name);
  }
  return MemoText(bytes);
}

// Gathers the new texts of a write. An empty slot means different things by type: a string without
// a value, but a memo that this write has not modified. ReplacedRecordTexts relies on that
// difference.
TEditCursor::TRecordTexts TEditCursor::PendingRecordTexts(const std::uint8_t* Record) {
  const std::vector<std::int16_t> fields = TextIndexFields();
  TRecordTexts texts(fields.size());
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const TFieldDescriptor& field = *GetTable()->FindFieldDef(fields[i]);
    if (field.DataType == dtString) {
      if (Record[field.Offset] != 0) texts[i] = StringValue(field, Record);
      continue;
    }
    const auto reference =
        static_cast<std::int32_t>(LoadLE32(Record + field.Offset + blob_area::FirstBlock));
    // The open handle is found through the block reference in the record image; without a modified
    // buffer the slot stays empty and the BLOB file is not touched.
    const TOpenBlob* handle = FindHandle(reference);
    if (handle != nullptr && handle->Buffer->Modified) texts[i] = MemoText(handle->Buffer->Bytes);
  }
  return texts;
}

// Reads texts as stored. With Memos false the memo slots stay empty, which spares BLOB reads for
// memos that may not matter.
TEditCursor::TRecordTexts TEditCursor::StoredRecordTexts(const std::uint8_t* Record,
                                                         std::int32_t RecNo, bool Memos) {
  const std::vector<std::int16_t> fields = TextIndexFields();
  TRecordTexts texts(fields.size());
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const TFieldDescriptor& field = *GetTable()->FindFieldDef(fields[i]);
    if (Record[field.Offset] == 0) continue;
    if (field.DataType == dtString) {
      texts[i] = StringValue(field, Record);
    } else if (Memos) {
      texts[i] = StoredMemoText(field, Record, RecNo);
    }
  }
  return texts;
}

// Returns the old texts to set against NewTexts, and may also fill in NewTexts. Old memos are read
// only where the memo was modified or the RecordID changed; otherwise both slots stay empty and
// UpdateRecordTextWords skips the field.
TEditCursor::TRecordTexts TEditCursor::ReplacedRecordTexts(const std::uint8_t* Old,
                                                           std::int32_t RecNo,
                                                           bool RecordIDChanged,
                                                           TRecordTexts& NewTexts) {
  const std::vector<std::int16_t> fields = TextIndexFields();
  TRecordTexts old = StoredRecordTexts(Old, RecNo, false);
  for (std::size_t i = 0; i < fields.size() && i < NewTexts.size(); ++i) {
    const TFieldDescriptor& field = *GetTable()->FindFieldDef(fields[i]);
    if (field.DataType != dtBlob || (!NewTexts[i] && !RecordIDChanged)) continue;
    old[i] = StoredMemoText(field, Old, RecNo);
    // An untouched memo under a new RecordID still needs its keys moved. With the old text on both
    // sides the keys are deleted under the old RecordID and inserted under the new one; an empty
    // new slot would only delete them.
    if (!NewTexts[i]) NewTexts[i] = old[i];
  }
  return old;
}

void TEditCursor::InsertRecordTextWords(const TRecordTexts& Texts, std::int32_t RecordID,
                                        std::int32_t RecNo) {
  ForEachGivenText(*this, Texts, [&](std::int16_t FieldNo, const std::string& Name, const std::string& Text) {
    AddTextWords(FieldNo, Name, Text, RecordID, RecNo);
  });
}

bool TEditCursor::UpdateRecordTextWords(const TRecordTexts& NewTexts, const TRecordTexts& OldTexts,
                                        std::int32_t NewRecordID, std::int32_t OldRecordID,
                                        std::int32_t RecNo) {
  const std::vector<std::int16_t> fields = TextIndexFields();
  if (fields.empty()) return false;
  TIndexKeeper keep(*this);
  SetCurrentIndex(kTextIndexNumber);
  bool changed = false;
  for (std::size_t i = 0; i < fields.size() && i < NewTexts.size() && i < OldTexts.size(); ++i) {
    // Both slots empty covers the untouched memo, whose keys must stay. One empty slot counts as
    // empty text, so a string that lost its value has its old words deleted.
    if (!NewTexts[i] && !OldTexts[i]) continue;
    const TFieldDescriptor& field = *GetTable()->FindFieldDef(fields[i]);
    const std::string_view newText = NewTexts[i] ? std::string_view(*NewTexts[i]) : std::string_view();
    const std::string_view oldText = OldTexts[i] ? std::string_view(*OldTexts[i]) : std::string_view();
    // Equal texts under one RecordID give the same keys, so cutting them into words is skipped.
    if (NewRecordID == OldRecordID && newText == oldText) continue;
    // The call stands left of the || so that it runs even when an earlier field has already set
    // changed.
    changed = UpdateTextWords(fields[i], field.Name, newText, oldText, NewRecordID, OldRecordID,
                              RecNo) ||
              changed;
  }
  return changed;
}

// A field without a text here keeps its keys, so Texts needs the stored memo values too when the
// whole record goes.
void TEditCursor::DeleteRecordTextWords(const TRecordTexts& Texts, std::int32_t RecordID) {
  ForEachGivenText(*this, Texts, [&](std::int16_t FieldNo, const std::string& Name, const std::string& Text) {
    DeleteTextWords(FieldNo, Name, Text, RecordID);
  });
}

// Memos come from the BLOB file rather than from open handles, so the record must already be
// stored with its memo values.
void TEditCursor::IndexRecordTextWords(const std::uint8_t* Record, std::int32_t RecNo) {
  InsertRecordTextWords(StoredRecordTexts(Record, RecNo, true), GetRecordID(Record), RecNo);
}

// Looks up each key the stored record should have and stops at the first failure. A table without
// usable text fields passes with Keys unchanged.
bool TEditCursor::VerifyRecordTextWords(const std::uint8_t* Record, std::int32_t RecNo, std::int64_t& Keys) {
  const std::vector<std::int16_t> fields = TextIndexFields();
  if (fields.empty()) return true;
  const TRecordTexts texts = StoredRecordTexts(Record, RecNo, true);
  TIndexKeeper keep(*this);
  SetCurrentIndex(kTextIndexNumber);
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (!texts[i]) continue;
    const TFieldDescriptor& field = *GetTable()->FindFieldDef(fields[i]);
    if (!VerifyTextWords(fields[i], field.Name, *texts[i], GetRecordID(Record), RecNo, Keys)) return false;
  }
  return true;
}

}  // namespace orvane
