// Table streams: a cursor's records with their field definitions in one
// block of memory (format and contract in filtered_cursor.h).
//
// The loader trusts nothing of the stream: every read is checked against
// the bytes left, field types and sizes are checked before any record, and
// a value is always read as its stream field's type says (a BLOB as length
// and bytes) before it is converted to the table field's type or refused.
#include <algorithm>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "dbengine/core/data_engine.h"
#include "dbengine/core/engine_error.h"
#include "dbengine/core/engine_error_codes.h"
#include "dbengine/core/field_types.h"
#include "dbengine/core/md5.h"
#include "dbengine/core/quietly.h"
#include "dbengine/expressions/value_conversion.h"
#include "dbengine/tables/filtered_cursor.h"
#include "dbengine/tables/table_folder.h"

namespace orvane {
namespace {

// Written into each stream that SaveToStream makes. The two numbers below it matter only when
// loading, where they tell which older layout a stream has: one stamped 41000 has two-byte field
// sizes but no record hashes.
constexpr std::int64_t kStreamVersion = 42600;
constexpr std::int64_t kTwoByteSizesVersion = 40200;
constexpr std::int64_t kRecordHashVersion = 41800;
constexpr std::size_t kMaxStreamFields = 1024;
// This is a threshold, not a limit: the staging buffer is checked only between records, so one
// record with a large BLOB can grow it well past 65536 bytes before it is emptied.
constexpr std::size_t kStagingSize = 65536;
// Stored values of fields other than BLOBs are at most this long.
constexpr std::uint16_t kMaxStoredValue = 8192;

// Lowest byte first, whatever the machine's own byte order. With Bytes 8, 42600 (hex A668) goes
// out as 68, A6 and six zero bytes. Higher bytes of Value than Bytes covers are dropped, so the
// caller picks a width that holds the value.
void PutLE(std::vector<std::uint8_t>& Out, std::uint64_t Value, int Bytes) {
  for (int i = 0; i < Bytes; ++i) Out.push_back(static_cast<std::uint8_t>(Value >> (8 * i)));
}

// The stored size a field of this type must have; 0 when any size from 1 to
// kMaxStoredValue will do, -1 for a type the engine does not know.
int FixedSize(std::uint8_t Type) {
  switch (Type) {
    case dtDate: case dtInteger: case dtTime: return 4;
    case dtBoolean: case dtSmallInt: case dtWord: return 2;
    case dtFloat: case dtTimeStamp: case dtLargeInt: return 8;
    case dtBcd: return 34;
    // For a BLOB the loader skips even the range check, because a BLOB value in the stream carries
    // its own length and the declared size is not used to read it.
    case dtString: case dtBytes: case dtVarBytes: case dtBlob: return 0;
    // Without a known type the loader could not tell how to read the value, so -1 makes it refuse
    // the stream before any record is read.
    default: return -1;
  }
}

// One field as the stream declares it, paired with the table field of the same name. Type and Size
// say how many bytes to read, Target says where the value goes; the two may differ. Target only
// borrows the cursor's descriptor, which must stay in place until the last record is loaded.
struct TStreamField {
  std::uint8_t Type = 0;
  std::uint16_t Size = 0;
  std::uint8_t Scale = 0;
  const TFieldDescriptor* Target = nullptr;
};

// Reads a stream front to back; every read says whether the bytes were there.
class TStreamReader {
 public:
  explicit TStreamReader(std::span<const std::uint8_t> Bytes) : Bytes_(Bytes) {}
  // Position_ never passes the end as long as every advance is checked first; otherwise this
  // unsigned subtraction would wrap to a huge count and later checks would pass.
  std::size_t Left() const { return Bytes_.size() - Position_; }
  std::size_t Position() const { return Position_; }
  // A short read copies nothing and leaves the position alone. The test on Count keeps memcpy from
  // being called with a possibly null pointer, as for a field name of length zero.
  bool Read(void* Out, std::size_t Count) {
    if (Left() < Count) return false;
    if (Count > 0) std::memcpy(Out, Bytes_.data() + Position_, Count);
    Position_ += Count;
    return true;
  }
  // The counterpart of PutLE. Bytes may be at most 8, since a larger shift would be undefined;
  // Value is left untouched when too few bytes remain.
  bool ReadLE(std::uint64_t& Value, int Bytes) {
    if (Left() < static_cast<std::size_t>(Bytes)) return false;
    Value = 0;
    for (int i = 0; i < Bytes; ++i) Value |= std::uint64_t{Bytes_[Position_ + i]} << (8 * i);
    Position_ += static_cast<std::size_t>(Bytes);
    return true;
  }
  // Unlike the two reads above, this one checks nothing: the caller must have compared Count with
  // Left first. The span points into the stream itself, so it lasts only as long as the caller's
  // bytes.
  std::span<const std::uint8_t> Take(std::size_t Count) {
    const auto part = Bytes_.subspan(Position_, Count);
    Position_ += Count;
    return part;
  }

