// Blowfish in eight-bit cipher-feedback mode (CFB-8), the cipher behind the
// password codec (text_codec.h).
//
// The block cipher is the standard 16-round Blowfish (OpenSSL's, blocks read
// as two big-endian 32-bit halves).  The feedback register starts as eight FFh
// bytes encrypted under the key; for every byte the first byte of the
// encrypted register is the keystream byte, the register shifts left by one
// byte and takes the cipher-text byte.  Every Encrypt/Decrypt call starts from
// that initial register, so equal input gives equal output.  Output is exactly
// as long as the input.  The key schedule is wiped when the object dies.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include <QByteArray>

namespace vl {

class BlowfishCfb8 {
 public:
  // key: 1 to 56 bytes; a longer key is cut to 56, an empty key is refused
  // with std::invalid_argument.
  explicit BlowfishCfb8(const QByteArray& key);
  ~BlowfishCfb8();
  BlowfishCfb8(const BlowfishCfb8&) = delete;
  BlowfishCfb8& operator=(const BlowfishCfb8&) = delete;

  QByteArray Encrypt(const QByteArray& plain) const;
  QByteArray Decrypt(const QByteArray& cipher) const;

  // Eight FFh bytes encrypted under the key: the register every call starts from.
  std::array<std::uint8_t, 8> InitialRegister() const;

 private:
  QByteArray Run(const QByteArray& input, bool encrypting) const;

  struct Schedule;
  std::unique_ptr<Schedule> schedule_;
};

}  // namespace vl
