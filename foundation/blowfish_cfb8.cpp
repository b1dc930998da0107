/*
 * Turns the Blowfish block cipher into a byte-by-byte stream cipher. The constructor expands the
 * key once into schedule_; Encrypt and Decrypt both go through Run, which differs between them
 * only in the byte it feeds back. Run keeps its register in local variables, so calls leave no
 * state behind in the object.
 */
#include "foundation/blowfish_cfb8.h"

#include <algorithm>
#include <stdexcept>

// The low-level Blowfish interface is deprecated in OpenSSL 3 but remains the
// plain block cipher we need; the mode of operation is ours.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/blowfish.h>
#include <openssl/crypto.h>

namespace vl {

// Defined here so that the header needs no OpenSSL types.
struct BlowfishCfb8::Schedule {
  BF_KEY key;
};

BlowfishCfb8::BlowfishCfb8(const QByteArray& key) : schedule_(std::make_unique<Schedule>()) {
  if (key.isEmpty()) throw std::invalid_argument("Blowfish key must not be empty");
  const int length = static_cast<int>(std::min<qsizetype>(key.size(), 56));
  BF_set_key(&schedule_->key, length, reinterpret_cast<const unsigned char*>(key.constData()));
}

// OPENSSL_cleanse is used because the compiler may drop a plain memset on memory about to be
// freed.
BlowfishCfb8::~BlowfishCfb8() { OPENSSL_cleanse(&schedule_->key, sizeof(schedule_->key)); }

std::array<std::uint8_t, 8> BlowfishCfb8::InitialRegister() const {
  std::array<std::uint8_t, 8> ones;
  ones.fill(0xFF);
  std::array<std::uint8_t, 8> encrypted{};
  BF_ecb_encrypt(ones.data(), encrypted.data(), &schedule_->key, BF_ENCRYPT);
  return encrypted;
}

QByteArray BlowfishCfb8::Run(const QByteArray& input, bool encrypting) const {
  std::array<std::uint8_t, 8> reg = InitialRegister();
  std::array<std::uint8_t, 8> keystream{};
  QByteArray output(input.size(), Qt::Uninitialized);
  for (qsizetype i = 0; i < input.size(); ++i) {
    // The block cipher runs forwards for decryption too, since both directions need the same
    // keystream.
    BF_ecb_encrypt(reg.data(), keystream.data(), &schedule_->key, BF_ENCRYPT);
    const auto in = static_cast<std::uint8_t>(input[i]);
    const auto out = static_cast<std::uint8_t>(in ^ keystream[0]);
    output[i] = static_cast<char>(out);
    for (std::size_t k = 0; k + 1 < reg.size(); ++k) reg[k] = reg[k + 1];
    // The cipher-text byte is the output when encrypting and the input when decrypting, so both
    // sides see the same registers. A register 01 02 03 04 05 06 07 08 followed by cipher byte 9A
    // becomes 02 03 04 05 06 07 08 9A.
    reg[7] = encrypting ? out : in;
  }
  OPENSSL_cleanse(reg.data(), reg.size());
  OPENSSL_cleanse(keystream.data(), keystream.size());
  return output;
}

QByteArray BlowfishCfb8::Encrypt(const QByteArray& plain) const { return Run(plain, true); }

QByteArray BlowfishCfb8::Decrypt(const QByteArray& cipher) const { return Run(cipher, false); }

}  // namespace vl
