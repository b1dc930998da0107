/*
 * Prints text lines from the top down in a fixed-pitch font, wrapping long ones at the page width
 * and starting new pages as needed. The overload without a printer picks the default one and hands
 * over to the other.
 */
#include "foundation/controls/print_strings.h"

#include <QFontDatabase>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>
#include <QTextLayout>

namespace vl {

namespace {
constexpr int kPointSize = 10;
}  // namespace

bool PrintStrings(const QStringList& lines) {
  const QPrinterInfo info = QPrinterInfo::defaultPrinter();
  if (info.isNull()) return false;
  QPrinter printer(info, QPrinter::HighResolution);
  return PrintStrings(lines, printer);
}

bool PrintStrings(const QStringList& lines, QPrinter& printer) {
  if (printer.docName().isEmpty()) printer.setDocName(QStringLiteral("Radevadiv"));
  QPainter painter;
  if (!painter.begin(&printer)) return false;
  QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  font.setPointSize(kPointSize);
  const int width = printer.width();
  const int height = printer.height();
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  qreal y = 0;
  bool ok = true;
  for (qsizetype i = 0; ok && i < lines.size(); ++i) {
    // Passing the printer makes the font metrics follow its resolution, so line heights match the
    // page's units.
    QTextLayout layout(lines[i], font, &printer);
    layout.setTextOption(option);
    layout.beginLayout();
    // An empty string still yields one line, so blank lines keep their height.
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) line.setLineWidth(width);
    layout.endLayout();
    for (int n = 0; ok && n < layout.lineCount(); ++n) {
      const QTextLine line = layout.lineAt(n);
      // The test y > 0 lets a line taller than the page print at the top instead of causing
      // another page break.
      if (y > 0 && y + line.height() > height) {
        ok = printer.newPage();
        y = 0;
      }
      // Drawing adds the line's own y, so it is subtracted here.
      if (ok) line.draw(&painter, QPointF(0, y - line.y()));
      y += line.height();
    }
  }
  // painter.end() comes first so that it runs even after a failed page break.
  return painter.end() && ok && printer.printerState() != QPrinter::Error;
}

}  // namespace vl
