// The binding against a missing file, two stand-in libraries that lack an
// export each, and the real library in a throwaway GnuPG home.
#include "mail/engine/sigrel_binding.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include "mail/engine/signer_check.h"
#include "sigrel/tests/gnupg_home.h"

// Byte strings print as text in failure messages.
void PrintTo(const QByteArray& bytes, std::ostream* out) { *out << '"' << bytes.toStdString() << '"'; }

namespace vl {
namespace {

using Lines = QList<QByteArray>;

const Lines kLines = {"a", "", "b"};

// Every wrapper answers 0 and leaves the lines as they are.
void ExpectNothingWorks() {
  EXPECT_FALSE(SigrelAvailable());
  Lines lines = kLines;
  EXPECT_EQ(SigrelDecodeLines(lines), 0);
  EXPECT_EQ(SigrelEncodeLines(lines, true, "a@ex.pl", "me@ex.pl"), 0);
  EXPECT_EQ(SigrelSignLines(lines, "me@ex.pl"), 0);
  EXPECT_EQ(lines, kLines);
}

class SigrelBinding : public ::testing::Test {
 protected:
  void TearDown() override {
    UnloadSigrelLibrary();
    SetSigrelMessageHandlers(nullptr, nullptr);
  }
};

TEST_F(SigrelBinding, WithoutTheLibraryNothingWorks) {
  ExpectNothingWorks();
  LoadSigrelLibrary("/nonexistent/folder/libsigrel.so");
  ExpectNothingWorks();
  // A relative name is never looked up along a search path.
  LoadSigrelLibrary(QFileInfo(SIGREL_STANDIN_NO_INIT_LIBRARY).fileName());
  ExpectNothingWorks();
}

TEST_F(SigrelBinding, TheProgramsFolderHoldsTheLibrary) {
  int argc = 1;
  char name[] = "sigrel_binding_test";
  char* argv[] = {name, nullptr};
  QCoreApplication application(argc, argv);
  EXPECT_EQ(SigrelLibraryPath(),
            QCoreApplication::applicationDirPath() + QStringLiteral("/libsigrel.so"));
  LoadSigrelLibrary();  // no library beside the test program
  ExpectNothingWorks();
}

TEST_F(SigrelBinding, ALibraryWithoutSigrelSignIsNotUsedAtAll) {
  LoadSigrelLibrary(SIGREL_STANDIN_NO_SIGN_LIBRARY);
  ExpectNothingWorks();
}

TEST_F(SigrelBinding, ALibraryWithoutSigrelInitStillWorks) {
  LoadSigrelLibrary(SIGREL_STANDIN_NO_INIT_LIBRARY);
  EXPECT_FALSE(SigrelAvailable());

  // "a\r\n\r\nb\r\n": 8 bytes, so 16 * 8 + 64 KiB; the result's breaks are CR LF, LF and none.
  Lines lines = kLines;
  ASSERT_EQ(SigrelDecodeLines(lines), 1);
  EXPECT_EQ(lines, (Lines{"capacity 65664", "a", "", "b", "x", "y"}));

  lines = kLines;
  ASSERT_EQ(SigrelEncodeLines(lines, true, "r1@ex.pl;r2@ex.pl", "me@ex.pl"), 1);
  EXPECT_EQ(lines,
            (Lines{"sign=1", "recipients=r1@ex.pl;r2@ex.pl", "sender=me@ex.pl", "a", "", "b"}));
  lines = {};
  ASSERT_EQ(SigrelEncodeLines(lines, false, "", ""), 1);
  EXPECT_EQ(lines, (Lines{"sign=0", "recipients=", "sender="}));

  // Messages and questions reach the handlers, converted from windows-1250.
  QStringList shown;
  SetSigrelMessageHandlers(
      [&](const QString& caption, const QString& text) { shown << caption << text; },
      [&](const QString& caption, const QString& text) {
        shown << caption << text;
        return true;
      });
  lines = kLines;
  ASSERT_EQ(SigrelSignLines(lines, "me@ex.pl"), 1);
  EXPECT_EQ(lines, Lines{"answer=1"});
  EXPECT_EQ(shown, (QStringList{"PGP", QStringLiteral("Zażółć\ngość"), "PGP", "Czy?"}));
  SetSigrelMessageHandlers(nullptr, nullptr);
  ASSERT_EQ(SigrelSignLines(lines, "me@ex.pl"), 1);
  EXPECT_EQ(lines, Lines{"answer=0"});  // no handler: no

  // A failure leaves the lines alone, whatever the library did to its buffer.
  lines = kLines;
  EXPECT_EQ(SigrelSignLines(lines, "fail"), 0);
  EXPECT_EQ(lines, kLines);
  // A line the buffer could not carry whole is never handed over.
  lines = {QByteArray("a\0b", 3)};
  EXPECT_EQ(SigrelDecodeLines(lines), 0);
  EXPECT_EQ(lines, Lines{QByteArray("a\0b", 3)});

  UnloadSigrelLibrary();
  ExpectNothingWorks();
}

TEST_F(SigrelBinding, TheBufferGrowsWithTheTextUpTo128MiB) {
  LoadSigrelLibrary(SIGREL_STANDIN_NO_INIT_LIBRARY);
  Lines lines = {QByteArray(9 << 20, 'x')};  // 16 times that would be 144 MiB
  ASSERT_EQ(SigrelDecodeLines(lines), 1);
  EXPECT_EQ(lines.first(), "capacity 134217728");
}

TEST_F(SigrelBinding, RoundTripThroughTheRealLibrary) {
  sigrel::testing::GnupgHome home;
  home.SetKeyServer("hkp://127.0.0.1:1");  // never the network
  home.MakeCurrent();
  home.MakeKey("Ja <me@ex.pl>");
  LoadSigrelLibrary(SIGREL_LIBRARY);
  ASSERT_TRUE(SigrelAvailable());
  QStringList shown;
  SetSigrelMessageHandlers([&](const QString&, const QString& text) { shown << text; },
                           nullptr);

  const Lines body = {"Za\xBF\xF3\xB3\xE6 g\xEA\x9Cl\xB9", "", "*** koniec"};
  Lines lines = body;
  ASSERT_EQ(SigrelEncodeLines(lines, true, "me@ex.pl", "me@ex.pl"), 1) << shown.join('|').toStdString();
  ASSERT_FALSE(lines.isEmpty());
  EXPECT_EQ(lines.first(), "-----BEGIN PGP MESSAGE-----");
  EXPECT_EQ(lines.last(), "-----END PGP MESSAGE-----");
  ASSERT_EQ(SigrelDecodeLines(lines), 1);
  ASSERT_EQ(lines.size(), 9);
  EXPECT_EQ(lines[0], "*** PGP Signature Status: good");
  EXPECT_TRUE(lines[1].startsWith("*** Signer: Ja <me@ex.pl> ["));
  EXPECT_EQ(lines[4], "*** BEGIN PGP VERIFIED MESSAGE ***");
  EXPECT_EQ(lines.mid(5, 3), (Lines{body[0], "", "- *** koniec"}));
  EXPECT_EQ(lines[8], "*** END PGP VERIFIED MESSAGE ***");

  lines = body;
  ASSERT_EQ(SigrelSignLines(lines, "me@ex.pl"), 1);
  EXPECT_EQ(lines.first(), "-----BEGIN PGP SIGNED MESSAGE-----");
  ASSERT_EQ(SigrelDecodeLines(lines), 1);
  EXPECT_EQ(lines.first(), "*** PGP Signature Status: good");

  // Told the sender, a good signature stands only when the signer is that sender.
  lines = body;
  ASSERT_EQ(SigrelSignLines(lines, "me@ex.pl"), 1);
  Lines fromOther = lines;
  ASSERT_EQ(SigrelDecodeLines(lines, "ME@ex.pl"), 1);
  EXPECT_EQ(lines.first(), "*** PGP Signature Status: good");
  ASSERT_EQ(SigrelDecodeLines(fromOther, "bob@ex.pl"), 1);
  EXPECT_EQ(fromOther.first(), "*** PGP Signature Status: unverified signer");
  EXPECT_TRUE(fromOther[1].startsWith("*** Signer: Ja <me@ex.pl> ["));

  // A failure in the library reaches the handler and leaves the lines alone.
  lines = body;
  EXPECT_EQ(SigrelEncodeLines(lines, false, "", ""), 0);
  EXPECT_EQ(lines, body);
  EXPECT_EQ(shown.size(), 1);
  UnloadSigrelLibrary();
}

// The sender check alone, over decoded texts as the library writes them.
TEST(SignerCheck, AGoodStatusStandsOnlyForTheSendersOwnAddress) {
  const QByteArray good = "*** PGP Signature Status: good";
  const QByteArray unverified = "*** PGP Signature Status: unverified signer";
  struct Case {
    Lines lines;
    QByteArray sender;
    QByteArray status;  // the first line afterwards
  };
  const Case cases[] = {
      {{good, "*** Signer: Bob <bob@ex.pl> [ABCD]", "x"}, "bob@ex.pl", good},
      {{good, "*** Signer: Bob <bob@ex.pl> [ABCD]", "x"}, " BOB@EX.PL ", good},
      {{good, "*** Signer: Mallory <mallory@ex.pl> [ABCD]"}, "bob@ex.pl", unverified},
      // A name that looks like the address does not count, only the address.
      {{good, "*** Signer: bob@ex.pl <mallory@ex.pl> [ABCD]"}, "bob@ex.pl", unverified},
      {{good, "*** Signer: Bob <bob@ex.pl.evil> [ABCD]"}, "bob@ex.pl", unverified},
      {{good, "*** Signer: bob@ex.pl [ABCD]"}, "bob@ex.pl", good},
      {{good, "*** Signer:  [ABCD]"}, "bob@ex.pl", unverified},
      {{good, "*** Signer: Bob <bob@ex.pl> [ABCD]"}, "", unverified},
      // Nothing else is touched: other statuses, and texts without a block.
      {{unverified, "*** Signer: Bob <bob@ex.pl> [ABCD]"}, "eve@ex.pl", unverified},
      {{"*** PGP Signature Status: bad", "*** Signer: x [A]"}, "eve@ex.pl", "*** PGP Signature Status: bad"},
      {{"plain", good}, "eve@ex.pl", "plain"},
      {{good}, "eve@ex.pl", good},
  };
  for (const Case& c : cases) {
    Lines lines = c.lines;
    const bool changed = DowngradeSignerOtherThanSender(lines, c.sender);
    EXPECT_EQ(lines.first(), c.status) << c.lines.value(1).toStdString() << " / " << c.sender.toStdString();
    EXPECT_EQ(changed, c.status != c.lines.first());
    EXPECT_EQ(lines.mid(1), c.lines.mid(1));
  }
}

}  // namespace
}  // namespace vl
