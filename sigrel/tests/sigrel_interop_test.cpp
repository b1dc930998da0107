// The library against the gpg command line, both ways.
#include <gpgme.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

#include "sigrel/tests/sigrel_world.h"

namespace sigrel::testing {
namespace {

// "Zażółć gęślą jaźń" in windows-1250, in CR LF lines as the program gives them.
const std::string kBody =
    "Za\xBF\xF3\xB3\xE6 g\xEA\x9Cl\xB9 ja\x9F\xF1\r\n"
    "- druga linia -----BEGIN PGP MESSAGE-----\r\n"
    "\r\n"
    "ostatnia\r\n";

std::string WithLf(std::string text) {
  return std::regex_replace(text, std::regex("\r\n"), "\n");
}

// The fields of the first "[GNUPG:] <keyword>" status line.
std::vector<std::string> StatusLine(const std::string& status, const std::string& keyword) {
  const size_t at = status.find("[GNUPG:] " + keyword + " ");
  if (at == std::string::npos) return {};
  std::istringstream fields(status.substr(at, status.find('\n', at) - at));
  std::vector<std::string> parts;
  for (std::string part; fields >> part;) parts.push_back(part);
  return parts;
}

TEST(SigrelToGpg, EncryptedAndSignedTextDecryptsToTheSameText) {
  const World& w = TheWorld();
  const Call encoded = Encode(kBody, true, "alice@ex.pl", "me@ex.pl");
  ASSERT_EQ(encoded.result, 1) << (ShownMessages().empty() ? "" : ShownMessages().back());
  EXPECT_TRUE(encoded.text.starts_with("-----BEGIN PGP MESSAGE-----"));
  // To Alice and to both of the sender's keys.
  EXPECT_EQ(RecipientKeyIds(encoded.text), SubkeyIds({w.alice, w.me, w.meSpare}));

  const ProgramResult gpg = w.home->Gpg({"--status-fd", "2", "--decrypt"}, encoded.text);
  ASSERT_EQ(gpg.exitCode, 0) << gpg.err;
  EXPECT_EQ(gpg.out, kBody);
  EXPECT_FALSE(StatusLine(gpg.err, "GOODSIG").empty());
  // Of the sender's two keys the last in user-id order signs.
  const std::vector<std::string> valid = StatusLine(gpg.err, "VALIDSIG");
  ASSERT_FALSE(valid.empty());
  EXPECT_EQ(valid.back(), w.meSpare);
  // The cipher follows the keys' preferences: AES (7, 8, 9), never IDEA (1).
  const std::vector<std::string> info = StatusLine(gpg.err, "DECRYPTION_INFO");
  ASSERT_GE(info.size(), 4u);
  EXPECT_TRUE(info[3] == "7" || info[3] == "8" || info[3] == "9") << info[3];
}

TEST(SigrelToGpg, EncryptedOnlyTextCarriesNoSignature) {
  const Call encoded = Encode(kBody, false, "bob@ex.pl", "me@ex.pl");
  ASSERT_EQ(encoded.result, 1);
  const ProgramResult gpg = TheWorld().home->Gpg({"--status-fd", "2", "--decrypt"}, encoded.text);
  ASSERT_EQ(gpg.exitCode, 0) << gpg.err;
  EXPECT_EQ(gpg.out, kBody);
  EXPECT_EQ(gpg.err.find("SIG_ID"), std::string::npos);
}

TEST(SigrelToGpg, ClearSignedTextVerifies) {
  const Call signed_ = Sign(kBody, " me@ex.pl ");
  ASSERT_EQ(signed_.result, 1);
  EXPECT_TRUE(signed_.text.starts_with("-----BEGIN PGP SIGNED MESSAGE-----"));
  const ProgramResult gpg = TheWorld().home->Gpg({"--status-fd", "2", "--decrypt"}, signed_.text);
  ASSERT_EQ(gpg.exitCode, 0) << gpg.err;
  EXPECT_EQ(WithLf(gpg.out), WithLf(kBody));
  EXPECT_EQ(StatusLine(gpg.err, "VALIDSIG").back(), TheWorld().meSpare);
}

// What gpg makes of the body, by the command that made it from Alice to me
// ("<me>" stands for my key's fingerprint: an impostor shares its user id).
struct GpgMade {
  const char* name;
  std::vector<std::string> args;
};
const GpgMade kGpgMade[] = {
    {"encrypt and sign", {"--armor", "--encrypt", "--sign", "-r", "<me>"}},
    {"sign", {"--sign", "--armor"}},
    {"clear-sign", {"--clearsign"}},
};

std::string MadeByGpg(const GpgMade& made) {
  std::vector<std::string> args = {"--textmode", "--trust-model", "always", "-u",
                                   TheWorld().alice};
  for (const std::string& arg : made.args) args.push_back(arg == "<me>" ? TheWorld().me : arg);
  return TheWorld().home->Gpg(args, kBody).out;
}

TEST(GpgToSigrel, SignedMessagesComeBackInAGoodBlock) {
  const World& w = TheWorld();
  for (const GpgMade& made : kGpgMade) {
    SCOPED_TRACE(made.name);
    const Call decoded = Decode(MadeByGpg(made));
    ASSERT_EQ(decoded.result, 1);
    const std::vector<std::string> lines = Lines(decoded.text);
    ASSERT_EQ(lines.size(), 10u) << decoded.text;
    EXPECT_EQ(lines[0], "*** PGP Signature Status: good");
    EXPECT_EQ(lines[1], "*** Signer: Alice <alice@ex.pl> [" + w.alice + "]");
    const std::regex dateTime("\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}");
    EXPECT_TRUE(std::regex_match(lines[2].substr(12), dateTime)) << lines[2];
    EXPECT_TRUE(lines[2].starts_with("*** Signed: "));
    EXPECT_TRUE(lines[3].starts_with("*** Verified: "));
    EXPECT_TRUE(std::regex_match(lines[3].substr(14), dateTime)) << lines[3];
    EXPECT_EQ(lines[4], "*** BEGIN PGP VERIFIED MESSAGE ***");
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 5, lines.end() - 1), Lines(kBody));
    EXPECT_EQ(lines.back(), "*** END PGP VERIFIED MESSAGE ***");
  }
}

