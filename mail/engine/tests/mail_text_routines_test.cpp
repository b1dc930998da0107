// Subjects, address and number checks, safe file names, server roots.
#include "mail/engine/mail_text_routines.h"

#include <gtest/gtest.h>

#include "foundation/tests/qt_printers.h"

namespace vl {
namespace {

// Each plain Re: or Odp: in front counts 1 and Re[n]: counts n, and the new reply adds one more:
// "Re[2]: Re[3]: x" gives 2 + 3 + 1 = 6. Counting stops at the first malformed or negative prefix,
// and the rest stays as text. A number that leaves no room in an int is treated the same way:
// 2147483647 + 1 would overflow, so that subject just gets "Re: " in front.
TEST(ReplySubject, CountsLevels) {
  const struct {
    const char* subject;
    const char* reply;
  } cases[] = {
      {"hello", "Re: hello"},
      {"Re: Re: hello", "Re[3]: hello"},
      {"Re[2]: x", "Re[3]: x"},
      {"Re[2]: Re[3]: x", "Re[6]: x"},
      {"Odp: \tRE: x", "Re[3]: x"},
      {"RE[99999999999]: x", "Re: RE[99999999999]: x"},
      {"Re[2147483647]: x", "Re: Re[2147483647]: x"},
      {"Re[2]: Re[x]: y", "Re[3]: Re[x]: y"},
      {"Re[-1]: x", "Re: Re[-1]: x"},
      {"Re[]: x", "Re: Re[]: x"},
      {"Re[2 x", "Re: Re[2 x"},
      {"Re:", "Re[2]: "},
      {"Re", "Re: Re"},
      {"", "Re: "},
      {"Reklama", "Re: Reklama"},
      {"re: Straße", "Re[2]: Straße"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MakeReplySubject(QString::fromUtf8(c.subject)), QString::fromUtf8(c.reply)) << c.subject;
  }
}

TEST(ReplySubject, ForwardAndReplyTests) {
  EXPECT_EQ(MakeForwardSubject(QStringLiteral("fw: x")), u"fw: x");
  // A forward prefix is recognised only with a blank after the colon, so "Fw:x" gets a second one
  // while "fw: x" passes unchanged.
  EXPECT_EQ(MakeForwardSubject(QStringLiteral("Fw:x")), u"Fw: Fw:x");
  EXPECT_EQ(MakeForwardSubject(QStringLiteral("Fwd: x")), u"Fw: Fwd: x");
  EXPECT_TRUE(IsReplySubject(QStringLiteral("  re: x")));
  EXPECT_TRUE(IsReplySubject(QStringLiteral("Odp: x")));
  EXPECT_TRUE(IsReplySubject(QStringLiteral("RE[2]: x")));
  EXPECT_FALSE(IsReplySubject(QStringLiteral("Reklama")));
  EXPECT_FALSE(IsReplySubject(QStringLiteral("Fw: x")));
}

// Stripping repeats over reply and forward prefixes in any mix and trims both ends. It is looser
// than the reply count: a blank may precede the bracket and the bracket may hold anything, as in
// "RE[ß]:", provided "]:" follows.
TEST(ReplySubject, StripPrefixesForSorting) {
  const struct {
    const char* subject;
    const char* stripped;
  } cases[] = {
      {"Fwd: RE: Odp: test", "test"},   {"RE [4]: test", "test"},
      {"Re[2]: PD: FW: test ", "test"}, {"  ", ""},
      {"RE[ no close", "RE[ no close"}, {"Re:", ""},
      {"Reklama", "Reklama"},           {"RE[ß]: x", "x"},
      {"re[2]: Straße", "Straße"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(StripReplyPrefixes(QString::fromUtf8(c.subject)), QString::fromUtf8(c.stripped)) << c.subject;
  }
}

TEST(MailTextChecks, EmailPhoneAndUrl) {
  EXPECT_TRUE(IsValidEmailAddress(QStringLiteral("jan@x.pl")));
  EXPECT_TRUE(IsValidEmailAddress(QStringLiteral("Napisz do jan@x.pl dzisiaj")));
  EXPECT_FALSE(IsValidEmailAddress(QStringLiteral("jan@x.pl.")));
  EXPECT_FALSE(IsValidEmailAddress(QStringLiteral("  ")));
  EXPECT_FALSE(IsValidEmailAddress(QStringLiteral("jan@localhost")));

  EXPECT_TRUE(IsValidPhoneNumber(QStringLiteral("+48 123 456 789")));
  EXPECT_FALSE(IsValidPhoneNumber(QStringLiteral("123-456-789")));
  // Eight digits are too few and nine are enough; blanks and a leading plus are accepted, dashes
  // are not.
  EXPECT_FALSE(IsValidPhoneNumber(QStringLiteral("12345678")));
  EXPECT_TRUE(IsValidPhoneNumber(QStringLiteral("123456789")));

  EXPECT_TRUE(IsValidURL(QStringLiteral("zobacz www.x.pl")));
  EXPECT_TRUE(IsValidURL(QStringLiteral("HTTPS://a.b/c")));
  EXPECT_FALSE(IsValidURL(QStringLiteral("http://localhost/")));
}

// Each replaced character becomes exactly one underscore. A name made only of dots is replaced as
// well, since "." and ".." name folders, while "...x" is kept.
TEST(MailTextChecks, SafeFileNames) {
  const struct {
    const char* text;
    const char* safe;
  } cases[] = {
      {"a:b?.txt", "a_b_.txt"},
      {"\"*/:<>?\\|", "_________"},
      {" x\ty\n ", "x_y_"},
      {".", "_"},
      {"..", "__"},
      {" .. ", "__"},
      {"...x", "...x"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(MakeSafeFileName(QString::fromUtf8(c.text)), QString::fromUtf8(c.safe)) << c.text;
}

TEST(MailTextChecks, ServerRootsAndSecurity) {
  // The root keeps the port and ends before the first slash or question mark after the host;
  // without a scheme or a host it is empty.
  EXPECT_EQ(URLServerRoot(QStringLiteral("http://x.pl/rss/feed.xml")), u"http://x.pl");
  EXPECT_EQ(URLServerRoot(QStringLiteral("https://news.x.pl:8443/a")), u"https://news.x.pl:8443");
  EXPECT_EQ(URLServerRoot(QStringLiteral("https://x.pl?feed")), u"https://x.pl");
  EXPECT_EQ(URLServerRoot(QStringLiteral("http://x.pl")), u"http://x.pl");
  EXPECT_EQ(URLServerRoot(QStringLiteral("x.pl/feed")), u"");
  EXPECT_EQ(URLServerRoot(QStringLiteral("http:///a")), u"");

  // With the flag false the index is 0 whatever the port. With it true, the implicit TLS port (995
  // for POP3, 465 for SMTP) gives 2 and the other ports here give 1.
  EXPECT_EQ(POP3SecurityIndex(false, 995), 0);
  EXPECT_EQ(POP3SecurityIndex(true, 995), 2);
  EXPECT_EQ(POP3SecurityIndex(true, 110), 1);
  EXPECT_EQ(SMTPSecurityIndex(true, 465), 2);
  EXPECT_EQ(SMTPSecurityIndex(true, 587), 1);
  EXPECT_EQ(SMTPSecurityIndex(false, 465), 0);
}

TEST(MailTextChecks, ExtractEmailAddress) {
  EXPECT_EQ(ExtractEmailAddress(QStringLiteral("Jan Kowalski <jan@x.pl>")), u"jan@x.pl");
  // The comma inside the quoted name must not split the list, and only the first address is
  // returned.
  EXPECT_EQ(ExtractEmailAddress(QStringLiteral("\"Kowalski, Jan\" <jan@x.pl>, b@y.pl")), u"jan@x.pl");
  EXPECT_EQ(ExtractEmailAddress(QStringLiteral("Jan Kowalski")), u"");
}

}  // namespace
}  // namespace vl
