// The engine BLOB stream: modes, reuse of a changed value's handle within one
// edit, sizes, positions, errors, large values, and cancelled changes.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <type_traits>

#include "dbengine/core/engine_error.h"
#include "dbengine/core/engine_error_codes.h"
#include "dbengine/sql/blob_fields.h"
#include "dbengine/sql/engine_blob_stream.h"
#include "dbengine/sql/tests/dataset_fixture.h"
#include "dbengine/sql/vl_blob_stream.h"

namespace orvane::dataset_tests {
namespace {

// Leaves two records, each with the same text in Name and Notes, and the dataset on the first one.
// Most tests therefore start from "pierwsza notatka", which is 16 bytes long.
class EngineBlobStreamTest : public ::testing::Test {
 public:
  void SetUp() override {
    CreatePeople(Folder);
    Data = std::make_unique<TTableDataSet>(Folder.DirA, "people");
    Data->Open();
    for (const char* notes : {"pierwsza notatka", "druga"}) {
      Data->Append();
      Data->FieldByName("Name").SetAsString(notes);
      Data->FieldByName("Notes").SetAsString(notes);
      Data->Post();
    }
    Data->First();
  }
  void TearDown() override { Data.reset(); }

  // The cast is unchecked and holds only as long as the Notes column is created as a BLOB type.
  TBlobField& Notes() { return static_cast<TBlobField&>(Data->FieldByName("Notes")); }
  // Opens a stream on the current record's Notes. Tests that write through it let it go before
  // they call Post or Cancel.
  std::unique_ptr<TORVANEBlobStream> Stream(TBlobStreamMode Mode) {
    return std::make_unique<TORVANEBlobStream>(Notes(), Mode);
  }
  // Rewinds first, so the caller's position does not matter, and cuts the text to the number of
  // bytes really read. The stream is left after the last byte read.
  static std::string ReadAll(TStream& Stream) {
    std::string text(static_cast<std::size_t>(Stream.Size()), '\0');
    Stream.SetPosition(0);
    text.resize(Stream.Read(text.data(), text.size()));
    return text;
  }
  static void Write(TStream& Stream, std::string_view Text) { Stream.WriteBuffer(Text.data(), Text.size()); }

