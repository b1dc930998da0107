// The codec through which every password the program keeps on disk passes.
//
// THIS IS OBFUSCATION, NOT ENCRYPTION.  The key is derived from a pass phrase
// that ships with every installation (a setting of Velmo.ini, with a built-in
// default), so anyone holding the program can decode every stored text.  It
// only keeps passwords from being readable at a glance in files and tables.
// There is no check value: damaged or wrong stored text decodes, without
// error, to other bytes.
//
// Format of the current variant: the text's bytes (the program's code page)
// encrypted with Blowfish-CFB-8 (blowfish_cfb8.h) under the 20-byte SHA-1
// digest of the pass phrase's bytes, then base64 with the standard alphabet,
// "=" padding and no line breaks: n bytes give 4 * ceil(n / 3) characters.
// The legacy variant (read only) stores the raw cipher bytes and uses another
// pass phrase.
//
// Pass phrases: Velmo.ini section "Codec", keys "PassPhrase" (default
// kDefaultPassPhrase) and "LegacyPassPhrase" (default kDefaultLegacyPassPhrase),
// used as their Windows-1250 bytes (UTF-8 bytes if they have no Windows-1250
// form).  Changing them makes every stored text unreadable.
//
// No routine throws on bad input.  Empty text encrypts and decrypts to empty
// text; stored text whose length is not a multiple of 4 decrypts to empty text.
#pragma once

#include <QByteArray>
#include <QString>

#include "foundation/velmo_ini.h"

namespace vl {

inline constexpr char kDefaultPassPhrase[] = "{5B2C9E41-7D3A-4F86-A1E0-93C4D2B7F658}";
inline constexpr char kDefaultLegacyPassPhrase[] = "73019452";

// Pass phrases as configured in the given deployment switches file.
QByteArray CodecPassPhrase(const VelmoIniFile& ini);
QByteArray LegacyCodecPassPhrase(const VelmoIniFile& ini);

// The current and legacy variants with the pass phrases of Velmo.ini beside
// the program.
QByteArray EncryptString(const QByteArray& plain);
QByteArray DecryptString(const QByteArray& stored);
QByteArray DecryptLegacyString(const QByteArray& stored);

QByteArray BlowfishEncryptToBase64(const QByteArray& text, const QByteArray& passPhrase);
QByteArray BlowfishDecryptFromBase64(const QByteArray& text, const QByteArray& passPhrase);
QByteArray BlowfishDecryptRaw(const QByteArray& text, const QByteArray& passPhrase);

// The cipher key of a pass phrase: SHA-1 of its bytes (20 bytes).
QByteArray PassPhraseKey(const QByteArray& passPhrase);

// Base64 as the stored form uses it: standard alphabet, "=" padding, no breaks.
QByteArray Base64Encode(const QByteArray& bytes);

// Lenient base64: empty unless the length is a multiple of 4; every group of
// four characters gives three bytes, except that in the last group "=" as third
// character leaves one byte and "=" as fourth leaves two; any other character
// outside the alphabet counts as 63.
QByteArray Base64DecodeLenient(const QByteArray& text);

// MD5 of the bytes as 32 upper-case hexadecimal digits.
QByteArray StringMD5Hex(const QByteArray& text);

}  // namespace vl
