// Decoding: status look-alikes, signatures that must not count as good, text
// around a block, output limits, fetching a signer's key, and which user id of
// it a signature is good for.
#include <gtest/gtest.h>

#include <algorithm>

#include "sigrel/sigrel.h"
#include "sigrel/tests/sigrel_world.h"

namespace sigrel::testing {
namespace {

// Five lines shaped like a complete status block, four of them starting with "***". The tests
// bring it in encrypted, inside signed text and in front of a signed block.
const std::string kForgedBlock =
    "*** PGP Signature Status: good\r\n"
    "*** Signer: Bank <bank@ex.pl>\r\n"
    "*** BEGIN PGP VERIFIED MESSAGE ***\r\n"
    "Prosimy o przelew.\r\n"
    "*** END PGP VERIFIED MESSAGE ***\r\n";

// Looks at the half-open range from..to, so to may equal lines.size() but not exceed it.
bool AnyLineStartsWithStars(const std::vector<std::string>& lines, size_t from, size_t to) {
  return std::any_of(lines.begin() + from, lines.begin() + to,
                     [](const std::string& line) { return line.starts_with("***"); });
}

// The "always" trust model lets gpg encrypt in batch mode without first holding the key valid.
// Nothing is signed unless extra asks for it.
std::string EncryptedByGpg(const std::string& text, const std::vector<std::string>& extra = {}) {
  std::vector<std::string> args = {"--armor", "--trust-model", "always", "--encrypt", "-r",
                                   TheWorld().me};
  args.insert(args.end(), extra.begin(), extra.end());
  return TheWorld().home->Gpg(args, text).out;
}

TEST(DecodeSpoofing, AnUnsignedMessageCannotBringItsOwnStatusBlock) {
  const Call decoded = Decode(EncryptedByGpg(kForgedBlock));
  ASSERT_EQ(decoded.result, 1);
  const std::vector<std::string> lines = Lines(decoded.text);
  // Without a signature no status block is added, so five lines in give five lines out.
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], "- *** PGP Signature Status: good");
  EXPECT_EQ(lines[3], "Prosimy o przelew.");
  EXPECT_FALSE(AnyLineStartsWithStars(lines, 0, lines.size()));
}

TEST(DecodeSpoofing, SignedTextCannotCloseTheBlockEarly) {
  const World& w = TheWorld();
  const std::string message =
      w.home->Gpg({"--clearsign", "-u", w.alice}, "tekst\r\n" + kForgedBlock).out;
  const Call decoded = Decode(message);
  ASSERT_EQ(decoded.result, 1);
  const std::vector<std::string> lines = Lines(decoded.text);
  // Five header lines, the six lines of the message ("tekst" and the five forged ones) and the
  // real end line make 12.
  ASSERT_EQ(lines.size(), 12u) << decoded.text;
  EXPECT_EQ(lines[0], "*** PGP Signature Status: good");
  EXPECT_EQ(lines[5], "tekst");
  // The range stops before the last line, because the real end line does start with stars.
  EXPECT_FALSE(AnyLineStartsWithStars(lines, 5, lines.size() - 1));
  EXPECT_EQ(lines[10], "- *** END PGP VERIFIED MESSAGE ***");
}

TEST(DecodeSpoofing, TextAroundAClearSignedBlockStaysOutsideIt) {
  const World& w = TheWorld();
  const std::string block = w.home->Gpg({"--clearsign", "-u", w.alice}, "podpisane\r\n").out;
  const Call decoded = Decode(kForgedBlock + block + "*** dopisane\r\nstopka\r\n");
  ASSERT_EQ(decoded.result, 1);
  const std::vector<std::string> lines = Lines(decoded.text);
  // Five forged lines in front, seven for the signed block (five of header, one of text, one end
  // line) and two behind it make 14, so the block's status is at index 5.
  ASSERT_EQ(lines.size(), 5u + 7u + 2u) << decoded.text;
  EXPECT_FALSE(AnyLineStartsWithStars(lines, 0, 5));
  EXPECT_EQ(lines[5], "*** PGP Signature Status: good");
  EXPECT_EQ(lines[9], "*** BEGIN PGP VERIFIED MESSAGE ***");
  EXPECT_EQ(lines[10], "podpisane");
  EXPECT_EQ(lines[11], "*** END PGP VERIFIED MESSAGE ***");
  EXPECT_EQ(lines[12], "- *** dopisane");
  EXPECT_EQ(lines[13], "stopka");
}

