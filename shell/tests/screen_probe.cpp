// The smoke test's eyes on the virtual X server.
//   screen_probe grab <file.png>     grabs the whole screen (QScreen::grabWindow(0)),
//                                    keeps it as PNG and checks that the main
//                                    window's section bar is drawn: the ten
//                                    section pictures' colours are on screen.
//   screen_probe differ <a> <b>      exit 0 when the two pictures differ.
#include <cstdio>

#include <QColor>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>

namespace {

// The fill colours of the Crayon skin's ten section pictures.
constexpr QRgb kSectionColours[] = {qRgb(230, 159, 0), qRgb(86, 180, 233), qRgb(0, 158, 115), qRgb(240, 228, 66),
                                    qRgb(204, 121, 167), qRgb(0, 114, 178), qRgb(213, 94, 0), qRgb(153, 153, 51),
                                    qRgb(102, 102, 102), qRgb(68, 170, 153)};

int CountPixels(const QImage& Image, QRgb Colour) {
  int count = 0;
  for (int y = 0; y < Image.height(); ++y) {
    const auto* line = reinterpret_cast<const QRgb*>(Image.constScanLine(y));
    for (int x = 0; x < Image.width(); ++x) count += (line[x] & 0xffffff) == (Colour & 0xffffff) ? 1 : 0;
  }
  return count;
}

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication application(argc, argv);
  const QStringList arguments = QCoreApplication::arguments();
  if (arguments.size() == 3 && arguments[1] == QStringLiteral("grab")) {
    const QImage screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
    if (screen.isNull() || !screen.save(arguments[2], "PNG")) return 2;
    int failures = 0;
    for (const QRgb colour : kSectionColours) {
      const int count = CountPixels(screen, colour);
      // Each picture is 28 x 28 pixels less its white bars: a few hundred.
      if (count < 200) {
        std::fprintf(stderr, "colour %06x: %d pixels\n", colour & 0xffffff, count);
        ++failures;
      }
    }
    return failures == 0 ? 0 : 1;
  }
  if (arguments.size() == 4 && arguments[1] == QStringLiteral("differ")) {
    const QImage a(arguments[2]);
    const QImage b(arguments[3]);
    if (a.isNull() || b.isNull()) return 2;
    return a == b ? 1 : 0;
  }
  std::fprintf(stderr, "usage: screen_probe grab <file> | differ <a> <b>\n");
  return 2;
}
