// TSplashForm: the borderless window that shows start-up progress and the
// progress of long database operations: the logo, a status line and a bar.
// Main thread only.
#pragma once

#include <QWidget>

class QLabel;
class QProgressBar;

namespace vl {

class TSplashForm : public QWidget {
  Q_OBJECT
 public:
  explicit TSplashForm(QWidget* Parent = nullptr);

  QLabel* Logo = nullptr;
  QLabel* Status = nullptr;
  QProgressBar* ProgressBar = nullptr;

  // Text, range 0..Max and position; repaints the main window and this one
  // in front.
  void SetProgress(const QString& StatusText, int Max, int Position);
  // One step while below the maximum, then the same repaint.
  void StepProgress();
  // Text and position; this window alone is repainted in front.
  void ShowStatus(const QString& StatusText, int Position);

 private:
  void BringToFrontAndPaint();
};

}  // namespace vl
