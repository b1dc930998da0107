// The full-text index: its word keys under appends, changes and deletes
// (against a model of the default word splitting), and TEXTSEARCH through it
// against the record-by-record answer and against SQLite's FTS5 MATCH.
#include <sqlite3.h>

#include <algorithm>
#include <map>
#include <optional>
#include <random>
#include <set>

#include "dbengine/core/field_types.h"
#include "dbengine/core/index_keys.h"
#include "dbengine/tables/filtered_cursor.h"
#include "dbengine/tables/open_table.h"
#include "dbengine/tables/tests/filter_oracle.h"
#include "dbengine/tables/tests/text_index_entries.h"
#include "dbengine/testing/engine_fixture.h"
#include "dbengine/testing/table_layout.h"

namespace orvane::text_index_tests {
namespace {

// Checks an engine's full-text index in two ways: the stored word keys against words split again
// in plain code, and the answers of TEXTSEARCH filters against evaluation record by record and,
// for bodies, against SQLite's FTS5. A test calls MakeTable first, which leaves an exclusive
// cursor on a table of notes, and edits through Append, Modify and Delete. ModelEntries then reads
// the stored values back and derives the keys they should have, while Filtered and PerRecord
// answer the same filter text by different routes. Results are compared as ordered lists of IDs,
// so both sides must deliver ascending IDs.
constexpr int kId = 1;
constexpr int kTitle = 2;
constexpr int kBody = 3;

// The order matters: the field numbers kId, kTitle and kBody are the places 1, 2 and 3 in this
// list.
std::vector<TFieldDescriptor> NoteFields() {
  using testing::Field;
  return testing::LayOut({Field("ID", dtInteger, 0, stAutoInc), Field("Title", dtString, 40),
                          Field("Body", dtBlob, 0, stMemo)});
}

// The default word splitting in plain code: ASCII texts, locale 0.
bool IsSpace(unsigned char C) {
  // The zero byte is in neither part, since the string_view ends before the literal's terminator.
  // The apostrophe is missing too, so it does not part words, while the hyphen does: "e-mail"
  // gives E and MAIL.
  return (C >= 1 && C <= 32) || std::string_view("*+,-./:;<=>\\`").find(static_cast<char>(C)) !=
                                    std::string_view::npos;
}
// A byte that is neither a separator nor in this set is dropped without ending the word, so
// "don't" becomes DONT. Byte 255 is such a byte.
bool IsInclude(unsigned char C) {
  return std::isalnum(C) != 0 || C == '_' || (C >= 128 && C <= 254);
}
// Held in upper case because the lookup happens after the word has been upper-cased.
const std::set<std::string> kStopWords = {"A",    "AN",   "AND",  "BE",    "FOR",  "HOW",
                                          "IN",   "IS",   "IT",   "OF",    "ON",   "OR",
                                          "THAT", "THE",  "THIS", "TO",    "WAS",  "WHAT",
                                          "WHEN", "WHICH", "WHY", "WILL"};
// Answers a set, so a word repeated in one text counts once, as one key for each field and record.
// "the Cat cat dog" gives CAT and DOG.
std::set<std::string> ModelWords(std::string_view Text) {
  std::set<std::string> words;
  std::string word;
  const auto finish = [&] {
    // A stop word is dropped here, but the word is cleared in either case; otherwise the next word
    // would be glued to it.
    if (!word.empty() && !kStopWords.count(word)) words.insert(word);
    word.clear();
  };
  for (const char c : Text) {
    const auto u = static_cast<unsigned char>(c);
    // A zero byte ends the text, and what follows it gives no words.
    if (u == 0) break;
    if (IsSpace(u)) {
      finish();
    } else if (IsInclude(u) && word.size() < kMaxTextIndexWordLength) {
      // Once the word has reached the limit, further letters fall through unused until the next
      // separator. A long word is cut, not split in two.
      word += static_cast<char>(std::toupper(u));
    }
  }
  // The last word has no separator behind it, so it must be finished here.
  finish();
  return words;
}

// An absent member means "leave this field alone": in a new record the field keeps its initial
// state, in a change it keeps its old value. An empty string is a value and is written.
struct TNote {
  std::optional<std::string> Title;
  std::optional<std::string> Body;
};

class TextIndexTest : public testing::EngineTest {
 protected:
  void TearDown() override {
    // The cursor goes before the base class tears down what it was opened on.
    Cursor.reset();
    if (Lite != nullptr) sqlite3_close(Lite);
    EngineTest::TearDown();
  }

