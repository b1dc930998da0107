// The password codec: key derivation against FIPS 180 SHA-1 vectors, the
// armour against RFC 4648, the cipher against libgcrypt's CFB-8 mode, and the
// stored-form rules.
#include "foundation/text_codec.h"

#include <cstring>
#include <tuple>

#include <gcrypt.h>
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "foundation/blowfish_cfb8.h"

namespace vl {
namespace {

// Tests the password codec layer by layer: the key from the pass phrase, the Base64 armour, the
// cipher, then EncryptString and DecryptString, which combine them, and finally the MD5 helper.
// GcryptEncrypt computes the expected cipher text by a separate route, because a round trip alone
// would also pass if both directions shared the same mistake. Non-ASCII samples are given as hex
// and turned into raw Windows-1250 bytes, so they do not depend on the encoding of the source.
QByteArray Cp1250(const char* hex) { return QByteArray::fromHex(hex); }

// "Zażółć gęślą jaźń" in Windows-1250.
const QByteArray kPolishPangram = Cp1250("5A61BFF3B3E62067EA9C6CB9206A619FF1");

// The running number makes each line different. With 17 bytes of pangram per line the whole comes
// to 4290 bytes, far more than the cipher's 8-byte register.
QByteArray LongPolishText() {
  QByteArray text;
  for (int i = 0; i < 200; ++i) text += kPolishPangram + " " + QByteArray::number(i) + "\n";
  return text;
}

// Independent reference: libgcrypt's SHA-1, Blowfish-ECB for the initial
// register and Blowfish-CFB-8 for the text.
QByteArray GcryptEncrypt(const QByteArray& plain, const QByteArray& passPhrase) {
  // A static initialiser runs once however often the function is called; libgcrypt wants its
  // version check before other use.
  static const bool initialised = [] {
    gcry_check_version(nullptr);
    gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
    return true;
  }();
  (void)initialised;
  unsigned char key[20];
  gcry_md_hash_buffer(GCRY_MD_SHA1, key, passPhrase.constData(), static_cast<size_t>(passPhrase.size()));

  gcry_cipher_hd_t ecb = nullptr;
  EXPECT_EQ(gcry_cipher_open(&ecb, GCRY_CIPHER_BLOWFISH, GCRY_CIPHER_MODE_ECB, 0), 0u);
  EXPECT_EQ(gcry_cipher_setkey(ecb, key, sizeof key), 0u);
  unsigned char iv[8];
  // The initial register is a block of eight 0xFF bytes encrypted with the key. It depends on the
  // pass phrase alone, so the same text and phrase give the same result each time.
  unsigned char ones[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(gcry_cipher_encrypt(ecb, iv, sizeof iv, ones, sizeof ones), 0u);
  gcry_cipher_close(ecb);

  gcry_cipher_hd_t cfb = nullptr;
  EXPECT_EQ(gcry_cipher_open(&cfb, GCRY_CIPHER_BLOWFISH, GCRY_CIPHER_MODE_CFB8, 0), 0u);
  EXPECT_EQ(gcry_cipher_setkey(cfb, key, sizeof key), 0u);
  EXPECT_EQ(gcry_cipher_setiv(cfb, iv, sizeof iv), 0u);
  // CFB-8 works byte by byte without padding, so the output is as long as the input.
  QByteArray out(plain.size(), '\0');
  if (!plain.isEmpty()) {
    EXPECT_EQ(gcry_cipher_encrypt(cfb, out.data(), static_cast<size_t>(out.size()), plain.constData(),
                                  static_cast<size_t>(plain.size())),
              0u);
  }
  gcry_cipher_close(cfb);
  return out;
}

TEST(CodecKey, Sha1OfThePassPhraseMatchesFips180Vectors) {
  struct Vector {
    QByteArray message;
    const char* digest;
  };
  // The second message has 56 bytes; with the padding byte and the 8-byte length it needs 65, one
  // more than a SHA-1 block, so it spills into a second block. The empty phrase still yields a
  // full 20-byte key.
  const Vector vectors[] = {
      {QByteArray("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {QByteArray("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
       "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
      {QByteArray(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
      {QByteArray(), "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
  };
  for (const auto& v : vectors) {
    const QByteArray key = PassPhraseKey(v.message);
    EXPECT_EQ(key.size(), 20);
    EXPECT_EQ(key.toHex(), QByteArray(v.digest));
  }
}

TEST(CodecArmour, Base64MatchesRfc4648Section10) {
  // Lengths 0 to 6 meet every remainder of division by 3 at least twice, and with it each form of
  // padding.
  const std::pair<const char*, const char*> vectors[] = {
      {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
  };
  for (const auto& [plain, encoded] : vectors) {
    EXPECT_EQ(Base64Encode(QByteArray(plain)), QByteArray(encoded)) << plain;
    EXPECT_EQ(Base64DecodeLenient(QByteArray(encoded)), QByteArray(plain)) << encoded;
  }
}

TEST(CodecArmour, LenientDecodingNeverFails) {
  EXPECT_TRUE(Base64DecodeLenient("Zm9").isEmpty());        // not a multiple of 4
  EXPECT_TRUE(Base64DecodeLenient("Zm9vY").isEmpty());
  // '/' stands for 63, so both texts decode to three 0xFF bytes.
  EXPECT_EQ(Base64DecodeLenient("////"), Base64DecodeLenient("*?!\xFF"));  // outside the alphabet = 63
  EXPECT_EQ(Base64DecodeLenient("Zg=x"), QByteArray("f"));   // '=' third in the last group: one byte
  EXPECT_EQ(Base64DecodeLenient("Zm9="), QByteArray("fo"));
  // The first group gives three bytes despite its '=' signs, and the last, with one '=', gives
  // two: 5 in all.
  EXPECT_EQ(Base64DecodeLenient("Zg==Zm8=").size(), 5);       // '=' before the last group counts as 63
  const QByteArray longText(4000, '\x01');
  EXPECT_EQ(Base64DecodeLenient(Base64Encode(longText)), longText);
  // The 4000 bytes become 5336 characters in a single line, without the breaks that MIME encoders
  // insert.
  EXPECT_FALSE(Base64Encode(longText).contains('\n'));
}

TEST(BlowfishCfb8, MatchesLibgcryptForManyLengthsAndPassPhrases) {
  const QByteArray phrases[] = {QByteArray(kDefaultPassPhrase), QByteArray(kDefaultLegacyPassPhrase),
                                QByteArray("x"), Cp1250("A5B9")};
  // The run of zero bytes would come out too short if the length were taken from a terminating
  // zero instead of the array.
  const QByteArray texts[] = {QByteArray("a"), QByteArray("haslo123"), kPolishPangram, LongPolishText(),
                              QByteArray(257, '\0')};
  for (const QByteArray& phrase : phrases) {
    for (const QByteArray& text : texts) {
      const QByteArray expected = GcryptEncrypt(text, phrase);
      const QByteArray stored = BlowfishEncryptToBase64(text, phrase);
      EXPECT_EQ(Base64DecodeLenient(stored), expected) << phrase.toStdString() << " / " << text.size();
      // The legacy reader is the same cipher without armour.
      EXPECT_EQ(BlowfishDecryptRaw(expected, phrase), text);
    }
  }
}

TEST(BlowfishCfb8, RejectsAnEmptyKeyAndStartsEveryCallAfresh) {
  EXPECT_THROW({ const BlowfishCfb8 cipher{QByteArray()}; }, std::invalid_argument);
  const BlowfishCfb8 cipher(PassPhraseKey("k"));
  // Equal results show that the register goes back to its start value for each call; if it carried
  // over, the second text would be encrypted differently.
  EXPECT_EQ(cipher.Encrypt("same"), cipher.Encrypt("same"));
  EXPECT_EQ(cipher.Decrypt(cipher.Encrypt(kPolishPangram)), kPolishPangram);
}

TEST(TextCodec, RoundTripsEmptyOneByteAndLongPolishTexts) {
  const QByteArray texts[] = {QByteArray(), QByteArray("x"), QByteArray(1, '\xB9'), kPolishPangram, LongPolishText()};
  for (const QByteArray& text : texts) {
    const QByteArray stored = EncryptString(text);
    // Every started group of three bytes takes four characters: 1 byte gives 4, the 17-byte
    // pangram gives 24.
    EXPECT_EQ(stored.size(), 4 * ((text.size() + 2) / 3));
    EXPECT_EQ(DecryptString(stored), text) << text.size();
  }
  EXPECT_TRUE(EncryptString(QByteArray()).isEmpty());
  EXPECT_TRUE(DecryptString(QByteArray()).isEmpty());
}

TEST(TextCodec, StoredLengthAndPadding) {
  const std::tuple<int, int, const char*> cases[] = {{1, 4, "=="}, {2, 4, "="}, {3, 4, ""}, {4, 8, "=="}};
  for (const auto& [plainLength, storedLength, padding] : cases) {
    const QByteArray stored = EncryptString(QByteArray(plainLength, 'p'));
    EXPECT_EQ(stored.size(), storedLength);
    const qsizetype pad = static_cast<qsizetype>(std::strlen(padding));
    EXPECT_EQ(stored.right(pad), QByteArray(padding));
    // The character before the padding must not be '=', which proves there is no more padding than
    // expected. With two signs there is nothing left to prove, as Base64 uses no third.
    if (pad < 2) {
      EXPECT_NE(stored.at(stored.size() - pad - 1), '=');
    }
  }
  EXPECT_EQ(EncryptString("same text"), EncryptString("same text"));
}

TEST(TextCodec, BadStoredTextDecryptsWithoutError) {
  // The lengths are 1, 2, 3, 5 and 9, none a multiple of 4, so each text is refused as a whole and
  // gives an empty result.
  for (const char* bad : {"A", "AB", "ABC", "ABCDE", "Zm9vYmFy="}) EXPECT_TRUE(DecryptString(bad).isEmpty()) << bad;
  EXPECT_EQ(DecryptString("!!!!").size(), 3);  // outside the alphabet: decoded as 63, no error

  // Character 40 opens group 10 and holds the top six bits of byte 30, so exactly one cipher byte
  // changes. In CFB-8 the bytes before it do not depend on it, hence the first 30 survive. Byte 30
  // itself is certain to change, and the next eight can be garbled while the bad byte passes
  // through the register.
  const QByteArray text = LongPolishText().left(60);
  QByteArray stored = EncryptString(text);
  stored[40] = stored[40] == 'A' ? 'B' : 'A';  // damage in the group of bytes 30..32
  const QByteArray damaged = DecryptString(stored);
  ASSERT_EQ(damaged.size(), text.size());
  EXPECT_EQ(damaged.left(30), text.left(30));
  EXPECT_NE(damaged, text);
}

TEST(TextCodec, UsesTheBuiltInPassPhrasesWithoutVelmoIni) {
  const QByteArray text = "secret";
  EXPECT_EQ(EncryptString(text), BlowfishEncryptToBase64(text, kDefaultPassPhrase));
  // The legacy form is the bare cipher bytes under its own pass phrase, so the reference output
  // goes in without Base64.
  const QByteArray legacy = GcryptEncrypt(text, kDefaultLegacyPassPhrase);
  EXPECT_EQ(DecryptLegacyString(legacy), text);
  EXPECT_EQ(DecryptLegacyString(QByteArray()), QByteArray());
  // The stored form is bound to the pass phrase.
  EXPECT_NE(BlowfishDecryptFromBase64(EncryptString(text), kDefaultLegacyPassPhrase), text);
}

TEST(TextCodec, PassPhrasesComeFromVelmoIniWhenSet) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString path = QDir(dir.path()).filePath(QStringLiteral("Velmo.ini"));
  // The object is made before the file exists and is used again after the file is written. The
  // first two checks get the defaults, the last two the new values, so the settings must not be
  // fixed at construction.
  const VelmoIniFile ini(path);
  EXPECT_EQ(CodecPassPhrase(ini), QByteArray(kDefaultPassPhrase));
  EXPECT_EQ(LegacyCodecPassPhrase(ini), QByteArray(kDefaultLegacyPassPhrase));
  {
    // The inner block ends the life of the QFile, which flushes and closes it before the settings
    // are read again.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[Codec]\nPassPhrase={00000000-1111-2222-3333-444444444444}\nLegacyPassPhrase=Zażółć\n");
  }
  EXPECT_EQ(CodecPassPhrase(ini), QByteArray("{00000000-1111-2222-3333-444444444444}"));
  // The file holds the phrase as UTF-8, 10 bytes for these six letters, while the key is derived
  // from its 6 Windows-1250 bytes.
  EXPECT_EQ(LegacyCodecPassPhrase(ini), Cp1250("5A61BFF3B3E6"));  // Windows-1250 bytes
}

TEST(StringMD5Hex, UpperCaseDigestsOfRfc1321Vectors) {
  // An empty text has a digest of its own and does not give an empty result. The comparison is
  // case-sensitive, so lower-case hex would fail here.
  EXPECT_EQ(StringMD5Hex(QByteArray()), QByteArray("D41D8CD98F00B204E9800998ECF8427E"));
  EXPECT_EQ(StringMD5Hex("abc"), QByteArray("900150983CD24FB0D6963F7D28E17F72"));
  EXPECT_EQ(StringMD5Hex("message digest"), QByteArray("F96B697D7CB7938D525A2F31AAF161D0"));
}

}  // namespace
}  // namespace vl