 private:
  std::span<const std::uint8_t> Bytes_;
  std::size_t Position_ = 0;
};

}  // namespace

// The layout is a 26-byte start (16 of digest, 8 of version, 2 of field count), the field
// definitions, then the records up to the end, with no record count. In Mode 1 each record is led
// by 25 bytes: slot, RecordID, hash and status. LoadFromStream has to be given the same Mode,
// because the stream does not say which one was used.
std::vector<std::uint8_t> TFilteredCursor::SaveToStream(int Mode) {
  std::vector<std::uint8_t> result;
  std::vector<std::uint8_t> staging;
  staging.reserve(kStagingSize);
  const auto flush = [&] {
    result.insert(result.end(), staging.begin(), staging.end());
    staging.clear();
  };
  const TMD5Digest& digest = GetDirectory()->Engine().SignatureDigest();
  staging.insert(staging.end(), digest.Bytes, digest.Bytes + sizeof digest.Bytes);
  PutLE(staging, static_cast<std::uint64_t>(kStreamVersion), 8);
  const int fieldCount = GetFieldCount();
  PutLE(staging, static_cast<std::uint64_t>(fieldCount), 2);
  for (int i = 1; i <= fieldCount; ++i) {
    const TFieldDescriptor& field = GetFieldDef(i);
    // The length is stored in one byte, so a longer name is cut to 255 bytes to keep length and
    // text in step.
    const std::string name = field.Name.substr(0, 255);
    staging.push_back(field.DataType);
    PutLE(staging, field.PhysicalSize, 2);
    staging.push_back(field.PhysicalScale);
    staging.push_back(static_cast<std::uint8_t>(name.size()));
    staging.insert(staging.end(), name.begin(), name.end());
  }
  std::vector<std::uint8_t> record(GetRecordSize(), 0);
  std::vector<std::uint8_t> blob;
  const std::int64_t total = GetRecordCount();
  std::int64_t index = 0;
  int lastReported = -1000;
  SetToBegin();
  while (GetNextRecord(record.data()) == 0) {
    if (staging.size() >= kStagingSize) flush();
    if (Mode == 1) {
      PutLE(staging, static_cast<std::uint32_t>(GetRecordNumber(record.data())), 4);
      PutLE(staging, static_cast<std::uint32_t>(GetRecordID(record.data())), 4);
      const TMD5Digest hash = GetRecordHash(record.data());
      staging.insert(staging.end(), hash.Bytes, hash.Bytes + sizeof hash.Bytes);
      staging.push_back(GetRecordStatus(record.data()));
    }
    for (int i = 1; i <= fieldCount; ++i) {
      const TFieldDescriptor& field = GetFieldDef(i);
      bool isNull = true;
      GetField(i, record.data(), isNull, nullptr);
      // A null field is this single 0 byte. A dtInteger with a value takes five bytes: the 1 and
      // its four stored bytes.
      staging.push_back(isNull ? 0 : 1);
      if (isNull) continue;
      if (field.DataType == dtBlob) {
        const std::uint32_t size = OpenBlob(i, record.data(), kBlobModeRead, false, true);
        blob.resize(size);
        if (size > 0) GetBlob(i, record.data(), 0, blob.data(), size, false);
        FreeBlob(i, record.data(), false);
        PutLE(staging, size, 4);
        staging.insert(staging.end(), blob.begin(), blob.end());
      } else {
        // The byte at field.Offset itself is not part of the value and is left out; the presence
        // byte pushed above stands in the stream instead.
        const std::uint8_t* value = record.data() + field.Offset + 1;
        staging.insert(staging.end(), value, value + field.PhysicalSize);
      }
    }
    ++index;
    if (total > 0) DoProgressStep(index, total, lastReported);
  }
  // Moves the last records, or the header alone for an empty table, which never reached the
  // threshold inside the loop.
  flush();
  DoProgressStep(1, 1, lastReported);
  return result;
}

void TFilteredCursor::LoadFromStream(std::span<const std::uint8_t> Stream, int Mode) {
  int lastReported = -1000;
  if (Stream.empty()) {
    DoProgressStep(1, 1, lastReported);
    return;
  }
  const std::string database = GetDirectory()->Folder();
  const std::string table = GetDisplayName();
  // Callers have no return after fail, so everything below relies on RaiseError throwing.
  const auto fail = [&](std::string_view Text, std::string_view FieldName = {}) {
    EngineErrors().RaiseError(ORVANE_LOADSTREAMERROR, {.DatabaseName = database,
                                                       .TableName = table,
                                                       .FieldName = FieldName,
                                                       .ErrorText = Text});
  };
  TStreamReader reader(Stream);
  TMD5Digest digest{};
  if (!reader.Read(digest.Bytes, sizeof digest.Bytes)) fail("Invalid signature in stream data");
  TMD5Digest defaultDigest{};
  MD5DigestString(kDefaultEngineSignature, defaultDigest);
  // Two signatures are accepted: the one this engine is set to and the default one, so a stream
  // made under the default still loads in an engine with its own.
  if (!DigestsEqual(digest, GetDirectory()->Engine().SignatureDigest()) &&
      !DigestsEqual(digest, defaultDigest)) {
    fail("Invalid signature in stream data");
  }
  std::uint64_t version = 0;
  if (!reader.ReadLE(version, 8)) fail("Invalid engine version number in stream data");
  const auto signedVersion = static_cast<std::int64_t>(version);
  std::uint64_t count = 0;
  if (!reader.ReadLE(count, 2) || count > kMaxStreamFields) fail("Invalid field count in stream data");

  std::vector<TStreamField> fields(count);
  const int sizeBytes = signedVersion < kTwoByteSizesVersion ? 1 : 2;
  for (TStreamField& field : fields) {
    std::uint64_t size = 0;
    std::uint8_t nameLength = 0;
    std::string name;
    if (!reader.Read(&field.Type, 1) || !reader.ReadLE(size, sizeBytes) ||
        !reader.Read(&field.Scale, 1) || !reader.Read(&nameLength, 1)) {
      fail("Invalid field definitions in stream data");
    }
    name.resize(nameLength);
    if (!reader.Read(name.data(), nameLength)) fail("Invalid field definitions in stream data");
    field.Size = static_cast<std::uint16_t>(size);
    const int fixed = FixedSize(field.Type);
    const bool sizeFits = fixed > 0 ? field.Size == fixed
                                    : field.Type == dtBlob || (field.Size >= 1 && field.Size <= kMaxStoredValue);
    if (fixed < 0 || !sizeFits) fail("Invalid field definitions in stream data", name);
    field.Target = &FindFieldDef(name);
  }
  // A stream that ends after its definitions is a table without records, and that is a success
  // even with a field count of zero.
  if (reader.Left() == 0) {
    DoProgressStep(1, 1, lastReported);
    return;
  }
  // With no fields and a Mode other than 1, a pass of the loop would read no bytes, so Left would
  // never reach zero and the loop would append records without end.
  if (fields.empty()) fail("Invalid field count in stream data");

  const bool keptRecordID = KeepRecordID;
  if (Mode == 1) KeepRecordID = true;
  std::vector<std::uint8_t> record(GetRecordSize(), 0);
  std::vector<std::uint8_t> value;
  try {
    while (reader.Left() > 0) {
      // The buffer is reused, so it is reset for each record; table fields that the stream does
      // not name keep what InitRecord gives them.
      InitRecord(record.data());
      std::uint64_t slot = 0;
      std::uint64_t recordID = 0;
      TMD5Digest hash{};
      std::uint8_t status = 0;
      const bool withHash = signedVersion >= kRecordHashVersion;
      if (Mode == 1 && (!reader.ReadLE(slot, 4) || !reader.ReadLE(recordID, 4) ||
                        (withHash && !reader.Read(hash.Bytes, sizeof hash.Bytes)) ||
                        !reader.Read(&status, 1))) {
        fail("Invalid record header in stream data");
      }
      // RecordIDs count from 1; the largest one would leave the table none
      // for a later append.
      if (Mode == 1 &&
          (recordID == 0 || recordID >= static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()))) {
        fail("Invalid record header in stream data");
      }
      for (const TStreamField& field : fields) {
        const TFieldDescriptor& target = *field.Target;
        std::uint8_t present = 0;
        if (!reader.Read(&present, 1)) fail("Invalid NULL byte in stream data", target.Name);
        // Any byte other than 1 counts as null, and no value bytes follow it.
        if (present != 1) {
          PutField(target.FieldNo, record.data(), true, true, nullptr);
          continue;
        }
        if (field.Type == dtBlob) {
          std::uint64_t length = 0;
          if (!reader.ReadLE(length, 4)) fail("Invalid BLOB field size in stream data", target.Name);
          if (reader.Left() < length) fail("Invalid BLOB data value in stream data", target.Name);
          const std::span<const std::uint8_t> bytes = reader.Take(length);
          if (target.DataType != dtBlob) fail("Invalid data value in stream data", target.Name);
          OpenBlob(target.FieldNo, record.data(), kBlobModeWrite, false, false);
          TruncateBlob(target.FieldNo, record.data(), 0, false);
          if (!bytes.empty()) {
            PutBlob(target.FieldNo, record.data(), 0, bytes.data(),
                    static_cast<std::uint32_t>(bytes.size()), false);
          }
          continue;
        }
        if (reader.Left() < field.Size) fail("Invalid data value in stream data", target.Name);
        const std::span<const std::uint8_t> bytes = reader.Take(field.Size);
        if (target.DataType == dtBlob) fail("Invalid data value in stream data", target.Name);
        // Conversion works in this one buffer, so it must hold the source value, the target value
        // and the conversion's own needs. The extra byte stays zero after the copy, whichever size
        // is largest.
        value.assign(std::max<std::size_t>({bytes.size(), target.PhysicalSize, kConversionBufferSize}) + 1, 0);
        std::memcpy(value.data(), bytes.data(), bytes.size());
        if ((field.Type != target.DataType || field.Size != target.PhysicalSize) &&
            !ConvertFieldValue(field.Type, field.Size, field.Scale, target.DataType,
                               target.PhysicalSize, target.Scale, value)) {
          fail("Invalid data value in stream data", target.Name);
        }
        PutField(target.FieldNo, record.data(), false, true, value.data());
      }
      if (Mode == 1) {
        // The source's slot is only noted: the record takes a free slot here.
        static_cast<void>(slot);
        SetRecordID(record.data(), static_cast<std::int32_t>(recordID));
        // The kept hash is the record's checksum from now on: one that does
        // not match the values read is a damaged record, never stored.
        if (withHash && std::memcmp(ComputeRecordHash(record.data()).Bytes, hash.Bytes, sizeof hash.Bytes) != 0) {
          fail("Invalid record header in stream data");
        }
        SetRecordHash(record.data(), hash);
      }
      // The hash is computed on append except when a Mode 1 stream brought its own, already
      // matched above. An older stream without hashes takes the computing path in both modes.
      AppendRecord(record.data(), {.ComputeHash = Mode != 1 || !withHash});
      FreeAllBlobs(true);
      // The number of records is not known in advance, so progress is measured in bytes read: 250
      // of 1000 bytes is a quarter.
      DoProgressStep(static_cast<std::int64_t>(reader.Position()),
                     static_cast<std::int64_t>(Stream.size()), lastReported);
    }
  } catch (...) {
    // KeepRecordID belongs to the cursor and outlives this call, so it is put back here as well as
    // on success. The bare throw passes on the error that stopped the load.
    Quietly([&] { FreeAllBlobs(true); });
    KeepRecordID = keptRecordID;
    if (Mode != 1) Quietly([&] { Resync(); });
    throw;
  }
  KeepRecordID = keptRecordID;
  if (Mode != 1) Resync();
  DoProgressStep(1, 1, lastReported);
}

}  // namespace orvane
