// A small in-memory table cursor for evaluator tests: it resolves column
// names to its fields, reads the current record into column nodes, and
// answers the cursor services the evaluator uses (record count, last
// auto-increment value, text search by blank-separated words).  Values are
// given as texts (nullopt: NULL) and converted to the field's type.
#pragma once

#include <algorithm>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "dbengine/core/field_types.h"
#include "dbengine/core/table_services.h"
#include "dbengine/expressions/column_resolver.h"
#include "dbengine/expressions/expression_evaluator.h"
#include "dbengine/expressions/expression_object.h"
#include "dbengine/expressions/expression_parser.h"
#include "dbengine/expressions/expression_preparation.h"
#include "dbengine/expressions/expression_sources.h"
#include "dbengine/expressions/expression_tree.h"
#include "dbengine/expressions/expression_verifier.h"
#include "dbengine/expressions/name_compare.h"
#include "dbengine/expressions/value_conversion.h"

namespace orvane::testing_support {

// Describes one column. Size must be the exact stored width for types other than string and blob,
// because ReadColumn copies that many bytes out of the conversion buffer: 4 for an integer, 8 for
// a float. A string of 30 characters needs 31.
struct TFakeField {
  std::string Name;
  TDataType DataType = 0;
  std::uint8_t SubType = 0;
  std::uint32_t Size = 0;  // value bytes (a string: characters + 1)
  std::uint8_t Scale = 0;
};

using TFakeRecord = std::vector<std::optional<std::string>>;

// One recorded call of TextSearch or TextOccurs. The texts are copied into strings, so an entry
// stays readable after the evaluator has reused the buffers behind the pointers.
struct TTextSearchCall {
  std::uint16_t FieldNo = 0;
  std::string FieldName;
  std::uint32_t Length = 0;
  std::string FieldText;
  std::string SearchText;
};

// One object plays owner, resolver, source table and cursor, so a test passes the same cursor to
// the parser, the verifier and the evaluator. ResolveColumn binds a name to a 1-based field
// number, and ReadColumn later uses that number to fetch the value from Records[Current].
class TFakeCursor : public TExpressionObject,
                    public TColumnResolver,
                    public TExpressionSourceTable,
                    public TDataCursor {
 public:
  std::string TableName = "Contacts";
  std::vector<TFakeField> Fields;
  std::vector<TFakeRecord> Records;
  // Set by EvaluateAt before each evaluation; ReadColumn takes its values from this record.
  std::size_t Current = 0;
  std::int32_t LastAutoInc = 0;
  // Independent of Records.size(): adding records does not change it, so a test that depends on
  // the count has to set it.
  std::uint32_t RecordCount = 0;
  std::vector<TTextSearchCall> TextSearchCalls;
  // Stays empty until the first bound column is read, then has one counter per field. The counts
  // add up over evaluations and are not reset between them.
  std::vector<int> Reads;  // column reads per field (index FieldNo - 1)
  TDataEngine* Engine = nullptr;  // the engine of the cursor's expressions

  TDataEngine* ExpressionEngine() const override { return Engine; }
  TExpressionObject* AutoIncSource = nullptr;  // what LASTAUTOINC binds to

  // --- TColumnResolver ---
  bool ResolveColumn(TExpToken& Node) override {
    // The first field whose name matches wins. Field numbers start at 1, which leaves 0 to mean an
    // unbound column in ReadColumn.
    for (std::size_t i = 0; i < Fields.size(); ++i) {
      if (!SameNameIgnoringCase(Fields[i].Name, Node.Name)) continue;
      const TFakeField& field = Fields[i];
      Node.FieldNo = static_cast<std::uint16_t>(i + 1);
      Node.DataType = field.DataType;
      Node.SubType = field.SubType;
      Node.SetDataSize(field.Size);
      Node.Scale = field.Scale;
      Node.TableName.clear();
      Node.Source = this;
      return true;
    }
    // The node is left as it was, so its FieldNo is not set here.
    return false;
  }

  TExpressionObject* AddAutoIncSource(std::string_view) override { return AutoIncSource; }

  // --- TExpressionSourceTable ---
  TDataCursor* GetSourceCursor() override { return this; }
  std::string GetSourceTableName() const override { return TableName; }

  // --- TDataCursor ---
  TDataSession* GetSession() override { return nullptr; }
  bool CheckTableChanged() override { return false; }
  std::int32_t GetReadAheadCount(std::int32_t, int) override { return 1; }
  std::int32_t GetBlobReadAhead(std::int32_t Limit) override { return Limit; }
  void DoLog(std::string_view) override {}
  int CompareKeys(const void*, const void*, std::uint16_t) override { return 0; }
  std::uint16_t GetKeyLength() override { return 4; }
  std::uint32_t GetRecordCount() override { return RecordCount; }
  std::int32_t GetLastAutoIncValue() override { return LastAutoInc; }

  bool TextSearch(std::uint16_t FieldNo, std::string_view FieldName, std::uint32_t Length,
                  const char* FieldText, std::uint32_t SearchLength,
                  const char* SearchText) override {
    Record(FieldNo, FieldName, Length, FieldText, SearchLength, SearchText);
    // Every word of the search text must occur at least once, in whatever order. A search text
    // without words skips the loop and matches.
    for (const std::string& word : Words(SearchText)) {
      if (Count(word, FieldText) == 0) return false;
    }
    return true;
  }
  std::uint32_t TextOccurs(std::uint16_t FieldNo, std::string_view FieldName,
                           std::uint32_t Length, const char* FieldText,
                           std::uint32_t SearchLength, const char* SearchText) override {
    Record(FieldNo, FieldName, Length, FieldText, SearchLength, SearchText);
    std::uint32_t total = 0;
    // The counts of the separate words are added up, so a word given twice in the search text is
    // counted twice.
    for (const std::string& word : Words(SearchText)) total += Count(word, FieldText);
    return total;
  }

  // Fills a column node from the current record.
  static void ReadColumn(TExpressionObject* Owner, const std::uint8_t*, TExpToken& Node) {
    // A cast to a reference throws std::bad_cast when the owner is some other object, so a wrong
    // owner cannot be mistaken for a NULL value.
    auto& cursor = dynamic_cast<TFakeCursor&>(*Owner);
    // This test must come before the FieldNo - 1u indexing below, where a field number of 0 would
    // wrap around to a huge index.
    if (Node.FieldNo == 0 || Node.FieldNo > cursor.Fields.size()) {
      // An unbound column ("*", or one the resolver never saw) reads as NULL.
      std::memset(Node.Value(), 0, std::min(Node.Size, Node.ValueCapacity()));
      Node.IsNull = true;
      return;
    }
    const TFakeField& field = cursor.Fields.at(Node.FieldNo - 1u);
    const std::optional<std::string>& value = cursor.Records.at(cursor.Current).at(Node.FieldNo - 1u);
    if (cursor.Reads.size() < cursor.Fields.size()) cursor.Reads.resize(cursor.Fields.size());
    ++cursor.Reads[Node.FieldNo - 1u];
    // Set again on each read, because a longer text in an earlier record may have enlarged the
    // node.
    Node.SetDataSize(field.Size);
    // Clearing first means that a NULL value leaves zero bytes behind, which is why a NULL boolean
    // tests as false.
    std::memset(Node.Value(), 0, Node.Size);
    Node.IsNull = !value.has_value();
    if (!value) return;
    if (field.DataType == dtString || field.DataType == dtBlob) {
      // A text longer than its field is kept whole: 40 characters in a field of size 31 make the
      // node 41 bytes.
      if (value->size() + 1 > Node.Size) Node.SetDataSize(static_cast<std::uint32_t>(value->size() + 1));
      std::memcpy(Node.Value(), value->c_str(), value->size() + 1);
      return;
    }
    // ConvertFieldValue finds the text in this buffer and leaves the converted value in it, so the
    // work is done outside the node. The text and its terminator must fit in
    // kConversionBufferSize.
    std::vector<std::uint8_t> buffer(kConversionBufferSize, 0);
    std::memcpy(buffer.data(), value->c_str(), value->size() + 1);
    if (!ConvertFieldValue(dtString, static_cast<std::uint32_t>(value->size() + 1), 0, field.DataType,
                           field.Size, field.Scale, buffer)) {
      // A text that does not convert stops the test, so a typing error in the test data cannot
      // pass for a NULL.
      throw std::runtime_error("bad test value " + *value + " for " + field.Name);
    }
    std::memcpy(Node.Value(), buffer.data(), field.Size);
  }

 private:
  void Record(std::uint16_t FieldNo, std::string_view FieldName, std::uint32_t Length,
              const char* FieldText, std::uint32_t SearchLength, const char* SearchText) {
    TTextSearchCall call;
    call.FieldNo = FieldNo;
    call.FieldName = std::string(FieldName);
    call.Length = Length;
    call.FieldText = FieldText;
    call.SearchText = std::string(SearchText, SearchLength);
    TextSearchCalls.push_back(call);
  }
  // Splits at blanks; several blanks in a row give no empty words. Other characters, punctuation
  // included, stay part of the word.
  static std::vector<std::string> Words(std::string_view Text) {
    std::vector<std::string> words;
    std::string word;
    for (char ch : Text) {
      if (ch == ' ') {
        if (!word.empty()) words.push_back(word);
        word.clear();
      } else {
        word += ch;
      }
    }
    if (!word.empty()) words.push_back(word);
    return words;
  }
  static std::uint32_t Count(const std::string& Word, std::string_view FieldText) {
    // A trailing asterisk asks for a prefix: sky* has the stem sky and counts skyline as well as
    // sky. Without it the whole word must be equal, case included.
    const bool prefix = !Word.empty() && Word.back() == '*';
    const std::string stem = prefix ? Word.substr(0, Word.size() - 1) : Word;
    std::uint32_t count = 0;
    for (const std::string& fieldWord : Words(FieldText)) {
      if (prefix ? fieldWord.rfind(stem, 0) == 0 : fieldWord == stem) ++count;
    }
    return count;
  }
};

// Parses, verifies (as a filter: boolean context, NULL allowed) and prepares
// Text against Cursor; the prepared tree is the caller's.
inline TExpTokenHolder ParseVerified(TFakeCursor& Cursor, std::string_view Text,
                                     bool BooleanContext = true) {
  TExpressionParser parser(&Cursor);
  parser.ErrorCode = 10051;
  parser.Context = "filter expression";
  parser.SetText(Text);
  parser.NextToken();
  TExpTokenHolder tree(parser.ParseExpression(kFilterParseFlags));
  // The parser returns at the first token that cannot continue the expression, so text left over
  // has to be detected here.
  if (!parser.IsToken(ttEnd)) throw std::runtime_error("text left after the expression");
  TExpressionVerifier verifier(&Cursor);
  verifier.ErrorCode = 10051;
  verifier.Context = "filter expression";
  verifier.SetColumnResolver(&Cursor);
  verifier.Verify(tree.get(), BooleanContext, true);
  return tree;
}

// Preparing works on a verified tree. That tree belongs to the local holder and is freed on
// return, so the caller keeps the prepared tree alone.
inline TExpTokenHolder PrepareFilter(TFakeCursor& Cursor, std::string_view Text,
                                     bool CaseInsensitive = false, bool NoPartialCompare = false,
                                     bool BooleanContext = true) {
  TExpTokenHolder verified = ParseVerified(Cursor, Text, BooleanContext);
  return TExpTokenHolder(PrepareExpression(verified.get(), &Cursor, &TFakeCursor::ReadColumn, 0,
                                           CaseInsensitive, NoPartialCompare));
}

// Results are stored in the nodes of the tree itself, so a result must be read before the same
// tree is evaluated for the next record.
inline void EvaluateAt(TFakeCursor& Cursor, TExpToken& Tree, std::size_t Record) {
  Cursor.Current = Record;
  EvaluateExpression(&Tree, nullptr, &Cursor, &TFakeCursor::ReadColumn, 0);
}

// The numbers (0-based) of the records for which the filter holds.
inline std::vector<std::size_t> MatchingRecords(TFakeCursor& Cursor, std::string_view Filter,
                                                bool CaseInsensitive = false,
                                                bool NoPartialCompare = false) {
  TExpTokenHolder tree = PrepareFilter(Cursor, Filter, CaseInsensitive, NoPartialCompare);
  std::vector<std::size_t> matches;
  for (std::size_t i = 0; i < Cursor.Records.size(); ++i) {
    EvaluateAt(Cursor, *tree, i);
    if (StoredValueIsTrue(*tree)) matches.push_back(i);
  }
  return matches;
}

// The search for the terminator stops at the node's capacity, so a value without one is not read
// past its buffer.
inline std::string TextOf(const TExpToken& Node) {
  return std::string(reinterpret_cast<const char*>(Node.Value()),
                     strnlen(reinterpret_cast<const char*>(Node.Value()), Node.ValueCapacity()));
}

template <typename T>
T ValueOf(const TExpToken& Node) {
  // Copying the bytes avoids any alignment demand on the buffer. T must have the width of the
  // stored type: 16 bits for a boolean result, 32 for an integer.
  T value{};
  std::memcpy(&value, Node.Value(), sizeof(T));
  return value;
}

}  // namespace orvane::testing_support
