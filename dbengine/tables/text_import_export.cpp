// Delimited text import and export of a cursor (contract in filtered_cursor.h).
//
// Import reads the file in chunks of 65,536 bytes into a buffer one byte
// longer, whose last byte stays zero.  A line is parsed only once the buffer
// holds its end (a CR with the byte after it, an LF, or the end of the file);
// otherwise the unfinished line moves to the front and the rest of the buffer
// is filled again, so that no value is ever cut at a chunk boundary.  A line
// that does not fit the buffer reaches the zero byte behind the data with
// the file unfinished: the parser's invalid-value error.  A zero byte inside
// the data is refused at its place.
#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "dbengine/core/data_engine.h"
#include "dbengine/core/engine_error.h"
#include "dbengine/core/engine_error_codes.h"
#include "dbengine/core/field_types.h"
#include "dbengine/core/native_text_conversion.h"
#include "dbengine/core/os_files.h"
#include "dbengine/core/quietly.h"
#include "dbengine/expressions/import_parser.h"
#include "dbengine/expressions/value_conversion.h"
#include "dbengine/tables/filtered_cursor.h"
#include "dbengine/tables/table_folder.h"

namespace orvane {
namespace {

// Moves records between a cursor and a text file with one line per record, in both directions. The
// import runs the parser over a buffer of file data, turns each value into the field's stored form
// in a record buffer, and appends that record at the line's end. The export walks the cursor,
// turns stored values into text, and gathers finished lines in a buffer before they go to the
// file. Both take a list of columns in which a null entry marks a column without a field, and both
// use the same choice of conversion: date and time types, decimal types, and the rest.
constexpr std::size_t kChunkSize = 65536;
// A longer value is cut to this length without an error.
constexpr std::size_t kMaxImportValue = 512;
constexpr std::size_t kExportBufferSize = 65536;
// Text forms of values: a 512-character text and its terminator, with room
// for the widest stored value.
constexpr std::size_t kValueTextSize = 600;

// Closes an OS file handle when the scope ends.
class TFileCloser {
 public:
  // Takes over a handle that must be valid, since the destructor closes it unchecked; both callers
  // test for the invalid handle first. Copying is ruled out so that a handle is closed once.
  explicit TFileCloser(TOSHandle Handle) : Handle_(Handle) {}
  ~TFileCloser() { OSCloseFile(Handle_); }
  TFileCloser(const TFileCloser&) = delete;
  TFileCloser& operator=(const TFileCloser&) = delete;