  void MakeTable() {
    Fields = NoteFields();
    const TIndexDescriptor primary = testing::MakeIndex(Fields, "", {{kId}}, true);
    // Only the fields to index are filled in; the rest of the descriptor stays as
    // TextIndexDefinition gives it. One index serves both fields, and the field number in each
    // entry keeps them apart.
    TIndexDescriptor text = TextIndexDefinition();
    text.FieldCount = 2;
    text.FieldNumbers[0] = kTitle;
    text.FieldNumbers[1] = kBody;
    TTableHeaderSettings settings;
    // With pages this small the keys of a few hundred notes cannot share one leaf, which the test
    // of rare and common words depends on.
    settings.IndexPageSize = 1024;
    settings.BlobBlockSize = 256;
    {
      // The table object lives in its own scope, so it is closed and gone before the cursor asks
      // for exclusive use of the same files.
      TSharedTable table(Dir);
      table.SetTableName("Notatki");
      table.CreateFiles(settings, Fields, {primary}, &text);
      table.Close({});
    }
    Cursor = std::make_unique<TFilteredCursor>(Dir);
    Cursor->SetTableName("Notatki");
    Cursor->Exclusive = true;
    Cursor->OpenCursor();
  }

  void Fill(std::uint8_t* Buffer, const TNote& Note) {
    if (Note.Title) Cursor->PutField(kTitle, Buffer, false, true, Note.Title->c_str());
    if (Note.Body) {
      Cursor->OpenBlob(kBody, Buffer, kBlobModeWrite, false, false);
      // The old value is cut to nothing first. Without this a shorter new body would keep the tail
      // of the old one.
      Cursor->TruncateBlob(kBody, Buffer, 0, false);
      Cursor->PutBlob(kBody, Buffer, 0, Note.Body->data(),
                      static_cast<std::uint32_t>(Note.Body->size()), false);
    }
  }

  std::int32_t Append(const TNote& Note) {
    std::vector<std::uint8_t> buffer(Cursor->GetRecordSize(), 0);
    // No value is handed over for the ID. It is read from the same buffer after AppendRecord, when
    // the buffer carries the number the record was given.
    Cursor->PutField(kId, buffer.data(), false, true, nullptr);
    Fill(buffer.data(), Note);
    Cursor->AppendRecord(buffer.data());
    bool isNull = true;
    std::int32_t id = 0;
    Cursor->GetField(kId, buffer.data(), isNull, &id);
    return id;
  }

  std::vector<std::uint8_t> RecordOf(std::int32_t Id) {
    // Finds the record through index 0, the primary index on ID, with one key field. The resync
    // comes first so that the search does not start from a state left by earlier edits.
    Cursor->Resync();
    std::vector<std::uint8_t> values(Cursor->GetRecordSize(), 0);
    Cursor->PutField(kId, values.data(), false, true, &Id);
    std::vector<std::uint8_t> out(Cursor->GetRecordSize(), 0);
    // A miss fails the test but does not stop it, since ASSERT cannot be used in a function that
    // returns a value; the caller then gets whatever the buffer holds.
    EXPECT_TRUE(Cursor->LocateByIndex(0, values.data(), out.data(), 0, false, 1)) << Id;
    return out;
  }

  // Changes the given parts; NewRecordID gives the record another RecordID.
  void Modify(std::int32_t Id, const TNote& Note, std::optional<std::int32_t> NewRecordID = {}) {
    std::vector<std::uint8_t> record = RecordOf(Id);
    // The edit must be started on the record before Fill changes the buffer. A failure leaves only
    // this method, not the calling test.
    ASSERT_EQ(Cursor->StartEdit(record.data()), 0);
    Fill(record.data(), Note);
    // The flag has to be set before ModifyRecord for the RecordID put into the buffer to be kept.
    // It is cleared afterwards so that later changes do not inherit it.
    Cursor->KeepRecordID = NewRecordID.has_value();
    if (NewRecordID) TTableCursor::SetRecordID(record.data(), *NewRecordID);
    Cursor->ModifyRecord(record.data(), {.Reposition = false});
    Cursor->KeepRecordID = false;
  }

