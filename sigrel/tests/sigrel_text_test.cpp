// The library's text work that needs no GnuPG: recipient lists, address
// matching, armour blocks, the status block and defusing look-alike lines.
#include <gtest/gtest.h>

#include <ctime>

#include "sigrel/address_match.h"
#include "sigrel/armor_block.h"
#include "sigrel/hkp_index.h"
#include "sigrel/recipient_list.h"
#include "sigrel/text_codec.h"
#include "sigrel/verification_report.h"

namespace sigrel {
namespace {

TEST(SplitRecipients, FollowsTheSeparatorRules) {
  const struct {
    const char* text;
    std::vector<std::string> addresses;
  } cases[] = {
      {"", {}},
      {"a@b.pl", {"a@b.pl"}},
      {" a@b.pl ; c@d.pl ", {"a@b.pl", "c@d.pl"}},
      {"a@b.pl;;c@d.pl", {"a@b.pl", "c@d.pl"}},  // two separators in a row
      {" ;c@d.pl", {"", "c@d.pl"}},              // blanks before a separator: an empty address
      {";a@b.pl", {"a@b.pl"}},                   // a leading separator adds nothing
      {"a@b.pl;", {"a@b.pl"}},
      {"a@b.pl; ", {"a@b.pl", ""}},              // a blank rest is added, trimmed to nothing
      {";;;", {}},
  };
  // The input is printed in quotes because several rows differ just in leading or trailing blanks.
  for (const auto& c : cases) {
    EXPECT_EQ(SplitRecipients(c.text), c.addresses) << '"' << c.text << '"';
  }
}

// Letter case is ignored, and the address must be either the whole user id or the bracketed part
// that ends it. Text after the closing bracket, even one blank, spoils the match, and an address
// standing before another bracketed one does not count. An empty address matches nothing, not even
// an empty user id.
TEST(UserIdNamesAddress, OnlyTheWholeAddress) {
  const struct {
    const char* userId;
    const char* address;
    bool names;
  } cases[] = {
      {"Alice <alice@ex.pl>", "alice@ex.pl", true},
      {"Alice <ALICE@Ex.PL>", "alice@ex.pl", true},
      {"alice@ex.pl", "Alice@Ex.pl", true},
      {"<alice@ex.pl>", "alice@ex.pl", true},
      {"Alice (praca) <alice@ex.pl>", "alice@ex.pl", true},
      {"evil <alice@ex.pl>x", "alice@ex.pl", false},
      {"<xalice@ex.pl>", "alice@ex.pl", false},
      {"Alice <alice@ex.pl.evil>", "alice@ex.pl", false},
      {"Alice <alice@ex.pl> ", "alice@ex.pl", false},
      {"alice@ex.pl <mallory@ex.pl>", "alice@ex.pl", false},
      {"xalice@ex.pl", "alice@ex.pl", false},
      {"Alice <alice@ex.pl>", "", false},
      {"", "", false},
      {"Alice <alice@ex.pl>", "<alice@ex.pl>", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(UserIdNamesAddress(c.userId, c.address), c.names)
        << '"' << c.userId << "\" / \"" << c.address << '"';
  }
}

// The clear-signed block contains a second BEGIN line, that of its signature, so it must run on to
// END PGP SIGNATURE.
TEST(ArmorBlock, SplitsAroundTheFirstBlock) {
  const std::string text =
      "intro\r\n"
      "-----BEGIN PGP SIGNED MESSAGE-----\r\nHash: SHA256\r\n\r\nbody\r\n"
      "-----BEGIN PGP SIGNATURE-----\r\nxyz\r\n-----END PGP SIGNATURE-----\r\n"
      "footer\r\n-----BEGIN PGP MESSAGE-----\r\nabc\r\n-----END PGP MESSAGE-----\r\n";
  const ArmorBlock parts = FindFirstArmorBlock(text);
  EXPECT_TRUE(parts.clearSigned);
  EXPECT_EQ(parts.before, "intro\r\n");
  // 34 is the length of "-----BEGIN PGP SIGNED MESSAGE-----", which the block must start with,
  // without any of "intro".
  EXPECT_EQ(parts.block.substr(0, 34), kSignedMessageHeader);
  EXPECT_TRUE(parts.block.ends_with("-----END PGP SIGNATURE-----\r\n"));
  // The second block stays unsplit in the rest.
  EXPECT_TRUE(parts.after.starts_with("footer\r\n-----BEGIN PGP MESSAGE-----"));
}

TEST(ArmorBlock, HeadersOnlyCountAtALineStart) {
  // This check accepts a header in the middle of a line, unlike FindFirstArmorBlock below, and a
  // signature header alone is not enough for it.
  EXPECT_TRUE(ContainsArmorHeader("x -----BEGIN PGP MESSAGE----- y"));
  EXPECT_FALSE(ContainsArmorHeader("-----BEGIN PGP SIGNATURE-----"));
  // Quoted: not at a line start, so the whole text goes to GnuPG (which rejects it).
  const std::string quoted = "> -----BEGIN PGP MESSAGE-----\n> abc\n";
  const ArmorBlock parts = FindFirstArmorBlock(quoted);
  EXPECT_EQ(parts.block, quoted);
  EXPECT_TRUE(parts.before.empty() && parts.after.empty());
  // An unterminated block runs to the end.
  const ArmorBlock open = FindFirstArmorBlock("a\n-----BEGIN PGP MESSAGE-----\nabc");
  EXPECT_EQ(open.before, "a\n");
  EXPECT_EQ(open.block, "-----BEGIN PGP MESSAGE-----\nabc");
  EXPECT_FALSE(open.clearSigned);
}

// CR, LF and CR LF each start a new line here. Three stars are needed, so "**y" stays, and so does
// " a***", where a letter comes before them.
TEST(DefuseStatusLines, PrefixesEveryLineStartingWithStars) {
  EXPECT_EQ(DefuseStatusLines("*** PGP Signature Status: good\r\nok\r***x\n**y\n a***"),
            "- *** PGP Signature Status: good\r\nok\r- ***x\n**y\n a***");
  EXPECT_EQ(DefuseStatusLines(""), "");
  // The start of the text counts as a line start, and no line break is needed after the stars.
  EXPECT_EQ(DefuseStatusLines("***"), "- ***");
  // Blanks a viewer shows as nothing do not hide a status look-alike.
  EXPECT_EQ(DefuseStatusLines("  *** PGP Signature Status: good\r\n\t***\r\xA0 \v\f***\n \n *x**"),
            "-   *** PGP Signature Status: good\r\n- \t***\r- \xA0 \v\f***\n \n *x**");
}

TEST(VerifiedBlock, HasTheStatusLinesAroundTheText) {
  SignatureReport report;
  report.status = SignatureStatus::Good;
  report.signer = "Jan <jan@ex.pl>";
  report.fingerprint = "ABCD";
  std::tm when{};
  // std::tm counts years from 1900 and months from 0, so 2 in tm_mon is March.
  when.tm_year = 2024 - 1900;
  when.tm_mon = 2;
  when.tm_mday = 5;
  when.tm_hour = 7;
  when.tm_min = 8;
  when.tm_sec = 9;
  // A negative value lets mktime work out daylight saving itself, so that the local time printed
  // is again 07:08:09 in whatever zone the test runs.
  when.tm_isdst = -1;
  report.signedAt = std::mktime(&when);
  // 61 seconds carry into the minutes: 07:08:09 becomes 07:09:10. The status lines end in a bare
  // CR, the CR LF inside the text is kept, and the text's last line break gives way to the single
  // CR before the END line.
  EXPECT_EQ(VerifiedBlock(report, "a\r\nb\r\n", report.signedAt + 61),
            "*** PGP Signature Status: good\r*** Signer: Jan <jan@ex.pl> [ABCD]\r"
            "*** Signed: 2024-03-05 07:08:09\r*** Verified: 2024-03-05 07:09:10\r"
            "*** BEGIN PGP VERIFIED MESSAGE ***\ra\r\nb\r*** END PGP VERIFIED MESSAGE ***\r\n");
  // A line break in the signer's name could start a forged status line. The CR and the LF each
  // become a blank, hence the two blanks before "[ABCD]".
  report.signer = "Jan\r*** PGP Signature Status: good\n";
  EXPECT_NE(VerifiedBlock(report, "a", 0).find("\r*** Signer: Jan *** PGP Signature Status: good  [ABCD]\r"),
            std::string::npos);
  report.status = SignatureStatus::UnverifiedSigner;
  EXPECT_TRUE(VerifiedBlock(report, "a", 0)
                  .starts_with("*** PGP Signature Status: unverified signer\r*** Signer: "));
  report.status = SignatureStatus::Bad;
  // Without a signer the fingerprint follows "Signer:" after one blank, and an empty text leaves
  // no line between BEGIN and END.
  report.signer.clear();
  const std::string empty = VerifiedBlock(report, "", report.signedAt);
  EXPECT_TRUE(empty.starts_with("*** PGP Signature Status: bad\r*** Signer: [ABCD]\r"));
  EXPECT_TRUE(empty.ends_with("*** BEGIN PGP VERIFIED MESSAGE ***\r*** END PGP VERIFIED MESSAGE ***\r\n"));
}

// The answer mixes CR LF and LF endings, full and short records, and a pub line whose id is not
// hexadecimal.
TEST(HkpIndex, KeepsOnlyWellFormedKeysAndTheirValidUserIds) {
  const std::string answer =
      "info:1:5\r\n"
      "pub:0123456789ABCDEF0123456789ABCDEF01234567:22:255:1577836800::\r\n"
      "uid:Jan%20Kowalski%20%3Cjan@ex.pl%3E:1577836800::\r\n"
      "uid:Stary%20%3Cstary@ex.pl%3E:1577836800::r\r\n"
      "pub:89ABCDEF01234567:1:2048:1577836800:1577923200:\n"
      "uid:jan@ex.pl:::\n"
      "pub:FEDCBA9876543210:::::r\n"
      "uid:jan@ex.pl\n"
      "pub:0x12 34;rm:1::::\n"
      "uid:jan@ex.pl\n"
      "uid:orphan@ex.pl\n"
      "pub:0123456789abcdef:::::de\n"
      "uid:%zz%4\n";
  const std::vector<IndexedKey> keys = ParseHkpIndex(answer);
  // Five pub lines give four keys, as the one with the malformed id is dropped. Its user ids must
  // not drift to a neighbour, which the exact list of keys[3] checks.
  ASSERT_EQ(keys.size(), 4u);
  EXPECT_EQ(keys[0].keyId, "0123456789ABCDEF0123456789ABCDEF01234567");
  // The escapes are decoded, and the user id flagged "r" is left out although its key is good.
  EXPECT_EQ(keys[0].userIds, std::vector<std::string>{"Jan Kowalski <jan@ex.pl>"});
  EXPECT_TRUE(keys[0].IsUsable(1700000000) && keys[0].NamesAddress("jan@ex.pl"));
  EXPECT_FALSE(keys[0].NamesAddress("stary@ex.pl"));
  // The expiry is one day (86400 seconds) after the creation time 1577836800, and the two times
  // below lie on either side of it.
  EXPECT_EQ(keys[1].expires, 1577923200);
  EXPECT_TRUE(keys[1].IsUsable(1577900000));
  EXPECT_FALSE(keys[1].IsUsable(1700000000));
  EXPECT_TRUE(keys[2].revoked);
  // Time 0 precedes any expiry, so it is the revocation that makes the key unusable.
  EXPECT_FALSE(keys[2].IsUsable(0));
  // Both flags come from the one field "de".
  EXPECT_TRUE(keys[3].disabled && keys[3].expired);
  EXPECT_EQ(keys[3].userIds, std::vector<std::string>{"%zz%4"});  // broken escapes stay as they are
  EXPECT_TRUE(ParseHkpIndex("").empty());
  EXPECT_TRUE(ParseHkpIndex(":::\n\n:").empty());
}

TEST(TextCodec, ConvertsPolishAndMarksWhatDoesNotFit) {
  EXPECT_EQ(Utf8ToCp1250("Zażółć"), "Za\xBF\xF3\xB3\xE6");
  EXPECT_EQ(Cp1250ToUtf8("Za\xBF\xF3\xB3\xE6"), "Zażółć");
  // The literals are split because a hex escape swallows every hex digit after it, and "b" is one.
  EXPECT_EQ(Utf8ToCp1250("a\xE2\x82\xAC" "b"), "a\x80" "b");  // the euro sign
  // The character takes three bytes in UTF-8 but leaves a single question mark.
  EXPECT_EQ(Utf8ToCp1250("a日b"), "a?b");
  EXPECT_EQ(Utf8ToCp1250("a\xC3(b"), "a?(b");  // a broken sequence loses one byte only
}

}  // namespace
}  // namespace sigrel