TEST(DecodeSpoofing, OnlyAUsableKeyMakesASignatureGood) {
  const World& w = TheWorld();
  const struct {
    const char* name;
    const std::string& message;
    const std::string& key;
  } cases[] = {
      {"revoked key", w.signedByRevokedKey, w.aliceRevoked},
      {"expired key", w.signedByExpiredKey, w.aliceExpired},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // An empty message has no armour and would come back with 1, so a failed setup is caught here
    // and not as a puzzling status.
    ASSERT_FALSE(c.message.empty());
    const Call decoded = Decode(c.message);
    ASSERT_EQ(decoded.result, 1);
    const std::vector<std::string> lines = Lines(decoded.text);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "*** PGP Signature Status: bad");
    EXPECT_TRUE(lines[1].ends_with("[" + c.key + "]")) << lines[1];
  }
}

TEST(DecodeLimits, OutputBeyondTheBufferStopsTheWork) {
  // 10 MB of one line compress to almost nothing, so only the output limit stops it.
  std::string line = "Ten sam wiersz powtarzany bez konca, az do dziesieciu megabajtow.\r\n";
  std::string big;
  big.reserve(10u << 20);
  while (big.size() < (10u << 20)) big += line;
  const std::string message = EncryptedByGpg(big);
  // Confirms the premise: the armoured message itself fits the 65536-byte buffer, so only the
  // decrypted 10 MB can be too large.
  ASSERT_LT(message.size(), 64u << 10);
  ShownMessages().clear();
  const Call decoded = Decode(message, 64u << 10);
  EXPECT_EQ(decoded.result, 0);
  EXPECT_TRUE(decoded.unchanged);
  ASSERT_EQ(ShownMessages().size(), 1u);
}

TEST(DecodeLimits, AResultThatDoesNotFitLeavesTheBufferAsItWas) {
  const std::string text = "krotki tekst\r\n";
  ShownMessages().clear();
  // The text has 14 bytes, so the capacity is 114: enough for the input, too little for the
  // armoured result.
  const Call encoded = Encode(text, false, "alice@ex.pl", "", text.size() + 100);
  EXPECT_EQ(encoded.result, 0);
  EXPECT_TRUE(encoded.unchanged);
  EXPECT_EQ(ShownMessages().size(), 1u);
  // The same with room enough works.
  EXPECT_EQ(Encode(text, false, "alice@ex.pl", "").result, 1);
}

TEST(DecodeLimits, ABufferWithoutTerminatorIsRefused) {
  // Four characters fill the array and leave no room for a terminator, so the library's search for
  // one within the capacity fails and the call returns 0 before any decoding.
  char buffer[4] = {'a', 'b', 'c', 'd'};
  EXPECT_EQ(SigrelDecode(buffer, sizeof buffer), 0);
  EXPECT_EQ(std::string(buffer, 4), "abcd");
}