  void Delete(std::int32_t Id) {
    std::vector<std::uint8_t> record = RecordOf(Id);
    Cursor->DeleteRecord(record.data(), false);
  }

  // The model's entries from the stored values.
  std::multiset<TTextEntry> ModelEntries() {
    // A multiset, so that a key stored twice in the index shows up as a difference instead of
    // being merged away.
    std::multiset<TTextEntry> entries;
    Cursor->Resync();
    std::vector<std::uint8_t> buffer(Cursor->GetRecordSize(), 0);
    Cursor->SetToBegin();
    while (Cursor->GetNextRecord(buffer.data()) == 0) {
      const std::int32_t recordID = TTableCursor::GetRecordID(buffer.data());
      const std::int32_t recNo = TTableCursor::GetRecordNumber(buffer.data());
      // Room for the 40 characters of a title and its terminator.
      char title[64] = {};
      bool isNull = true;
      Cursor->GetField(kTitle, buffer.data(), isNull, title);
      const std::uint32_t size = Cursor->OpenBlob(kBody, buffer.data(), kBlobModeRead, false, true);
      std::string body(size, '\0');
      if (size > 0) Cursor->GetBlob(kBody, buffer.data(), 0, body.data(), size, false);
      // Each body opened for reading is released before the cursor moves on and the buffer is used
      // for the next record.
      Cursor->FreeBlob(kBody, buffer.data(), false);
      // A NULL title gives no words. A word that stands in both title and body gives two entries,
      // which differ in the field number.
      for (const std::string& word : ModelWords(isNull ? "" : title)) {
        entries.insert({1, kTitle, word, recordID, recNo});
      }
      for (const std::string& word : ModelWords(body)) entries.insert({1, kBody, word, recordID, recNo});
    }
    return entries;
  }

  // The IDs the filter shows; ExpectIndex: graded as answered by an index.
  std::vector<std::int32_t> Filtered(const std::string& Text, bool ExpectIndex) {
    // Adds the filter, checks how it was graded, walks the records it shows, and drops it again so
    // that the next call starts from an unfiltered cursor. The level is checked before activation,
    // so a wrong grade is reported even when the IDs are right.
    TFilter* filter = Cursor->AddFilter(Text, {});
    EXPECT_EQ(filter->Expression()->OptimizeLevel > 0, ExpectIndex) << Text;
    Cursor->ActivateFilter(filter);
    std::vector<std::int32_t> ids;
    std::vector<std::uint8_t> buffer(Cursor->GetRecordSize(), 0);
    Cursor->SetToBegin();
    while (Cursor->GetNextRecord(buffer.data()) == 0) {
      bool isNull = true;
      std::int32_t id = 0;
      Cursor->GetField(kId, buffer.data(), isNull, &id);
      ids.push_back(id);
    }
    Cursor->DropFilter(filter);
    return ids;
  }

  std::vector<std::int32_t> PerRecord(const std::string& Text) {
    // The counterpart of Filtered: the same filter text evaluated on the records, without asking
    // how it was graded.
    Cursor->Resync();
    return filter_tests::PlainEvaluation(*Cursor, Text, {});
  }

