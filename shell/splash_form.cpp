/*
 * Builds a frameless start-up window and paints it synchronously, so progress shows even while the
 * main thread is too busy to return to its event loop. SetProgress sets a new range, StepProgress
 * advances inside it, and ShowStatus moves the bar without touching the range. All three end in
 * BringToFrontAndPaint.
 */
#include "shell/splash_form.h"

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QPixmap>
#include <QProgressBar>
#include <QScreen>
#include <QVBoxLayout>

#include "foundation/controls/shell_hooks.h"
#include "foundation/resource_folder.h"

namespace vl {

TSplashForm::TSplashForm(QWidget* Parent) : QWidget(Parent, Qt::SplashScreen | Qt::FramelessWindowHint) {
  setObjectName(QStringLiteral("SplashForm"));
  setCursor(Qt::BusyCursor);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* panel = new QFrame(this);
  panel->setFrameShape(QFrame::Panel);
  panel->setFrameShadow(QFrame::Raised);
  panel->setStyleSheet(QStringLiteral("QFrame { background: #87ceeb; }"));
  outer->addWidget(panel);
  auto* layout = new QVBoxLayout(panel);
  Logo = new QLabel(panel);
  Logo->setAlignment(Qt::AlignCenter);
  Status = new QLabel(QStringLiteral("Inicjalizacja"), panel);
  Status->setAlignment(Qt::AlignCenter);
  ProgressBar = new QProgressBar(panel);
  ProgressBar->setTextVisible(false);
  ProgressBar->setStyleSheet(QStringLiteral(
      "QProgressBar { background: white; } QProgressBar::chunk { background: qlineargradient(x1:0, y1:0, x2:1, "
      "y2:0, stop:0 rgb(247,151,9), stop:1 rgb(238,166,17)); }"));
  layout->addWidget(Logo);
  layout->addWidget(Status);
  layout->addWidget(ProgressBar);
  QPixmap picture(ResourceFilePath(QStringLiteral("Images/velmo_organizer_splash.png")));
  if (!picture.isNull()) {
    Logo->setPixmap(picture);
    setFixedWidth(picture.width());
  } else {
    setFixedWidth(360);
  }
  // The size must be settled before centring, which uses rect(). On a 1920 pixel wide area a 360
  // pixel wide window starts at 959 - 179 = 780.
  adjustSize();
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    move(screen->availableGeometry().center() - rect().center());
  }
}

void TSplashForm::BringToFrontAndPaint() {
  raise();
  // repaint draws at once, while update would wait for the event loop.
  repaint();
}

void TSplashForm::SetProgress(const QString& StatusText, int Max, int Position) {
  Status->setText(StatusText);
  // The range goes first, because QProgressBar ignores a value outside its current range.
  ProgressBar->setRange(0, Max);
  ProgressBar->setValue(Position);
  if (QWidget* main = MainWindow()) main->repaint();
  BringToFrontAndPaint();
}

void TSplashForm::StepProgress() {
  if (ProgressBar->value() < ProgressBar->maximum()) ProgressBar->setValue(ProgressBar->value() + 1);
  // The main window is painted before the splash is raised and drawn over it.
  if (QWidget* main = MainWindow()) main->repaint();
  BringToFrontAndPaint();
}

void TSplashForm::ShowStatus(const QString& StatusText, int Position) {
  Status->setText(StatusText);
  ProgressBar->setValue(Position);
  BringToFrontAndPaint();
}

}  // namespace vl