  // Declared before Data so that the dataset is destroyed first and the folder outlives the table
  // opened in it.
  TEngineFolder Folder;
  std::unique_ptr<TTableDataSet> Data;
};

TEST_F(EngineBlobStreamTest, ModesReadReplaceAndExtendTheValue) {
  struct TCase {
    const char* Title;
    std::function<void(EngineBlobStreamTest&)> Steps;
    // What Notes must hold once the steps are done and the record has been read again.
    std::string Stored;
  };
  const std::vector<TCase> cases = {
      {"two read streams each start at 0",
       [](EngineBlobStreamTest& T) {
         for (int i = 0; i < 2; ++i) {
           auto stream = T.Stream(TBlobStreamMode::bmRead);
           // The sixth byte stays zero and ends the string for the comparison. If the second
           // stream went on from the first one's position, it would read "sza n" instead.
           char head[6] = {};
           EXPECT_EQ(stream->Read(head, 5), 5u);
           EXPECT_STREQ(head, "pierw");
         }
       },
       "pierwsza notatka"},
      {"write mode starts empty",
       [](EngineBlobStreamTest& T) {
         T.Data->Edit();
         auto stream = T.Stream(TBlobStreamMode::bmWrite);
         // Already empty before the first write, although the record still holds 16 bytes.
         EXPECT_EQ(stream->Size(), 0);
         Write(*stream, "0123456789");
         stream.reset();
         T.Data->Post();
       },
       "0123456789"},
      {"read-write keeps the value; seeking to the end appends",
       [](EngineBlobStreamTest& T) {
         T.Data->Edit();
         auto stream = T.Stream(TBlobStreamMode::bmReadWrite);
         // A new stream stands at 0, so without this step the ten characters would overwrite the
         // beginning of the value.
         stream->Seek(0, TSeekOrigin::soEnd);
         Write(*stream, " i dopisek");
         stream.reset();
         T.Data->Post();
       },
       "pierwsza notatka i dopisek"},
      {"a second read-write stream sees the first one's changes",
       [](EngineBlobStreamTest& T) {
         T.Data->Edit();
         auto first = T.Stream(TBlobStreamMode::bmReadWrite);
         // Eight characters replace the first eight, and " notatka" behind them stays, because
         // writing does not cut the rest.
         Write(*first, "PIERWSZA");
         first.reset();
         EXPECT_TRUE(T.Notes().Modified());
         // Opened before Post, so it has to show the value as changed in this edit and not the
         // stored one.
         auto second = T.Stream(TBlobStreamMode::bmReadWrite);
         EXPECT_EQ(ReadAll(*second), "PIERWSZA notatka");
         second->Seek(0, TSeekOrigin::soEnd);
         Write(*second, "!");
         second.reset();
         T.Data->Post();
         // Posting ends the change, and the field no longer counts as modified.
         EXPECT_FALSE(T.Notes().Modified());
       },
       "PIERWSZA notatka!"},
      {"a second write stream empties the changed value",
       [](EngineBlobStreamTest& T) {
         T.Data->Edit();
         auto first = T.Stream(TBlobStreamMode::bmReadWrite);
         Write(*first, "xx");
         first.reset();
         // Write mode drops what the first stream changed in this edit as well as the stored text,
         // so neither "xx" nor its tail survives.
         auto second = T.Stream(TBlobStreamMode::bmWrite);
         EXPECT_EQ(second->Size(), 0);
         Write(*second, "nowa");
         second.reset();
         T.Data->Post();
       },
       "nowa"},
      {"truncating at the position and sizing",
       [](EngineBlobStreamTest& T) {
         T.Data->Edit();
         auto stream = T.Stream(TBlobStreamMode::bmReadWrite);
         // Position 8 lies just behind "pierwsza", so truncating there leaves that word alone.
         stream->Seek(8, TSeekOrigin::soBeginning);
         stream->Truncate();
         EXPECT_EQ(stream->Size(), 8);
         // Growing adds two bytes whose content is not checked. Going back to 8 removes them
         // before the value is stored.
         stream->SetSize(10);
         EXPECT_EQ(stream->Size(), 10);
         stream->SetSize(8);
         stream.reset();
         T.Data->Post();
       },
       "pierwsza"},
      {"the same size leaves the stream unchanged",
       [](EngineBlobStreamTest& T) {
         T.Data->Edit();
         auto stream = T.Stream(TBlobStreamMode::bmReadWrite);
         // Setting 16 on a 16-byte value is no change, so the stream, the field and the dataset
         // all stay unmodified.
         stream->SetSize(stream->Size());
         EXPECT_FALSE(stream->Modified());
         stream.reset();
         EXPECT_FALSE(T.Notes().Modified());
         EXPECT_FALSE(T.Data->Modified());
         T.Data->Cancel();
       },
       "pierwsza notatka"},
      {"clearing the field empties the value",
       [](EngineBlobStreamTest& T) {
         T.Data->Edit();
         // Works on the field without a stream. The value becomes null, and null reads back as the
         // empty string expected in Stored.
         T.Notes().Clear();
         EXPECT_TRUE(T.Notes().IsNull());
         T.Data->Post();
         EXPECT_TRUE(T.Notes().IsNull());
       },
       ""},
  };
  // All cases work on the same record, so each round first writes the starting text again;
  // otherwise a case would see what the one before it stored.
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Title);
    Data->First();
    Data->Edit();
    Notes().SetAsString("pierwsza notatka");
    Data->Post();
    c.Steps(*this);
    // Reads the record again, so the comparison does not rest on what the edit left in memory.
    Data->Refresh();
    EXPECT_EQ(Notes().AsString(), c.Stored);
    // A case that edits has to finish with Post or Cancel, or the next round would start inside
    // its edit.
    EXPECT_EQ(Data->State(), TDataSetState::dsBrowse);
  }
}

TEST_F(EngineBlobStreamTest, ErrorsAndStreamsWithoutARecord) {
  // The dataset is browsing here, and the refusal comes from constructing the stream, before any
  // write.
  EXPECT_EQ(MessageOf([&] { Stream(TBlobStreamMode::bmWrite); }), "Table is not in edit or insert mode");
  Notes().SetReadOnly(true);
  Data->Edit();
  // The dataset is in edit mode now, so the state check passes and the field's own read-only flag
  // is what refuses.
  EXPECT_EQ(MessageOf([&] { Stream(TBlobStreamMode::bmReadWrite); }), "Field 'Notes' cannot be modified");
  Notes().SetReadOnly(false);
  // Name is a text field. Even read mode, which needs no edit, is refused for a field that is not
  // a BLOB.
  EXPECT_EQ(MessageOf([&] { TORVANEBlobStream stream(Data->FieldByName("Name"), TBlobStreamMode::bmRead); }),
            "Invalid class typecast");

  // A negative position is refused before anything changes.
  {
    auto stream = Stream(TBlobStreamMode::bmReadWrite);
    // Seeking itself accepts the negative position; the error comes from the calls that use it.
    stream->Seek(-5, TSeekOrigin::soBeginning);
    char byte = 0;
    EXPECT_EQ(CodeOf([&] { stream->Read(&byte, 1); }), ORVANE_INVALIDBLOBOFFSET);
    EXPECT_EQ(CodeOf([&] { stream->Write("x", 1); }), ORVANE_INVALIDBLOBOFFSET);
    EXPECT_EQ(CodeOf([&] { stream->SetSize(-1); }), ORVANE_INVALIDBLOBOFFSET);
    EXPECT_EQ(CodeOf([&] { stream->Truncate(); }), ORVANE_INVALIDBLOBOFFSET);
    // Counted from the end, this gives 16 - 100 = -84, which is refused in the same way.
    stream->Seek(-100, TSeekOrigin::soEnd);
    EXPECT_EQ(CodeOf([&] { stream->Write("x", 1); }), ORVANE_INVALIDBLOBOFFSET);
    EXPECT_EQ(stream->Size(), 16);
    EXPECT_FALSE(stream->Modified());
  }
  Data->Post();
  EXPECT_EQ(Notes().AsString(), "pierwsza notatka");

  // No record: nothing read, nothing written.
  CreatePeople(Folder, "nobody");
  TTableDataSet nobody(Folder.DirA, "nobody");
  nobody.Open();
  // The table is open but empty. Constructing the stream succeeds, and its calls return 0 instead
  // of raising an error.
  TORVANEBlobStream stream(nobody.FieldByName("Notes"), TBlobStreamMode::bmRead);
  char byte = 0;
  EXPECT_EQ(stream.Read(&byte, 1), 0u);
  EXPECT_EQ(stream.Write("x", 1), 0u);
  EXPECT_EQ(stream.Size(), 0);
}