  void OpenLite() {
    // The FTS5 table holds only bodies, with the note's ID as its rowid. Titles have no
    // counterpart here.
    ASSERT_EQ(sqlite3_open(":memory:", &Lite), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(Lite, "CREATE VIRTUAL TABLE notes USING fts5(body)", nullptr, nullptr,
                           nullptr),
              SQLITE_OK);
  }
  void LiteRun(const std::string& Sql, const std::string& Text = {}, std::int64_t Id = 0) {
    sqlite3_stmt* statement = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(Lite, Sql.c_str(), -1, &statement, nullptr), SQLITE_OK) << Sql;
    // Parameter 1 is the ID and parameter 2 the body; an ID of 0 stands for "none".
    if (Id != 0) sqlite3_bind_int64(statement, 1, Id);
    // The second test covers an empty body: an INSERT of "" must still bind "", or the parameter
    // would stay NULL. A DELETE has no second parameter and binds nothing.
    if (!Text.empty() || Sql.find("?2") != std::string::npos) {
      sqlite3_bind_text(statement, 2, Text.c_str(), -1, SQLITE_TRANSIENT);
    }
    EXPECT_EQ(sqlite3_step(statement), SQLITE_DONE) << Sql;
    sqlite3_finalize(statement);
  }
  // FTS5 reads words parted by spaces as "all of them" and a trailing star as a prefix, the same
  // meaning TEXTSEARCH has here, so one text serves both. The order by rowid makes the list
  // comparable with Filtered.
  std::vector<std::int32_t> LiteMatch(const std::string& Query) {
    std::vector<std::int32_t> ids;
    sqlite3_stmt* statement = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(Lite, "SELECT rowid FROM notes WHERE notes MATCH ?1 ORDER BY rowid",
                                 -1, &statement, nullptr),
              SQLITE_OK);
    sqlite3_bind_text(statement, 1, Query.c_str(), -1, SQLITE_TRANSIENT);
    while (sqlite3_step(statement) == SQLITE_ROW) {
      ids.push_back(static_cast<std::int32_t>(sqlite3_column_int64(statement, 0)));
    }
    sqlite3_finalize(statement);
    return ids;
  }

  std::vector<TFieldDescriptor> Fields;
  std::unique_ptr<TFilteredCursor> Cursor;
  sqlite3* Lite = nullptr;
};

TEST_F(TextIndexTest, WordsAndBothFunctionsOnTheEdgeCases) {
  MakeTable();
  // Longer than the limit on a word, so only its beginning is indexed. The search for 61 letters
  // and "zz" finds it too, because the cut falls before the "zz".
  const std::string seventy(70, 'w');
  const std::int32_t dont = Append({"don't stop", "e-mail me"});
  const std::int32_t cats = Append({"cat cats dog", "the catalogue"});
  const std::int32_t longWord = Append({{}, seventy});
  const std::int32_t colours = Append({"x", "red blue"});
  struct TCase {
    std::string Filter;
    std::vector<std::int32_t> Ids;
  };
  // The cases follow a few rules. Stop words ask for nothing, so 'the' is true for all four notes
  // and 'and of' = FALSE for none. Several words must all occur in the field: 'cat dog' matches,
  // 'cat bird' does not. TEXTOCCURS counts hits instead: 'cat*' in "cat cats dog" is 2.
  const std::vector<TCase> cases = {
      {"TEXTSEARCH('dont' IN Title)", {dont}},
      {"TEXTSEARCH('don''t' IN Title)", {dont}},
      {"TEXTSEARCH('mail' IN Body)", {dont}},
      {"TEXTSEARCH('e mail' IN Body)", {dont}},
      {"TEXTSEARCH('" + seventy + "' IN Body)", {longWord}},
      {"TEXTSEARCH('" + std::string(61, 'w') + "zz' IN Body)", {longWord}},
      {"TEXTSEARCH('the cat' IN Title)", {cats}},
      {"TEXTSEARCH('cat*' IN Title)", {cats}},
      {"TEXTSEARCH('cat*' IN Body)", {cats}},
      {"TEXTSEARCH('CATALOGUE' IN Body)", {cats}},
      {"TEXTSEARCH('cat dog' IN Title)", {cats}},
      {"TEXTSEARCH('cat bird' IN Title)", {}},
      {"TEXTSEARCH('the' IN Body)", {dont, cats, longWord, colours}},
      {"TEXTSEARCH('' IN Body)", {dont, cats, longWord, colours}},  // NULL words: scanned
      {"TEXTSEARCH('red' IN Body) = FALSE", {dont, cats, longWord}},
      {"TEXTSEARCH('red' IN Body) <> TRUE", {dont, cats, longWord}},
      {"TEXTSEARCH('red' IN Body) <> FALSE", {colours}},
      {"NOT TEXTSEARCH('red' IN Body)", {dont, cats, longWord}},
      {"TEXTSEARCH('and of' IN Body) = FALSE", {}},
      {"TEXTOCCURS('cat*' IN Title) = 2", {cats}},
      {"TEXTOCCURS('red blue' IN Body) = 2", {colours}},
      // Words taken from a column: record by record.
      {"TEXTSEARCH(Title IN Title)", {dont, cats, longWord, colours}},
      // A NULL title searches for nothing: true.
      {"TEXTSEARCH(Title IN Body)", {longWord}},
  };
  Delete(Append({"cat", "red"}));  // a deleted slot never shows
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Filter);
    // An index answer is expected only for TEXTSEARCH with constant, non-empty words. The pattern
    // for the empty text includes the opening bracket, so the doubled quote inside 'don''t' does
    // not match it.
    const bool indexed = c.Filter.find("OCCURS") == std::string::npos &&
                         c.Filter.find("(Title IN") == std::string::npos &&
                         c.Filter.find("(''") == std::string::npos;
    EXPECT_EQ(Filtered(c.Filter, indexed), c.Ids);
    EXPECT_EQ(PerRecord(c.Filter), c.Ids);
  }
}