 private:
  TOSHandle Handle_;
};

// The error code is drawn from the operating system's state, so this must be called straight after
// the failing call, before another one can change it.
[[noreturn]] void RaiseFileError(std::string_view FileName) {
  EngineErrors().RaiseError(OSErrorToEngineError(), {.DatabaseName = FileName});
}

bool IsDateTime(TDataType Type) {
  return Type == dtDate || Type == dtTime || Type == dtTimeStamp;
}

bool IsDecimal(TDataType Type) { return Type == dtFloat || Type == dtBcd; }

// A value the import would not read back as written.
bool NeedsQuotes(std::string_view Text, char Delimiter) {
  if (!Text.empty() && Text.front() == ' ') return true;
  // This matters for numbers and dates as well: with a comma as both delimiter and decimal
  // separator, 1,5 must be quoted or it would read as two values.
  return Text.find_first_of(std::string{Delimiter, '"', '\'', '\r', '\n'}) != std::string_view::npos;
}

// A quote inside the text is doubled: say "hi" is written as "say ""hi""".
void AppendQuoted(std::string& Line, std::string_view Text) {
  Line += '"';
  for (const char c : Text) {
    if (c == '"') Line += '"';
    Line += c;
  }
  Line += '"';
}

}  // namespace

// Returns the number of records appended. After an error the records appended before it stay in
// the table; only the unfinished one is given up.
std::int64_t TFilteredCursor::ImportTable(std::string_view FileName, char Delimiter,
                                          std::span<const TFieldDescriptor* const> Fields,
                                          std::string_view DateFormat,
                                          std::string_view TimeFormat, char DecimalSeparator,
                                          bool WithHeaders) {
  const TOSHandle file = OSOpenFile(FileName, {.ReadOnly = true});
  if (file == kInvalidOSHandle) RaiseFileError(FileName);
  TFileCloser closer(file);
  // The size serves the progress report only, and a failed seek counts as 0. The file must then be
  // set back to its start, or the first read would find nothing.
  const std::int64_t fileSize = std::max<std::int64_t>(OSSeekFile(file, kSeekFromEnd, 0), 0);
  OSSeekFile(file, kSeekFromStart, 0);

  TImportParser parser(this);
  parser.Delimiter = Delimiter;
  parser.ErrorCode = ORVANE_IMPORTERROR;
  parser.DatabaseName = GetDirectory()->Folder();
  parser.TableName = GetDisplayName();
  parser.Context = "import data";

  TFormatSettings formats;
  GetDirectory()->Engine().GetLocaleFormatSettings(GetLocaleID(), formats);

  // Held as copies because a header line can fill in or replace entries. An entry without a value
  // is a column whose text is read and dropped.
  std::vector<std::optional<TFieldDescriptor>> columns;
  for (const TFieldDescriptor* field : Fields) {
    columns.push_back(field != nullptr ? std::optional<TFieldDescriptor>(*field) : std::nullopt);
  }
  const std::size_t tableFields = GetFieldCount();

  std::vector<char> buffer(kChunkSize + 1, 0);
  std::size_t filled = 0;
  std::int64_t bytesRead = 0;
  bool endOfFile = false;
  int lastReported = -1000;
  std::int64_t appended = 0;
  std::uint32_t linesDone = 0;
  std::vector<std::uint8_t> record(GetRecordSize(), 0);
  std::vector<char> value(kValueTextSize, 0);

  const auto readChunk = [&] {
    // Reads behind the data already in the buffer, as much as still fits. With a full buffer this
    // asks for 0 bytes.
    const std::size_t asked = kChunkSize - filled;
    const std::int32_t got = OSReadFile(file, buffer.data() + filled, static_cast<std::int32_t>(asked));
    if (got < 0) RaiseFileError(FileName);
    filled += static_cast<std::size_t>(got);
    bytesRead += got;
    // The zero byte stops the parser at the end of the valid data; without it the parser would run
    // on into leftovers of an earlier chunk.
    buffer[filled] = 0;
    // Only a short read proves the end. A file of exactly 65,536 bytes leaves this false, and the
    // next read with room in the buffer gets 0 bytes and sets it. Asking for 0 bytes leaves it
    // false, which is how a line that fills the buffer is told from the file's last line.
    endOfFile = static_cast<std::size_t>(got) < asked;
    DoProgressStep(bytesRead, fileSize, lastReported);
  };
  // The parser on the buffer from Start, counting the lines already read.
  const auto startParser = [&](std::size_t Start) {
    parser.SetLine(buffer.data() + Start);
    for (std::uint32_t i = 0; i < linesDone; ++i) parser.NextLine();
  };

  // Converts in place: the text goes into the zeroed value buffer, the conversion overwrites it
  // with the stored form, and PutField takes it from there. A conversion that fails raises the
  // parser's error before the record is touched.
  const auto storeValue = [&](const TFieldDescriptor& Field, std::string Text) {
    if (Text.size() > kMaxImportValue) Text.resize(kMaxImportValue);
    // A blob column cannot be imported from text: the field is set to null, whatever the file
    // holds.
    if (Field.DataType == dtBlob) {
      PutField(Field.FieldNo, record.data(), true, true, nullptr);
      return;
    }
    // Clearing the whole buffer removes the rest of an earlier, longer value and supplies the
    // terminator, since at most 512 of the 600 bytes are then filled.
    std::fill(value.begin(), value.end(), 0);
    std::memcpy(value.data(), Text.data(), Text.size());
    bool converted = false;
    if (IsDateTime(Field.DataType)) {
      converted = LocaleStrToNative(value.data(), value.size(), Field.DataType, DateFormat,
                                    TimeFormat, formats);
    } else if (IsDecimal(Field.DataType)) {
      converted = NumStrToNative(value.data(), value.size(), Field.DataType, Field.Scale,
                                 DecimalSeparator);
    } else {
      // A string may use the whole buffer, while other types are converted to their stored size.
      const std::uint32_t size = Field.DataType == dtString
                                     ? static_cast<std::uint32_t>(value.size())
                                     : Field.PhysicalSize;
      converted = ConvertFieldValue(dtString, static_cast<std::uint32_t>(Text.size() + 1), 0,
                                    Field.DataType, size, Field.Scale,
                                    {reinterpret_cast<std::uint8_t*>(value.data()), value.size()});
    }
    if (!converted) parser.RaiseInvalidValue();
    PutField(Field.FieldNo, record.data(), false, true, value.data());
  };

  try {
    readChunk();
    startParser(0);
    if (columns.empty() && !WithHeaders) parser.RaiseError("No fields specified");
    std::size_t lineStart = 0;
    // With headers the first line names the columns and gives no record.
    bool headerLine = WithHeaders;
    InitRecord(record.data());
    while (true) {
      // Make sure the buffer holds the end of the line that starts here.
      const auto lineEnd = [&] {
        for (std::size_t i = lineStart; i < filled; ++i) {
          // A CR on the last byte does not count yet, because the parser also needs the byte
          // behind it, which may be in the next chunk.
          if (buffer[i] == '\n' || (buffer[i] == '\r' && i + 1 < filled)) return true;
        }
        return false;
      };
      // One refill is enough: afterwards the buffer is full or the file has ended. The line is
      // moved with memmove because source and target can overlap.
      if (!lineEnd() && !endOfFile) {
        std::memmove(buffer.data(), buffer.data() + lineStart, filled - lineStart);
        filled -= lineStart;
        lineStart = 0;
        readChunk();
      }
      // The parser has to be placed anew for each line, as a refill may have moved the text it
      // stood on.
      startParser(lineStart);
      // Looks only at the file's data, not at the terminator behind it. So a zero byte from the
      // file can be told from the buffer's own end when the parser reports the end.
      const char* zero = static_cast<const char*>(std::memchr(buffer.data() + lineStart, 0, filled - lineStart));
      std::size_t fieldIndex = 0;
      bool hasValue = false;
      bool lineEnded = false;
      while (!lineEnded) {
        const std::uint8_t token = parser.NextToken();
        if (token == itEnd) {
          // A zero byte among the data, or a line longer than the buffer.
          if (zero != nullptr || !endOfFile) parser.RaiseInvalidValue();
          // The last line may lack its CR LF and still gives a record. If the file ends right
          // after a CR LF there is no value, and no extra record is added.
          if (hasValue && !headerLine) {
            AppendRecord(record.data());
            ++appended;
          }
          // Reached when the only line is a header of bare delimiters, which names no field. An
          // empty file has no value at all and returns 0.
          if (headerLine && hasValue && columns.empty()) parser.RaiseError("No fields specified");
          DoProgressStep(1, 1, lastReported);
          Resync();
          return appended;
        }
        // A line feed is accepted only directly after a carriage return, so files with bare LF
        // line ends are refused.
        if (token == itLineFeed) parser.RaiseError("Invalid line end");
        if (token == itCarriageReturn) {
          const std::uint8_t next = parser.NextToken();
          // A CR on the buffer's last byte: the line is longer than the buffer.
          if (next == itEnd && zero == nullptr && !endOfFile) parser.RaiseInvalidValue();
          if (next != itLineFeed) parser.RaiseExpectedChar('\n');
          lineEnded = true;
          continue;
        }
        // A delimiter alone makes the line count as a record. In a;;b the second delimiter just
        // moves on, and the middle field keeps what InitRecord gave it.
        if (token == static_cast<std::uint8_t>(Delimiter)) {
          hasValue = true;
          ++fieldIndex;
          continue;
        }
        hasValue = true;
        std::string text = parser.TokenValue();
        if (headerLine) {
          // A header may not name more columns than the table has fields.
          if (fieldIndex >= tableFields) parser.RaiseError("Invalid number of fields");
          const TFieldDescriptor& field = FindFieldDef(text);
          // Growing to the position fills the gaps with empty entries, so a header column without
          // a name is skipped in the data lines. A name takes the place of the caller's entry at
          // the same position.
          if (columns.size() <= fieldIndex) columns.resize(fieldIndex + 1);
          columns[fieldIndex] = field;
          continue;
        }
        // Too many values are an error, but too few are not: the remaining fields keep their
        // initial state.
        if (fieldIndex >= columns.size()) parser.RaiseError("Invalid number of fields");
        if (columns[fieldIndex]) storeValue(*columns[fieldIndex], std::move(text));
      }
      if (headerLine) {
        if (columns.empty()) parser.RaiseError("No fields specified");
        headerLine = false;
      } else if (hasValue) {
        // A line with neither value nor delimiter is passed over and adds no record.
        AppendRecord(record.data());
        ++appended;
      }
      // The same buffer serves each line, so it must be set back, or fields missing in the next
      // line would repeat this line's values.
      InitRecord(record.data());
      ++linesDone;
      // The next line starts behind this line's CR LF.
      const char* cr = static_cast<const char*>(std::memchr(buffer.data() + lineStart, '\r', filled - lineStart));
      lineStart = static_cast<std::size_t>(cr - buffer.data()) + 2;
    }
  } catch (...) {
    // The unfinished record may own blobs that were never posted. Each clean-up step runs on its
    // own and quietly, so that trouble there neither skips the other step nor replaces the error
    // being passed on.
    Quietly([&] { FreeUnpostedBlobs(); });
    Quietly([&] { Resync(); });
    throw;
  }
}

std::int64_t TFilteredCursor::ExportTable(std::string_view FileName, char Delimiter,
                                          std::span<const TFieldDescriptor* const> Fields,
                                          std::string_view DateFormat,
                                          std::string_view TimeFormat, char DecimalSeparator,
                                          bool WithHeaders) {
  const std::string database = GetDirectory()->Folder();
  // Checked before the file is created, so a call without fields leaves no file behind and an
  // existing one untouched.
  if (Fields.empty()) {
    EngineErrors().RaiseError(ORVANE_EXPORTERROR,
                              {.DatabaseName = database, .TableName = GetDisplayName(),
                               .ErrorText = "No fields specified for export data"});
  }
  const TOSHandle file = OSCreateFile(FileName, {});
  if (file == kInvalidOSHandle) RaiseFileError(FileName);
  TFileCloser closer(file);
  std::string out;
  out.reserve(kExportBufferSize);
  const auto write = [&](std::string_view Bytes) {
    if (Bytes.empty()) return;
    // A short write counts as a failure too, for example on a full disk.
    if (OSWriteFile(file, Bytes.data(), static_cast<std::int32_t>(Bytes.size())) !=
        static_cast<std::int32_t>(Bytes.size())) {
      RaiseFileError(FileName);
    }
  };
  // Keeps the lines in order while gathering them. With 60,000 bytes waiting, a line of 10,000
  // first sends the 60,000 to the file and then waits itself. A line above 65,536 bytes goes
  // straight to the file, and by then the buffer has been emptied before it.
  const auto emit = [&](const std::string& Line) {
    if (out.size() + Line.size() > kExportBufferSize) {
      write(out);
      out.clear();
    }
    if (Line.size() > kExportBufferSize) {
      write(Line);
    } else {
      out += Line;
    }
  };

  std::string line;
  if (WithHeaders) {
    for (std::size_t i = 0; i < Fields.size(); ++i) {
      // A null entry leaves its name empty but keeps its delimiter, so the names stay above their
      // values.
      if (Fields[i] != nullptr) line += Fields[i]->Name;
      line += i + 1 < Fields.size() ? std::string(1, Delimiter) : std::string("\r\n");
    }
    emit(line);
  }
  std::vector<std::uint8_t> record(GetRecordSize(), 0);
  std::vector<char> value(kValueTextSize, 0);
  const std::int64_t total = GetRecordCount();
  int lastReported = -1000;
  std::int64_t written = 0;
  SetToBegin();
  while (GetNextRecord(record.data()) == 0) {
    line.clear();
    for (std::size_t i = 0; i < Fields.size(); ++i) {
      const TFieldDescriptor* field = Fields[i];
      // Null fields, blobs and null entries all end up as nothing between two delimiters.
      bool isNull = true;
      if (field != nullptr && field->DataType != dtBlob) {
        // Sized for the field's stored form or the value buffer, whichever is larger, so a wide
        // string field fits when it is fetched.
        std::vector<char> raw(std::max<std::size_t>(field->PhysicalSize + 2u, kValueTextSize), 0);
        GetField(field->FieldNo, record.data(), isNull, raw.data());
        if (!isNull) {
          std::fill(value.begin(), value.end(), 0);
          bool converted = true;
          if (field->DataType == dtString) {
            // At most 599 characters are copied, so the zeroed buffer keeps its terminator.
            std::memcpy(value.data(), raw.data(), std::min(value.size() - 1, ::strnlen(raw.data(), raw.size())));
          } else {
            // Stored forms of other types can contain zero bytes, so a fixed number of bytes is
            // copied instead of stopping at the first zero.
            std::memcpy(value.data(), raw.data(), std::min(value.size(), raw.size()));
            if (IsDateTime(field->DataType)) {
              converted = NativeToLocaleStr(value.data(), value.size(), field->DataType, DateFormat,
                                            TimeFormat);
            } else if (IsDecimal(field->DataType)) {
              converted = NativeToNumStr(value.data(), value.size(), field->DataType, DecimalSeparator);
            } else {
              converted = ConvertFieldValue(field->DataType, field->PhysicalSize, field->Scale,
                                            dtString, 513, 0,
                                            {reinterpret_cast<std::uint8_t*>(value.data()), value.size()});
            }
          }
          if (!converted) {
            EngineErrors().RaiseError(ORVANE_EXPORTERROR,
                                      {.DatabaseName = database, .TableName = GetDisplayName(),
                                       .FieldName = field->Name,
                                       .ErrorText = "Error exporting data value"});
          }
          const std::string_view text(value.data(), ::strnlen(value.data(), value.size()));
          // Strings are quoted even when nothing in them asks for it. An empty string is therefore
          // written as two quotes and a null as nothing, and the two differ in the file.
          if (field->DataType == dtString || NeedsQuotes(text, Delimiter)) {
            AppendQuoted(line, text);
          } else {
            line += text;
          }
        }
      }
      // Each line ends in CR LF, the only line end the import accepts.
      line += i + 1 < Fields.size() ? std::string(1, Delimiter) : std::string("\r\n");
    }
    emit(line);
    ++written;
    if (total > 0) DoProgressStep(written, total, lastReported);
  }
  // The lines still waiting must be written before the count is returned; this is also the last
  // place where a write error can be raised.
  write(out);
  DoProgressStep(1, 1, lastReported);
  return written;
}

}  // namespace orvane