TEST(GpgToSigrel, OneChangedByteMakesTheSignatureBad) {
  std::string message = MadeByGpg(kGpgMade[2]);
  const size_t at = message.find("ostatnia");
  ASSERT_NE(at, std::string::npos);
  message[at] = 'O';
  const Call decoded = Decode(message);
  ASSERT_EQ(decoded.result, 1);
  const std::vector<std::string> lines = Lines(decoded.text);
  EXPECT_EQ(lines[0], "*** PGP Signature Status: bad");
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Ostatnia"), lines.end());
}

TEST(GpgToSigrel, OneChangedByteOfAnEncryptedMessageFailsWithoutText) {
  std::string message = MadeByGpg(kGpgMade[0]);
  // A byte in the middle of the encrypted data.
  const size_t at = message.find("\n\n") + (message.size() - message.find("\n\n")) / 2;
  message[at] = message[at] == 'A' ? 'B' : 'A';
  ShownMessages().clear();
  const Call decoded = Decode(message);
  EXPECT_EQ(decoded.result, 0);
  EXPECT_TRUE(decoded.unchanged);
  ASSERT_EQ(ShownMessages().size(), 1u);
  EXPECT_TRUE(std::regex_search(ShownMessages()[0], std::regex(" \\(\\d+\\)$"))) << ShownMessages()[0];
}

// Replaces GnuPG by a missing program for one scope.
class WithoutGnupg {
 public:
  WithoutGnupg() {
    gpgme_engine_info_t info = nullptr;
    gpgme_get_engine_info(&info);
    for (; info != nullptr; info = info->next) {
      if (info->protocol == GPGME_PROTOCOL_OpenPGP) program_ = info->file_name;
    }
    gpgme_set_engine_info(GPGME_PROTOCOL_OpenPGP, "/nonexistent/gpg", nullptr);
  }
  ~WithoutGnupg() { gpgme_set_engine_info(GPGME_PROTOCOL_OpenPGP, program_.c_str(), nullptr); }

 private:
  std::string program_;
};

TEST(GpgToSigrel, TextWithoutArmourComesBackWithoutGnupg) {
  WithoutGnupg noGnupg;
  ShownMessages().clear();
  const Call plain = Decode("Zwykły tekst\r\n-----BEGIN PGP SIGNATURE-----\r\n");
  EXPECT_EQ(plain.result, 1);
  EXPECT_TRUE(plain.unchanged);
  EXPECT_TRUE(ShownMessages().empty());
  // The same call with armour does need GnuPG, so the check above means something.
  const Call armoured = Decode(MadeByGpg(kGpgMade[2]));
  EXPECT_EQ(armoured.result, 0);
  EXPECT_TRUE(armoured.unchanged);
  EXPECT_EQ(ShownMessages().size(), 1u);
}

}  // namespace
}  // namespace sigrel::testing
