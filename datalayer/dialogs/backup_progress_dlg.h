// TBackupProgressDlg: the modal window "Kopia zapasowa" that runs one backup
// or restore (TBackupRunner) on its first showing and shows its progress:
// the operation, the share done, the time left and the time taken, a
// progress bar and the animation Images/progress.dat of the program folder.
//
// Contract:
// - exec() runs the job once, keeping the window responsive, and closes the
//   window (result Rejected, as the job's own result is Result()) when the
//   job has ended in any way.  "Przerwij" asks the job to stop; a run
//   stopped so, or by the program's end, makes no archive.
// - The runner's messages go to ShowMessage (by default a message box
//   titled "Velmo Radevadiv").
#pragma once

#include <functional>

#include <QDialog>
#include <QElapsedTimer>

#include "datalayer/backup_runner.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

namespace vl {

class TBackupProgressDlg : public QDialog {
  Q_OBJECT

 public:
  TBackupProgressDlg(TBackupRunner& Runner, QWidget* Parent = nullptr);

  bool Result() const { return Result_; }
  bool Finished() const { return Finished_; }
  std::function<void(TMessageKind Kind, const QString& Text)> ShowMessage;

  QLabel* Operation = nullptr;
  QLabel* Status = nullptr;
  QLabel* TimeLeftLabel = nullptr;
  QLabel* TotalTimeLabel = nullptr;
  QProgressBar* ProgressBar = nullptr;
  QLabel* Animator = nullptr;
  QPushButton* CancelBtn = nullptr;
  QTimer* Timer = nullptr;
  QTimer* StopTimer = nullptr;

  // "h:mm:ss" of a duration in milliseconds.
  static QString FormatTime(qint64 Milliseconds);

 protected:
  void showEvent(QShowEvent* Event) override;
  void closeEvent(QCloseEvent* Event) override;

 private:
  void RunJob();
  void TimerTimer();
  void CancelBtnClick();
  void StopTimerTimer();

  TBackupRunner& Runner_;
  bool FirstActivation_ = true;
  bool Finished_ = false;
  bool Result_ = false;
  QElapsedTimer Started_;
};

}  // namespace vl
