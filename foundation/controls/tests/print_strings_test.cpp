// PrintStrings printed to PDF files and read back with pdftotext.
#include "foundation/controls/print_strings.h"

#include <gtest/gtest.h>

#include <QPrinter>
#include <QPrinterInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "foundation/tests/qt_printers.h"

namespace vl {
namespace {

class PrintStringsTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir_.isValid()); }

  // Prints lines to a new PDF file; its text as pdftotext reads it (pages
  // end with a form feed), or empty when it could not be read.
  bool Print(const QStringList& lines, QString& text, const QString& name = QStringLiteral("out.pdf")) {
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(dir_.filePath(name));
    const bool printed = PrintStrings(lines, printer);
    QProcess reader;
    reader.start(QStringLiteral("pdftotext"), {QStringLiteral("-enc"), QStringLiteral("UTF-8"), QStringLiteral("-layout"),
                                                 dir_.filePath(name), QStringLiteral("-")});
    text = reader.waitForFinished(30000) && reader.exitCode() == 0 ? QString::fromUtf8(reader.readAllStandardOutput())
                                                                   : QString();
    return printed;
  }

  QTemporaryDir dir_;
};

// The non-empty printed lines, blanks at either end removed.
QStringList PrintedLines(const QString& text) {
  QStringList lines;
  for (const QString& line : text.split(QRegularExpression(QStringLiteral("[\n\f]")))) {
    if (!line.trimmed().isEmpty()) lines.append(line.trimmed());
  }
  return lines;
}

TEST_F(PrintStringsTest, LinesComeOutInOrderAcrossPages) {
  QStringList lines = {QStringLiteral("Zażółć gęślą jaźń"), QString(), QStringLiteral("Druga linia\tz tabulatorem")};
  for (int i = 1; i <= 150; ++i) lines.append(QStringLiteral("wiersz %1").arg(i));
  QString text;
  ASSERT_TRUE(Print(lines, text));
  ASSERT_FALSE(text.isEmpty());
  const QStringList printed = PrintedLines(text);
  ASSERT_EQ(printed.size(), 152);
  EXPECT_EQ(printed[0], QStringLiteral("Zażółć gęślą jaźń"));
  EXPECT_TRUE(printed[1].startsWith(QStringLiteral("Druga linia")));
  for (int i = 1; i <= 150; ++i) EXPECT_EQ(printed[i + 1], QStringLiteral("wiersz %1").arg(i));
  // 153 lines of 10 points do not fit one page; the empty line kept its place.
  EXPECT_GE(text.count(u'\f'), 3);
  EXPECT_TRUE(text.section(u'\f', 0, 0).contains(QRegularExpression(QStringLiteral("jaźń\\s*\n\\s*\n\\s*Druga"))));
}

TEST_F(PrintStringsTest, LongLinesContinueInsteadOfBeingCut) {
  QString words;
  for (int i = 1; i <= 80; ++i) words += QStringLiteral("słowo%1 ").arg(i);
  const QString unbroken(400, u'x');
  QString text;
  ASSERT_TRUE(Print({words.trimmed(), unbroken, QStringLiteral("koniec")}, text));
  const QStringList printed = PrintedLines(text);
  ASSERT_GT(printed.size(), 3);
  EXPECT_EQ(printed.join(u' ').simplified().section(QStringLiteral(" x"), 0, 0), words.trimmed());
  EXPECT_EQ(QString(text).remove(QRegularExpression(QStringLiteral("[^x]"))).size(), 400);
  EXPECT_EQ(printed.last(), QStringLiteral("koniec"));
}

TEST_F(PrintStringsTest, EmptyListIsAnEmptyJobAndFailuresAnswerFalse) {
  QString text;
  EXPECT_TRUE(Print({}, text));
  EXPECT_TRUE(PrintedLines(text).isEmpty());
  EXPECT_EQ(text.count(u'\f'), 1);  // one empty page

  // A job that cannot start.
  EXPECT_FALSE(Print({QStringLiteral("a")}, text, QStringLiteral("no-such-folder/out.pdf")));

  // Without a default printer nothing can be printed.
  if (QPrinterInfo::defaultPrinter().isNull()) {
    EXPECT_FALSE(PrintStrings({QStringLiteral("a")}));
  }
}

}  // namespace
}  // namespace vl