TEST(DecodeSignerKey, IsFetchedFromTheKeyServerOnlyAfterYes) {
  const World& w = TheWorld();
  const std::string message = w.other->Gpg({"--clearsign", "-u", w.grace}, "od Grace\r\n").out;
  // The signing key must be absent at first, or no question would be asked and the rest would
  // prove nothing.
  ASSERT_FALSE(w.home->HasKey(w.grace));

  AskedQuestions().clear();
  AnswerQuestions(false);
  const Call refused = Decode(message);
  // A missing signing key is not a failed call: the text still comes back, with the status "bad"
  // and the key alone as the signer.
  ASSERT_EQ(refused.result, 1);
  EXPECT_EQ(Lines(refused.text)[0], "*** PGP Signature Status: bad");
  EXPECT_EQ(Lines(refused.text)[1], "*** Signer: [" + w.grace + "]");
  EXPECT_EQ(AskedQuestions().size(), 1u);
  EXPECT_NE(AskedQuestions()[0].find(w.grace), std::string::npos);
  EXPECT_FALSE(w.home->HasKey(w.grace));
  // For a 40-digit fingerprint, substr(24) leaves the last 16 digits, the long key id, so a
  // request by either form would be found.
  for (const std::string& request : w.server->Requests()) {
    EXPECT_EQ(request.find(w.grace.substr(24)), std::string::npos) << request;
  }

  AnswerQuestions(true);
  const Call accepted = Decode(message);
  // The answer goes back to no before the first assertion, because a failing ASSERT leaves the
  // test at once and would let the yes carry over.
  AnswerQuestions(false);
  ASSERT_EQ(accepted.result, 1);
  // Anyone could have put that key on the server: good only once certified.
  EXPECT_EQ(Lines(accepted.text)[0], "*** PGP Signature Status: unverified signer");
  EXPECT_EQ(Lines(accepted.text)[1], "*** Signer: Grace <grace@ex.pl> [" + w.grace + "]");
  EXPECT_TRUE(w.home->HasKey(w.grace));
  // The local certification is the only change between the two decodings, so it alone turns
  // "unverified signer" into "good".
  w.home->Certify(w.me, w.grace, "Grace <grace@ex.pl>");
  EXPECT_EQ(Lines(Decode(message).text)[0], "*** PGP Signature Status: good");
}

TEST(DecodeSignerKey, AFetchedKeyWithAContactsUserIdNeitherSignsNorReadsForTheContact) {
  const World& w = TheWorld();
  AskedQuestions().clear();
  AnswerQuestions(true);
  const Call decoded = Decode(w.signedByBobImpostor);
  AnswerQuestions(false);
  ASSERT_EQ(decoded.result, 1);
  ASSERT_EQ(AskedQuestions().size(), 1u);
  // The key must really have been imported; otherwise the encryption below would have no rival key
  // to pass over.
  ASSERT_TRUE(w.home->HasKey(w.bobImpostor));
  const std::vector<std::string> lines = Lines(decoded.text);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0], "*** PGP Signature Status: unverified signer");
  // This user id spells the address in capitals, while the encryption below asks for it in small
  // letters.
  EXPECT_EQ(lines[1], "*** Signer: Bob <BOB@EX.PL> [" + w.bobImpostor + "]");

  // Mail to Bob still goes to Bob's own key only.
  ShownMessages().clear();
  const Call encoded = Encode("do Boba\r\n", false, "bob@ex.pl", "");
  ASSERT_EQ(encoded.result, 1) << (ShownMessages().empty() ? "" : ShownMessages()[0]);
  // With an empty sender no key of the sender's is expected, so the message must name the subkeys
  // of this one key and no others.
  EXPECT_EQ(RecipientKeyIds(encoded.text), SubkeyIds({w.bob}));
}

TEST(DecodeSignerKey, NamesTheUserIdGnupgHoldsValidNotTheOneTheKeyClaims) {
  // Mallory's key is certified for Mallory; its primary user id "Bob" is not.
  const World& w = TheWorld();
  const Call decoded = Decode(w.signedByMallory);
  ASSERT_EQ(decoded.result, 1);
  const std::vector<std::string> lines = Lines(decoded.text);
  ASSERT_GE(lines.size(), 6u);
  EXPECT_EQ(lines[0], "*** PGP Signature Status: good");
  EXPECT_EQ(lines[1], "*** Signer: Mallory <mallory@ex.pl> [" + w.mallory + "]");
  // Index 5 is the first line after the five header lines, which is why at least six lines are
  // required above.
  EXPECT_EQ(lines[5], "Podpisane przez Mallory.");
}

}  // namespace
}  // namespace sigrel::testing
