/*
 * Stores texts in scrambled form and reads them back. On the way out, a pass phrase looked up in
 * Velmo.ini is hashed into a key, the bytes are enciphered under it and the result is written as
 * base64; reading runs the same steps backwards, and the legacy path leaves out the base64 step.
 * The routines keep no state between calls, so the pass phrase is looked up again on each
 * EncryptString, DecryptString or DecryptLegacyString.
 */
#include "foundation/text_codec.h"

#include <array>
#include <cstdint>

#include <QCryptographicHash>

#include "foundation/blowfish_cfb8.h"
#include "foundation/named_charset.h"

namespace vl {
namespace {

const QString kCodecSection = QStringLiteral("Codec");

// An ECharsetError from either call sends the whole phrase through UTF-8, so one phrase never
// mixes bytes of two encodings.
QByteArray PassPhraseBytes(const QString& passPhrase) {
  try {
    return NamedCharset::Find("windows-1250")->Encode(passPhrase);
  } catch (const ECharsetError&) {
    return passPhrase.toUtf8();
  }
}

// Wipes a key buffer on every way out.
class KeyBuffer {
 public:
  // The key is taken by value and moved in, so this object holds the only reference to a freshly
  // made digest and the destructor's fill overwrites those very bytes.
  explicit KeyBuffer(QByteArray key) : key_(std::move(key)) {}
  ~KeyBuffer() { key_.fill('\0'); }
  // QByteArray shares its data between copies. With a second owner, fill would first detach and
  // wipe only its own copy, so copying is ruled out.
  KeyBuffer(const KeyBuffer&) = delete;
  KeyBuffer& operator=(const KeyBuffer&) = delete;
  const QByteArray& get() const { return key_; }

 private:
  QByteArray key_;
};

QByteArray Encrypt(const QByteArray& text, const QByteArray& passPhrase) {
  if (text.isEmpty()) return {};
  const KeyBuffer key(PassPhraseKey(passPhrase));
  return BlowfishCfb8(key.get()).Encrypt(text);
}

QByteArray Decrypt(const QByteArray& cipher, const QByteArray& passPhrase) {
  if (cipher.isEmpty()) return {};
  const KeyBuffer key(PassPhraseKey(passPhrase));
  return BlowfishCfb8(key.get()).Decrypt(cipher);
}

int Base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  return 63;  // '/' and every character outside the alphabet
}

}  // namespace

QByteArray CodecPassPhrase(const VelmoIniFile& ini) {
  return PassPhraseBytes(
      ini.ReadString(kCodecSection, QStringLiteral("PassPhrase"), QString::fromLatin1(kDefaultPassPhrase)));
}

QByteArray LegacyCodecPassPhrase(const VelmoIniFile& ini) {
  return PassPhraseBytes(
      ini.ReadString(kCodecSection, QStringLiteral("LegacyPassPhrase"), QString::fromLatin1(kDefaultLegacyPassPhrase)));
}

QByteArray EncryptString(const QByteArray& plain) {
  return BlowfishEncryptToBase64(plain, CodecPassPhrase(VelmoIniFile::BesideProgram()));
}

QByteArray DecryptString(const QByteArray& stored) {
  return BlowfishDecryptFromBase64(stored, CodecPassPhrase(VelmoIniFile::BesideProgram()));
}

QByteArray DecryptLegacyString(const QByteArray& stored) {
  return BlowfishDecryptRaw(stored, LegacyCodecPassPhrase(VelmoIniFile::BesideProgram()));
}

QByteArray BlowfishEncryptToBase64(const QByteArray& text, const QByteArray& passPhrase) {
  return Base64Encode(Encrypt(text, passPhrase));
}

QByteArray BlowfishDecryptFromBase64(const QByteArray& text, const QByteArray& passPhrase) {
  if (text.size() % 4 != 0) return {};
  return Decrypt(Base64DecodeLenient(text), passPhrase);
}

QByteArray BlowfishDecryptRaw(const QByteArray& text, const QByteArray& passPhrase) {
  return Decrypt(text, passPhrase);
}

// Both directions derive their key here; a different digest would leave texts already stored
// undecodable.
QByteArray PassPhraseKey(const QByteArray& passPhrase) {
  return QCryptographicHash::hash(passPhrase, QCryptographicHash::Sha1);
}

QByteArray Base64Encode(const QByteArray& bytes) { return bytes.toBase64(QByteArray::Base64Encoding); }

QByteArray Base64DecodeLenient(const QByteArray& text) {
  if (text.isEmpty() || text.size() % 4 != 0) return {};
  QByteArray out;
  // Each group yields at most three bytes, so 8 characters reserve 6 and the appends below never
  // reallocate.
  out.reserve(text.size() / 4 * 3);
  for (qsizetype group = 0; group < text.size(); group += 4) {
    const bool last = group + 4 == text.size();
    std::array<int, 4> v{};
    for (int k = 0; k < 4; ++k) v[static_cast<std::size_t>(k)] = Base64Value(text[group + k]);
    const std::uint32_t bits = (static_cast<std::uint32_t>(v[0]) << 18) | (static_cast<std::uint32_t>(v[1]) << 12) |
                               (static_cast<std::uint32_t>(v[2]) << 6) | static_cast<std::uint32_t>(v[3]);
    int count = 3;
    // The third character is tested first, since "==" also has "=" in fourth place. "TQ==" has the
    // values 19, 16, 63, 63; its top byte is 19 * 4 + 1 = 77, "M", and the bits that the 63s put
    // into the lower two bytes are dropped.
    if (last && text[group + 2] == '=') count = 1;
    else if (last && text[group + 3] == '=') count = 2;
    out.append(static_cast<char>((bits >> 16) & 0xFF));
    if (count > 1) out.append(static_cast<char>((bits >> 8) & 0xFF));
    if (count > 2) out.append(static_cast<char>(bits & 0xFF));
  }
  return out;
}

QByteArray StringMD5Hex(const QByteArray& text) {
  return QCryptographicHash::hash(text, QCryptographicHash::Md5).toHex().toUpper();
}

}  // namespace vl
