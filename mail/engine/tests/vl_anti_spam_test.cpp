// The spam classifier: its edge cases as one table over real tables of an
// identity, the chi-square result of a long message, one row for a word
// that came in two charsets, and training that never takes the totals
// below 1.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "mail/engine/id_db_message.h"
#include "mail/engine/spam_probability.h"
#include "mail/engine/spam_tokens.h"
#include "mail/engine/tests/mail_identity_fixture.h"
#include "mail/engine/vl_anti_spam.h"

namespace vl {
namespace {

QString U(const char* Text) { return QString::fromUtf8(Text); }

class AntiSpamTest : public testing::MailIdentityTest {
 protected:
  void SetUp() override {
    MailIdentityTest::SetUp();
    Body = NewTable("spam_body");
    Subject = NewTable("spam_subject");
    Spam.SetSpamBody(Body.get());
    Spam.SetSpamSub(Subject.get());
    Spam.SetColorPercent(5);
    Spam.SetFontMinSize(u'3');
    Spam.OpenTables();
  }
  void TearDown() override {
    Subject.reset();
    Body.reset();
    MailIdentityTest::TearDown();
  }

  void Prepare(const QString& SubjectText, const QStringList& BodyText, bool IsHTML = false,
               const QStringList& Attachments = {}) {
    Spam.Subject = SubjectText;
    Spam.BodyText = BodyText;
    Spam.IsHTML = IsHTML;
    Spam.AttachmentNames = Attachments;
    Spam.Headers.clear();
    Spam.PrepareTokens();
  }

  // The counts of a word in a table: (ham, spam), or (-1, -1) when missing.
  std::pair<int, int> Row(TVlTable& Table, const QString& Word) {
    std::string bytes;
    EXPECT_TRUE(TVlAntiSpam::StoredWord(Word, bytes));
    for (Table.First(); !Table.Eof(); Table.Next()) {
      if (Table.FieldByName("word").AsString() == bytes) {
        return {Table.FieldByName("ham").AsInteger(), Table.FieldByName("spam").AsInteger()};
      }
    }
    return {-1, -1};
  }
  std::pair<int, int> Totals() {
    for (Body->First(); !Body->Eof(); Body->Next()) {
      if (Body->FieldByName("word").AsString().empty()) {
        return {Body->FieldByName("ham").AsInteger(), Body->FieldByName("spam").AsInteger()};
      }
    }
    return {-1, -1};
  }