// Words spread over many leaves: searches seek through the common words'
// keys and step or descend past the rare ones; RecordIDs given out of slot
// order and deleted slots keep the RecordID order apart from the slots.
TEST_F(TextIndexTest, SearchesOfRareAndCommonWordsOverManyLeaves) {
  MakeTable();
  constexpr int kRecords = 900;
  // The expected state: the words of each note that still exists, by ID. Being an ordered map it
  // also gives the model's answers in ascending ID order.
  std::map<std::int32_t, std::set<std::string>> words;
  for (int i = 0; i < kRecords; ++i) {
    std::set<std::string> these;
    // Of the 900 notes 720 hold COMMON, 300 MIDDLE and 11 RARE (0, 97, up to 873, and the last
    // one). EARLY and LATE cover 40 notes at each end and never meet, so a search for both has to
    // come up empty.
    if (i % 5 != 0) these.insert("COMMON");
    if (i % 3 == 0) these.insert("MIDDLE");
    if (i % 97 == 0 || i == kRecords - 1) these.insert("RARE");
    these.insert(i % 2 == 0 ? "EVEN" : "ODD");
    if (i < 40) these.insert("EARLY");
    if (i >= kRecords - 40) these.insert("LATE");
    std::string title;
    for (const std::string& word : these) title += (title.empty() ? "" : " ") + word;
    // Stored in lower case, while the model keeps upper case, so the index has to fold the letters
    // for a search to match.
    std::transform(title.begin(), title.end(), title.begin(), [](unsigned char C) { return std::tolower(C); });
    words[Append({title, {}})] = these;
  }
  // The two runs of new RecordIDs go towards each other in steps of 1000. Even 900 steps would use
  // up 900,000 of the gap of 4,000,000, so no RecordID is given twice.
  std::int32_t ascending = 5000000;
  std::int32_t descending = 9000000;
  for (auto it = words.begin(); it != words.end();) {
    const std::int32_t id = it->first;
    // Deletion is decided first, so an ID such as 91, divisible by both 13 and 7, is deleted and
    // not moved. The iterator comes from erase, as the old one is no longer valid.
    if (id % 13 == 0) {
      Delete(id);
      it = words.erase(it);
      continue;
    }
    // Some records move behind the others in RecordID order, the later ones
    // in reverse.
    if (id % 7 == 0) Modify(id, {}, id > kRecords / 2 ? descending -= 1000 : ascending += 1000);
    ++it;
  }
  // The keys are compared before any search, so a later failure points to the searching and not to
  // the index contents.
  ASSERT_EQ(TextIndexEntries(*Cursor), ModelEntries());
  // Works out the answer from the word sets: a note counts if each wanted word, or some word with
  // the wanted prefix, is in its set. Wanted words must not be empty, since their last character
  // is looked at.
  const auto model = [&](const std::vector<std::string>& Wanted, bool Inverse) {
    std::vector<std::int32_t> ids;
    for (const auto& [id, these] : words) {
      bool all = true;
      for (const std::string& wanted : Wanted) {
        const bool prefix = wanted.back() == '*';
        const std::string stem = prefix ? wanted.substr(0, wanted.size() - 1) : wanted;
        all = all && std::any_of(these.begin(), these.end(), [&](const std::string& Word) {
                return prefix ? Word.rfind(stem, 0) == 0 : Word == stem;
              });
      }
      // Inverse turns the choice round: with NOT the notes lacking at least one wanted word are
      // listed.
      if (all != Inverse) ids.push_back(id);
    }
    return ids;
  };
  struct TCase {
    std::string Words;
    std::vector<std::string> Model;  // upper-cased, stop words left out
  };
  // The model column shows what should be left of the search: repeated words and stop words change
  // nothing. In 'odd e*' the prefix fits EVEN and EARLY, but no note is both odd and even, so only
  // early odd notes remain.
  const std::vector<TCase> cases = {
      {"common rare", {"COMMON", "RARE"}},
      {"rare common", {"COMMON", "RARE"}},
      {"common middle rare", {"COMMON", "MIDDLE", "RARE"}},
      {"middle even", {"MIDDLE", "EVEN"}},
      {"even odd", {"EVEN", "ODD"}},
      {"early late", {"EARLY", "LATE"}},
      {"late early", {"EARLY", "LATE"}},
      {"early common", {"EARLY", "COMMON"}},
      {"late rare", {"LATE", "RARE"}},
      {"common absent", {"COMMON", "ABSENT"}},
      {"absent", {"ABSENT"}},
      {"common", {"COMMON"}},
      {"common common", {"COMMON"}},
      {"the rare and common", {"RARE", "COMMON"}},
      {"ra*", {"RA*"}},
      {"com* rare", {"COM*", "RARE"}},
      {"mid* ev*", {"MID*", "EV*"}},
      {"early* late*", {"EARLY*", "LATE*"}},
      {"odd e*", {"ODD", "E*"}},
      {"zz*", {"ZZ*"}},
  };
  for (const TCase& c : cases) {
    // The negated form is expected to be graded as answered by the index as well.
    for (const bool inverse : {false, true}) {
      const std::string filter = std::string(inverse ? "NOT " : "") + "TEXTSEARCH('" + c.Words + "' IN Title)";
      SCOPED_TRACE(filter);
      const std::vector<std::int32_t> expected = model(c.Model, inverse);
      EXPECT_EQ(Filtered(filter, true), expected);
      EXPECT_EQ(PerRecord(filter), expected);
    }
  }
}