// The program's name for the stream is the engine's stream: the same
// value in pieces, the same refusals.
TEST_F(EngineBlobStreamTest, TheProgramsBlobStreamIsTheEnginesStream) {
  static_assert(std::is_base_of_v<TORVANEBlobStream, vl::TVlBlobStream>);
  Data->Edit();
  {
    vl::TVlBlobStream stream(Notes(), TBlobStreamMode::bmReadWrite);
    // Position 9 keeps "pierwsza" and the space behind it. Truncating drops "notatka", and the new
    // word is written from there.
    stream.Seek(9, TSeekOrigin::soBeginning);
    stream.Truncate();
    Write(stream, "zdjecie");
    EXPECT_TRUE(stream.Modified());
  }
  Data->Post();
  EXPECT_EQ(Notes().AsString(), "pierwsza zdjecie");
  // Reading needs no edit mode, so this stream opens while the dataset is browsing.
  vl::TVlBlobStream reader(Notes(), TBlobStreamMode::bmRead);
  EXPECT_EQ(ReadAll(reader), "pierwsza zdjecie");
  EXPECT_EQ(MessageOf([&] { vl::TVlBlobStream stream(Notes(), TBlobStreamMode::bmWrite); }),
            "Table is not in edit or insert mode");
  EXPECT_EQ(MessageOf([&] { vl::TVlBlobStream stream(Data->FieldByName("Name"), TBlobStreamMode::bmRead); }),
            "Invalid class typecast");
}

TEST_F(EngineBlobStreamTest, TenMegabytesInPiecesComeBackEqual) {
  std::string value(10 * 1024 * 1024, '\0');
  // A fixed seed makes every run use the same bytes. The unsigned arithmetic wraps by definition,
  // and the top byte is taken because the low bits of such a generator repeat quickly.
  std::uint32_t seed = 12345;
  for (char& c : value) {
    seed = seed * 1103515245u + 12345u;
    c = static_cast<char>(seed >> 24);
  }
  Data->Edit();
  {
    auto stream = Stream(TBlobStreamMode::bmWrite);
    // 10,485,760 bytes in pieces of 65,536 make 160 writes, each going on where the last one
    // ended.
    for (std::size_t at = 0; at < value.size(); at += 65536) {
      Write(*stream, std::string_view(value).substr(at, 65536));
    }
  }
  Data->Post();
  // Closing and opening again makes the value come from the table and not from the finished edit.
  Data->Close();
  Data->Open();
  std::string back;
  {
    auto stream = Stream(TBlobStreamMode::bmRead);
    ASSERT_EQ(stream->Size(), static_cast<std::int64_t>(value.size()));
    std::string piece(65536, '\0');
    while (std::size_t n = stream->Read(piece.data(), piece.size())) back.append(piece, 0, n);
  }
  // Compared as a plain condition, so that a failure does not print two strings of ten megabytes.
  EXPECT_TRUE(back == value);
}

TEST_F(EngineBlobStreamTest, ACancelledChangeIsNeverWrittenLater) {
  Data->Edit();
  {
    auto stream = Stream(TBlobStreamMode::bmWrite);
    Write(*stream, "porzucone");
  }
  Data->Cancel();
  EXPECT_EQ(Notes().AsString(), "pierwsza notatka");
  // Another record is edited and posted: the dropped change stays dropped.
  Data->Next();
  // A change that outlived Cancel could be written by this later Post, to either record. Both are
  // therefore checked after the table is opened again.
  Data->Edit();
  Data->FieldByName("Name").SetAsString("inna");
  Data->Post();
  Data->Close();
  Data->Open();
  EXPECT_EQ(Notes().AsString(), "pierwsza notatka");
  Data->Next();
  EXPECT_EQ(Notes().AsString(), "druga");
}

}  // namespace
}  // namespace orvane::dataset_tests