  std::unique_ptr<TVlTable> Body;
  std::unique_ptr<TVlTable> Subject;
  TVlAntiSpam Spam;
};

TEST(SpamArithmetic, WordsAndProbabilities) {
  EXPECT_EQ(SpamWords(U("  Re: Tanie „KREDYTY” 100% już-teraz!! x ° ŻÓŁW\tok ")),
            (QStringList{U("re"), U("tanie"), U("kredyty"), U("jużteraz"), U("żółwok")}));  // TAB is deleted, not a blank
  // Seen only in ham three times: (3 · 0.01 + 0.5) / 4, not significant.
  EXPECT_DOUBLE_EQ(WordProbability(3, 0, 3, 10, 10), 0.1325);
  EXPECT_DOUBLE_EQ(WordProbability(0, 0, 3, 10, 10), 0.5);
  EXPECT_DOUBLE_EQ(WordProbability(0, 5, 0, 10, 10), (5 * 0.99 + 0.5) / 6);
  // One significant word: the average, not the chi-square combination.
  EXPECT_DOUBLE_EQ(ListScore({0.01, 0.5, 0.6}), (0.01 + 0.5 + 0.6) / 3 * 100);
  EXPECT_DOUBLE_EQ(ListScore({}), 0);
  // 400 words of 0.01: P = 0.01^400 underflows a double, the logarithms
  // don't, and the chi-square result (near 0) is the score, not the average 1.
  EXPECT_EQ(std::pow(0.01, 400), 0.0);
  const double longHam = ListScore(std::vector<double>(400, 0.01));
  EXPECT_LT(longHam, 1e-6);
  EXPECT_GT(ListScore(std::vector<double>(400, 0.99)), 100 - 1e-6);
  // Against the product form where it does not underflow.
  const double p = std::pow(0.01, 3), q = std::pow(0.99, 3);
  auto chi = [](double x, int v) {
    double h = x / 2, t = std::exp(-h), s = t;
    for (int i = 1; i <= v / 2 - 1; ++i) s += t = t * h / i;
    return std::min(s, 1.0);
  };
  EXPECT_NEAR(ListScore({0.01, 0.01, 0.01}), (1 + chi(-2 * std::log(p), 6) - chi(-2 * std::log(q), 6)) / 2 * 100, 1e-9);
}

TEST_F(AntiSpamTest, EdgeCases) {
  struct TCase {
    const char* Name;
    std::function<void()> Prepare;
    std::function<void()> Check;
  };
  const QString white = QStringLiteral(
      "<HTML><BODY BGCOLOR=\"#FFFFFF\"><FONT COLOR=\"#FFFFFF\">ukryte slowa tutaj</FONT></BODY></HTML>");
  const TCase cases[] = {
      {"nothing at all", [&] { Prepare({}, {}); }, [&] { EXPECT_EQ(Spam.CalcScore(), 0); }},
      {"white on white",
       [&] { Prepare({}, {white}, true); },
       [&] {
         EXPECT_TRUE(Spam.BodyWords.isEmpty());
         EXPECT_EQ(Spam.HTMLTrickScore, 30);
         EXPECT_EQ(Spam.CalcScore(), 60);  // twice the trick score
       }},
      {"remote image only",
       [&] { Prepare({}, {QStringLiteral("<BODY><IMG src=\"http://x.pl/a.gif\"></BODY>")}, true); },
       [&] {
         EXPECT_EQ(Spam.HTMLTrickScore, 30);
         EXPECT_EQ(Spam.TrickFlags & shfRemoteImage, shfRemoteImage);
       }},
      {"tiny font",
       [&] { Prepare({}, {QStringLiteral("<BODY><FONT SIZE=1>male</FONT> duze litery</BODY>")}, true); },
       [&] { EXPECT_EQ(Spam.BodyWords, (QStringList{U("duze"), U("litery")})); }},
      {"fw dropped", [&] { Prepare(U("FW: oferta dnia"), {}); }, [&] { EXPECT_EQ(Spam.SubjectWords, (QStringList{U("oferta"), U("dnia")})); }},
      {"pdf with body words",
       [&] {
         Prepare(QString(), {U("zwykly tekst listu")}, false, {QStringLiteral("faktura.PDF")});
       },
       [&] {
         const double doubled = Spam.CalcScore();
         Spam.AttachmentNames.clear();
         EXPECT_DOUBLE_EQ(doubled, 2 * Spam.CalcScore());
       }},
      {"pdf with a subject only",
       [&] { Prepare(U("faktura"), {}, false, {QStringLiteral("f.pdf")}); },
       [&] {
         const double times10 = Spam.CalcScore();
         Spam.AttachmentNames.clear();
         EXPECT_DOUBLE_EQ(times10, std::min(100.0, 10 * Spam.CalcScore()));
       }},
      {"own mailer",
       [&] { Prepare(U("temat"), {U("tresc listu")}); },
       [&] {
         const double plain = Spam.CalcScore();
         Spam.Headers = QStringList{QStringLiteral("X-Mailer=Velmo Radevadiv 3.19.0")};
         EXPECT_DOUBLE_EQ(Spam.CalcScore(), plain * 0.75);
       }},
  };
  for (const TCase& test : cases) {
    SCOPED_TRACE(test.Name);
    test.Prepare();
    test.Check();
  }
}

TEST_F(AntiSpamTest, TrainingMovesVerdictsAndKeepsTotalsAboveZero) {
  Prepare(U("Promocja"), {U("tanie kredyty tanie")});
  Spam.LearnHam();
  EXPECT_EQ(Row(*Body, U("tanie")), std::make_pair(2, 0));
  EXPECT_EQ(Row(*Subject, U("promocja")), std::make_pair(1, 0));
  EXPECT_EQ(Totals(), std::make_pair(2, 1));
  Spam.HamToSpam();
  EXPECT_EQ(Row(*Body, U("tanie")), std::make_pair(0, 2));
  EXPECT_EQ(Row(*Body, U("kredyty")), std::make_pair(0, 1));
  EXPECT_EQ(Totals(), std::make_pair(1, 2));
  // Unlearning past the start: the totals stay at 1, the words at 0.
  Spam.SpamToHam();
  Spam.SpamToHam();
  Spam.SpamToHam();
  EXPECT_EQ(Totals().second, 1);
  EXPECT_GE(Totals().first, 1);
  // A word seen three times in ham scores as such.
  Prepare({}, {U("spotkanie")});
  for (int i = 0; i < 3; ++i) Spam.LearnHam();
  Prepare({}, {U("spotkanie")});
  EXPECT_NEAR(Spam.CalcScore(), 13.25, 1e-9);
}

TEST_F(AntiSpamTest, OneWordFromTwoCharsetsIsOneRow) {
  const QByteArray latin2 =
      "From: a@x.pl\r\nSubject: =?iso-8859-2?Q?=AF=D3=A3W?=\r\nMIME-Version: 1.0\r\n"
      "Content-Type: text/plain; charset=iso-8859-2\r\nContent-Transfer-Encoding: 8bit\r\n\r\n\xaf\xd3\xa3W\r\n";
  const QByteArray utf8 = "From: a@x.pl\r\nSubject: =?utf-8?B?" + U("ŻÓŁW").toUtf8().toBase64() +
                          "?=\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n"
                          "Content-Transfer-Encoding: 8bit\r\n\r\n" + U("ŻÓŁW жук").toUtf8() + "\r\n";
  for (const QByteArray& text : {latin2, utf8}) {
    TIdDBMessage message;
    message.LoadFromText(text);
    message.PrepareContent();
    Prepare(message.Message().Subject, message.BodyText);
    Spam.LearnSpam();
  }
  EXPECT_EQ(Row(*Body, U("żółw")), std::make_pair(0, 2));
  EXPECT_EQ(Row(*Subject, U("żółw")), std::make_pair(0, 2));
  // The row holds the word in Windows-1250; a word that code page lacks, in UTF-8.
  std::string bytes;
  ASSERT_TRUE(TVlAntiSpam::StoredWord(U("żółw"), bytes));
  EXPECT_EQ(bytes, "\xbf\xf3\xb3w");
  EXPECT_EQ(Row(*Body, U("жук")), std::make_pair(0, 1));
  int rows = 0;
  for (Body->First(); !Body->Eof(); Body->Next()) ++rows;
  EXPECT_EQ(rows, 3);  // żółw, жук and the totals
}

}  // namespace
}  // namespace vl
