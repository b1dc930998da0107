// The records of the database descriptor files, as bytes.
//
// Format 3.0 ("velmo_db.dat"), 134 bytes, little-endian; text fields are
// zero-terminated and zero-padded (Windows-1250):
//
//   offset size  content
//        0   16  signature "Velmo Radevadiv"
//       16   10  version text ("3.0")
//       26   37  password: the 25-character blank-padded field in the text
//                codec's armoured form (EncryptString), 36 characters + zero
//       63   42  owner's name
//      105    4  language, 32-bit integer (1045)
//      109    8  last backup, IEEE 754 double in days since 1899-12-30 (0 never)
//      117    8  last compaction, same form
//      125    4  checksum 1: 32-bit sum of the unsigned bytes 0..124
//      129    1  large-file support flag (0 or 1)
//      130    4  checksum 2: 32-bit sum of the unsigned bytes 0..129
//
// The earlier 3.0 layout ends at offset 129 (no flag, no checksum 2); it
// reads with the flag off.  Format 2.0 ("velmo_db"), 95 bytes: signature 16
// (its first 15 characters "Velmo Radevadiv"), password 11 (a 10-character
// blank-padded field in the legacy codec's form, DecryptLegacyString),
// version 10, owner 42, language 4, last backup 8, checksum 4 (not compared).
//
// Contract:
// - ReadDescr3Record reads the first bytes of a file: a record needs at least
//   129 bytes, the right signature and checksum 1; with 130 bytes or more it
//   also needs checksum 2 (so 130 to 133 bytes are damaged); bytes past 134
//   are ignored.  A text field without a zero ends at its field's end.  The
//   password is the decoded field cut at 25 bytes (and at a zero byte); a
//   stored form the codec refuses gives an empty field.
// - ComposeDescr3Record gives the 134 bytes of a record; a text longer than
//   its field less one byte is cut so that the zero remains; the password
//   field is the first 25 bytes of the password, blank-padded.
// - ReadDescr2Record needs 95 bytes and the signature; the password is the
//   decoded field cut at 10 bytes.
#pragma once

#include <cstdint>
#include <optional>

#include <QByteArray>

namespace vl {

inline constexpr char kDescriptorSignature[] = "Velmo Radevadiv";
inline constexpr int kDescr3Size = 134;
inline constexpr int kDescr3ShortSize = 129;
inline constexpr int kDescr2Size = 95;
inline constexpr int kDescr3PasswordWidth = 25;
inline constexpr int kDescr2PasswordWidth = 10;

// The values both formats keep.
struct TDescr2Record {
  QByteArray Version;
  // The password field as decoded (blank-padded, at most its width).
  QByteArray Password;
  QByteArray Owner;
  std::int32_t Language = 1045;
  double LastBackup = 0;
};

struct TDescr3Record : TDescr2Record {
  double LastCompact = 0;
  bool LargeFileSupport = true;
};

std::optional<TDescr3Record> ReadDescr3Record(const QByteArray& Bytes);
QByteArray ComposeDescr3Record(const TDescr3Record& Record);
std::optional<TDescr2Record> ReadDescr2Record(const QByteArray& Bytes);

// The password field of a record: the first Width bytes of Password,
// blank-padded to Width.
QByteArray PasswordField(const QByteArray& Password, int Width);

}  // namespace vl