TEST_F(TextIndexTest, ChangingAMemoTouchesOnlyTheWordsThatChanged) {
  MakeTable();
  const std::int32_t id = Append({{}, "red blue"});
  // The title is NULL, so the entries come from the body alone: BLUE and RED before the change,
  // BLUE and GREEN after it. Within one field they sort by word, which is why the first entry is
  // BLUE both times.
  const std::multiset<TTextEntry> before = TextIndexEntries(*Cursor);
  Modify(id, {{}, "blue green"});
  const std::multiset<TTextEntry> after = TextIndexEntries(*Cursor);
  ASSERT_EQ(before.size(), 2u);
  ASSERT_EQ(after.size(), 2u);
  EXPECT_EQ(before.begin()->Word, "BLUE");
  EXPECT_EQ(after.begin()->Word, "BLUE");
  EXPECT_EQ(std::next(after.begin())->Word, "GREEN");
  EXPECT_EQ(after, ModelEntries());
}

TEST_F(TextIndexTest, ModelOfAppendsChangesAndDeletes) {
  MakeTable();
  OpenLite();
  // A fixed seed and a generator defined by the standard make each run take the same steps, so a
  // reported step can be repeated.
  std::mt19937 random(20261214);
  const std::vector<std::string> vocabulary = {
      "cat", "cats", "catalogue", "Cat", "dog", "dogma", "Dogs", "red", "blue", "green",
      "the", "and", "of", "bird", "birds", "fish", "x", "don't", "e-mail", "zebra", "zeta",
      std::string(70, 'q') + "r"};
  const std::vector<std::string> separators = {" ", ", ", ". ", "  ", "-", "/", "\t"};
  // Searches whose words FTS5 splits as we do: ASCII letters, no stop words.
  const std::vector<std::string> liteWords = {"cat",  "cats", "catalogue", "dog",  "dogma", "dogs",
                                              "red",  "blue", "green",     "bird", "birds", "fish",
                                              "zebra", "zeta", "cat*",     "do*",  "z*",    "bir*"};
  // Words that the two engines would treat differently: stop words, a word beyond the length
  // limit, the empty text and a lone star. They are checked only between the index and the
  // record-by-record answer.
  const std::vector<std::string> otherWords = {"the", "and of", "q*", std::string(70, 'q') + "r",
                                               "", "*", "Cat*", "DOGS"};
  // Gives between 0 and MaxWords words, so empty texts occur too. Each separator ends a word in
  // the model, including the hyphen, slash and tab.
  const auto text = [&](int MaxWords) {
    std::string t;
    const int n = static_cast<int>(random() % static_cast<unsigned>(MaxWords + 1));
    for (int i = 0; i < n; ++i) {
      if (i > 0) t += separators[random() % separators.size()];
      t += vocabulary[random() % vocabulary.size()];
    }
    return t;
  };
  // The living notes and their current bodies, with a NULL body kept as an empty string. It
  // decides which note the next change or deletion picks.
  std::map<std::int32_t, std::string> bodies;
  // Given RecordIDs stay apart from the ones appends draw after them.
  std::int32_t nextRecordID = 1000000;
  for (int step = 0; step < 120; ++step) {
    SCOPED_TRACE("step " + std::to_string(step));
    // Of ten outcomes 0 to 3 append, 4 to 7 change and 8 and 9 delete; 7 also gives a new
    // RecordID. With no notes left the step appends whatever was drawn.
    const unsigned op = random() % 10;
    if (op < 4 || bodies.empty()) {
      // Braces evaluate their parts from left to right, so the title draws its random numbers
      // before the body with any compiler.
      TNote note{text(5), text(14)};
      if (random() % 5 == 0) note.Body.reset();
      const std::int32_t id = Append(note);
      bodies[id] = note.Body.value_or("");
      LiteRun("INSERT INTO notes(rowid, body) VALUES (?1, ?2)", bodies[id], id);
    } else {
      auto it = bodies.begin();
      std::advance(it, static_cast<long>(random() % bodies.size()));
      const std::int32_t id = it->first;
      if (op < 8) {
        TNote note;
        if (random() % 2 == 0) note.Title = text(5);
        if (random() % 2 == 0) note.Body = text(14);
        std::optional<std::int32_t> recordID;
        // Advances the counter and uses the result, so the first one given is 1001000.
        if (op == 7) recordID = nextRecordID += 1000;
        Modify(id, note, recordID);
        // FTS5 knows only bodies, so a change of title or RecordID alone needs no counterpart
        // there.
        if (note.Body) {
          it->second = *note.Body;
          LiteRun("UPDATE notes SET body = ?2 WHERE rowid = ?1", *note.Body, id);
        }
      } else {
        Delete(id);
        bodies.erase(it);
        LiteRun("DELETE FROM notes WHERE rowid = ?1", {}, id);
      }
    }
    ASSERT_EQ(TextIndexEntries(*Cursor), ModelEntries());
    // The first two searches use words both engines split alike and are also put to FTS5; the
    // other two add stop words, odd texts, titles and negated forms.
    for (int s = 0; s < 4; ++s) {
      const bool lite = s < 2;
      const auto& pool = lite ? liteWords : otherWords;
      std::string words = pool[random() % pool.size()];
      if (random() % 2 == 0) words += " " + liteWords[random() % liteWords.size()];
      const bool body = lite || random() % 2 == 0;
      static const std::vector<std::pair<std::string, std::string>> forms = {
          {"", ""}, {"", " = FALSE"}, {"", " <> TRUE"}, {"NOT ", ""}, {"", " <> FALSE"}};
      // FTS5 answers only the plain question, so its searches stay with the first form.
      const auto& form = forms[lite ? 0 : random() % forms.size()];
      const std::string filter = form.first + "TEXTSEARCH('" + words + "' IN " +
                                 (body ? "Body" : "Title") + ")" + form.second;
      SCOPED_TRACE(filter);
      // An empty text is NULL: no constant words, scanned.
      const std::vector<std::int32_t> indexed = Filtered(filter, !words.empty());
      EXPECT_EQ(indexed, PerRecord(filter));
      if (lite) {
        // A prefix such as 'do*' agrees even for "don't": FTS5 finds the part "don", the index
        // finds DONT.
        EXPECT_EQ(indexed, LiteMatch(words));
      }
    }
  }
}

}  // namespace
}  // namespace orvane::text_index_tests
