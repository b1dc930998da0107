// The texts other processes hand the program: switches and their request,
// percent escapes decoded once, the mail extension's '#' fields split before
// decoding, the mailto text of a command line.
#include <gtest/gtest.h>

#include <QDir>

#include "foundation/tests/qt_printers.h"
#include "shell/command_text.h"
#include "shell/start_arguments.h"

namespace vl {
namespace {

TEST(DecodePercentText, EachEscapeIsDecodedOnce) {
  // The last row's expected bytes are written as two literals because a hexadecimal escape takes
  // every hex digit after it: joined, "\xBC" would swallow "aba". Its input byte BF cannot begin a
  // UTF-8 character, which is what calls for the other encoding.
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"%41%42", "AB"},
      {"a%zzb", "ab"},           // no hexadecimal number: '%' and two characters go
      {"%2541", "%41"},          // the '%' that decoding makes stays
      {"50%25", "50%"},          // not eaten by a second pass
      {"abc", "abc"},            // no '%': unchanged
      {"x%4", "x"},              // a cut escape goes with what follows it
      {"%C5%BC%C3%B3%C5%82w", "żółw"},  // UTF-8 bytes
      {"%BFaba", "\xC5\xBC" "aba"},     // not UTF-8: windows-1250 ("ż" is 0xBF)
  };
  // In the "%2541" row, "%25" gives '%' and the pass goes on behind it, so "41" is copied as it
  // stands. Decoding the result again would give "A".
  for (const auto& c : cases) {
    EXPECT_EQ(DecodePercentText(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
  }
}

TEST(SplitMapiField, TakesOneFieldOffTheFront) {
  QString text = QStringLiteral("a#b");
  QString field;
  SplitMapiField(text, QLatin1Char('#'), field);
  EXPECT_EQ(field, QStringLiteral("a"));
  EXPECT_EQ(text, QStringLiteral("b"));
  SplitMapiField(text, QLatin1Char('#'), field);  // no separator: the rest stays
  // The field still held "a" from the first call, so this also shows that it is emptied and not
  // left alone.
  EXPECT_EQ(field, QString());
  EXPECT_EQ(text, QStringLiteral("b"));
  text = QStringLiteral("#x");
  // A separator at the front also gives an empty field, but here it is consumed. Only the
  // remaining text tells this case from the one without a separator.
  SplitMapiField(text, QLatin1Char('#'), field);
  EXPECT_EQ(field, QString());
  EXPECT_EQ(text, QStringLiteral("x"));
}

TEST(ParseMapiText, FieldsAreSplitBeforeTheyAreDecoded) {
  // Five separators divide six parts, in the order of the checks below. The doubled '#' is an
  // empty CC, which puts the second address in BCC. The line end must not become part of the
  // attachment's name.
  const TMapiMessage message = ParseMapiText(QStringLiteral("a@x.pl##b@y.pl#S#T#C:/f.txt\r\n"));
  EXPECT_EQ(message.To, QStringLiteral("a@x.pl"));
  EXPECT_EQ(message.CC, QString());
  EXPECT_EQ(message.BCC, QStringLiteral("b@y.pl"));
  EXPECT_EQ(message.Subject, QStringLiteral("S"));
  EXPECT_EQ(message.Body, QStringLiteral("T"));
  EXPECT_EQ(message.Attachments, QStringList{QStringLiteral("C:/f.txt")});

  // An escaped '#' is text of its field and shifts nothing.
  const TMapiMessage escaped = ParseMapiText(QStringLiteral("a@x.pl###Nr %2312#Body 50%25#"));
  // Decoding before splitting would turn "%23" into a separator, cut the subject to "Nr " and push
  // "12" into the body.
  EXPECT_EQ(escaped.Subject, QStringLiteral("Nr #12"));
  EXPECT_EQ(escaped.Body, QStringLiteral("Body 50%"));
  // The text ends with its fifth '#', so nothing is left for attachments; that must give an empty
  // list, not a list with one empty name.
  EXPECT_TRUE(escaped.Attachments.isEmpty());

  // Without a separator each split leaves the text whole, so all of it arrives as the attachment.
  const TMapiMessage none = ParseMapiText(QStringLiteral("C:/only.txt"));
  EXPECT_EQ(none.To + none.CC + none.BCC + none.Subject + none.Body, QString());
  EXPECT_EQ(none.Attachments, QStringList{QStringLiteral("C:/only.txt")});
}

TEST(StripSmtpPrefix, ReplacesEveryPrefixInAnyCase) {
  EXPECT_EQ(StripSmtpPrefix(QStringLiteral("A <SMTP:a@x.pl>, B <smtp:b@y.pl>")), QStringLiteral("A <a@x.pl>, B <b@y.pl>"));
}

TEST(MailtoText, IsTheWholeRestOfTheLineTrimmed) {
  // Blanks after the switch and at the end go, but the one inside the subject stays.
  EXPECT_EQ(MailtoTextAfterSwitch(QStringLiteral("/mailto  mailto:a@x.pl?subject=Dwa słowa  \t")),
            QStringLiteral("mailto:a@x.pl?subject=Dwa słowa"));
  // "/mail" is only the beginning of "/mailto" and must not be taken for it.
  EXPECT_EQ(MailtoTextAfterSwitch(QStringLiteral("/mail x")), QString());
}

TEST(ForwardRequest, NamesTheSwitchAndCarriesItsText) {
  const struct {
    QStringList arguments;
    QStringList frames;
  } cases[] = {
      {{}, {QStringLiteral("Restore")}},
      {{QStringLiteral("/mail")}, {QStringLiteral("Restore"), QStringLiteral("Inbox")}},
      {{QStringLiteral("/calendar")}, {QStringLiteral("Restore"), QStringLiteral("Calendar")}},
      {{QStringLiteral("/address")}, {QStringLiteral("Restore"), QStringLiteral("Address")}},
      {{QStringLiteral("/repair")}, {QStringLiteral("Restore"), QStringLiteral("Repair")}},
      {{QStringLiteral("/dial")}, {QStringLiteral("Restore"), QStringLiteral("Dial"), QString()}},
      {{QStringLiteral("/sms"), QStringLiteral("600")}, {QStringLiteral("Restore"), QStringLiteral("SMS"), QStringLiteral("600")}},
      // Switches are compared exactly: "/Mail" is none of the program's.
      {{QStringLiteral("/Mail")}, {QStringLiteral("Restore")}},
  };
  for (const auto& c : cases) {
    // The joined arguments serve as the command line, which ForwardRequest reads only for
    // "/mailto"; that switch is tested separately below.
    const QStringList frames = ForwardRequest(c.arguments, c.arguments.join(QLatin1Char(' ')));
    EXPECT_EQ(frames, c.frames) << c.arguments.join(QLatin1Char(' ')).toStdString();
    // What one side builds the other side's check must accept. The "/dial" row passes only because
    // of its empty text frame.
    EXPECT_TRUE(IsValidRequest(frames));
  }
  // The arguments are split at the blank while the command line is whole and ends in a blank, so
  // the expected text can only come from the line. No Macro follows, since "b" is not a file here.
  const QStringList mailto = ForwardRequest({QStringLiteral("/mailto"), QStringLiteral("a@x.pl"), QStringLiteral("b")},
                                            QStringLiteral("/mailto a@x.pl b "));
  EXPECT_EQ(mailto, (QStringList{QStringLiteral("Restore"), QStringLiteral("Mailto"), QStringLiteral("a@x.pl b")}));
}

TEST(ForwardRequest, FilesBecomeShellCommandsWithAbsolutePaths) {
  const QStringList frames = ForwardRequest({QStringLiteral("list.eml")}, QStringLiteral("list.eml"));
  // Stops the test before the indexing below could run past the end.
  ASSERT_EQ(frames.size(), 3);
  EXPECT_EQ(frames[1], QStringLiteral("Macro"));
  EXPECT_TRUE(frames[2].startsWith(QStringLiteral("[Open,"))) << frames[2].toStdString();
  EXPECT_TRUE(frames[2].contains(QDir::currentPath() + QStringLiteral("/list.eml"))) << frames[2].toStdString();
  // The number is the payload of "/dial" and must not be opened as a file.
  EXPECT_EQ(FileArguments({QStringLiteral("/dial"), QStringLiteral("123"), QStringLiteral("f.vcf")}),
            QStringList{QStringLiteral("f.vcf")});
}

TEST(IsValidRequest, RefusesUnknownNamesAndMissingTexts) {
  EXPECT_FALSE(IsValidRequest({}));
  // One unknown name refuses the whole request, even after a known one.
  EXPECT_FALSE(IsValidRequest({QStringLiteral("Restore"), QStringLiteral("Format")}));
  EXPECT_FALSE(IsValidRequest({QStringLiteral("Restore"), QStringLiteral("Dial")}));
  // ForwardRequest never produces "Close", yet it has to pass, as other programs send it.
  EXPECT_TRUE(IsValidRequest({QStringLiteral("Close")}));
}

}  // namespace
}  // namespace vl
