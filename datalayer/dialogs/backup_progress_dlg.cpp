/*
 * Runs a backup job on the GUI thread while showing its progress, and closes itself when the job
 * has ended. The first show schedules RunJob, which stays inside the runner's Run; the window
 * remains alive because the runner can process events through a callback set here. Timer refreshes
 * the time texts, and StopTimer waits for Finished_ before it closes the dialog. Cancelling only
 * passes a request to the runner, so the window stays until Run returns.
 */
#include "datalayer/dialogs/backup_progress_dlg.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QMovie>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace vl {

// The callbacks set on the runner capture this dialog, so the runner must not call them after the
// dialog is destroyed.
TBackupProgressDlg::TBackupProgressDlg(TBackupRunner& Runner, QWidget* Parent) : QDialog(Parent), Runner_(Runner) {
  setWindowTitle(QStringLiteral("Kopia zapasowa"));
  setModal(true);
  auto* layout = new QVBoxLayout(this);
  Animator = new QLabel(this);
  Animator->setObjectName(QStringLiteral("Animator"));
  // The path is joined without a separator, so ProgramFolder has to end with one.
  auto* movie = new QMovie(Runner_.Job().ProgramFolder + QStringLiteral("Images/progress.dat"), QByteArray(), Animator);
  // When the movie is not set, Animator->movie() is null, which is why it is tested before start
  // and stop.
  if (movie->isValid()) Animator->setMovie(movie);  // load errors are ignored
  Operation = new QLabel(this);
  Operation->setObjectName(QStringLiteral("Operation"));
  Status = new QLabel(QStringLiteral("Wykonano 0%"), this);
  Status->setObjectName(QStringLiteral("Status"));
  TimeLeftLabel = new QLabel(QStringLiteral("Czas pozostały:"), this);
  TimeLeftLabel->setObjectName(QStringLiteral("TimeLeftLabel"));
  TotalTimeLabel = new QLabel(QStringLiteral("Czas:"), this);
  TotalTimeLabel->setObjectName(QStringLiteral("TotalTimeLabel"));
  ProgressBar = new QProgressBar(this);
  ProgressBar->setObjectName(QStringLiteral("ProgressBar"));
  ProgressBar->setRange(0, 100);
  ProgressBar->setValue(0);
  CancelBtn = new QPushButton(QStringLiteral("Przerwij"), this);
  CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
  layout->addWidget(Animator);
  layout->addWidget(Operation);
  layout->addWidget(ProgressBar);
  layout->addWidget(Status);
  auto* times = new QHBoxLayout;
  times->addWidget(TimeLeftLabel);
  times->addWidget(TotalTimeLabel);
  layout->addLayout(times);
  layout->addWidget(CancelBtn, 0, Qt::AlignHCenter);

  Timer = new QTimer(this);
  Timer->setObjectName(QStringLiteral("Timer"));
  Timer->setInterval(100);
  StopTimer = new QTimer(this);
  StopTimer->setObjectName(QStringLiteral("StopTimer"));
  StopTimer->setInterval(10);
  connect(Timer, &QTimer::timeout, this, &TBackupProgressDlg::TimerTimer);
  connect(StopTimer, &QTimer::timeout, this, &TBackupProgressDlg::StopTimerTimer);
  connect(CancelBtn, &QPushButton::clicked, this, &TBackupProgressDlg::CancelBtnClick);

  ShowMessage = [this](TMessageKind Kind, const QString& Text) {
    const QString title = QStringLiteral("Velmo Radevadiv");
    if (Kind == TMessageKind::Error) {
      QMessageBox::critical(this, title, Text);
    } else if (Kind == TMessageKind::Warning) {
      QMessageBox::warning(this, title, Text);
    } else {
      QMessageBox::information(this, title, Text);
    }
  };
  Runner_.OnStatus = [this](const QString& Text, int Range) {
    Operation->setText(Text);
    // A range of 0 to 0 would turn the bar into a busy indicator, so a Range of 0 or less becomes
    // 100.
    ProgressBar->setRange(0, Range > 0 ? Range : 100);
    ProgressBar->setValue(0);
  };
  Runner_.OnStep = [this] {
    // A zip job reports a percentage and other jobs a file count, so the range last given to
    // OnStatus must use the same unit.
    ProgressBar->setValue(Runner_.Job().ZipFormat ? Runner_.OverallPercent() : Runner_.FilesDone());
    // Draws at once, since Run occupies the thread and an ordinary update would wait for the next
    // event processing.
    ProgressBar->repaint();
  };
  Runner_.ProcessEvents = [] {
    // Lets the timers, the cancel button and the close event work during Run; the result tells the
    // runner whether the application is shutting down.
    QApplication::processEvents();
    return QCoreApplication::closingDown();
  };
  Runner_.OnMessage = [this](TMessageKind Kind, const QString& Text) {
    // ShowMessage is looked up at each call, so a replacement takes effect at once and an empty
    // one drops the message.
    if (ShowMessage) ShowMessage(Kind, Text);
  };
}

void TBackupProgressDlg::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  // Show events come again when the dialog is hidden and reshown, but the job must start only
  // once.
  if (!FirstActivation_) return;
  FirstActivation_ = false;
  if (auto* movie = Animator->movie()) movie->start();
  // Returns to the event loop first, so the show event completes before the long job begins.
  QTimer::singleShot(0, this, &TBackupProgressDlg::RunJob);
}

void TBackupProgressDlg::closeEvent(QCloseEvent* Event) {
  // The window closes only once the job has ended.
  if (!Finished_) {
    CancelBtnClick();
    // The close is refused but not lost: StopTimer, started by the cancel, closes the dialog once
    // Run has returned.
    Event->ignore();
    return;
  }
  QDialog::closeEvent(Event);
}

void TBackupProgressDlg::RunJob() {
  QApplication::processEvents();
  Started_.start();
  Timer->start();
  Result_ = Runner_.Run();
  // Set only after Run returns, as it allows both closeEvent and StopTimerTimer to close the
  // window.
  Finished_ = true;
  // One last update, so that the labels show the final figures instead of those of the last tick.
  TimerTimer();
  StopTimer->start();
}

void TBackupProgressDlg::TimerTimer() {
  if (!Started_.isValid()) return;
  const qint64 elapsed = Started_.elapsed();
  if (!Runner_.Job().ZipFormat) {
    const int done = Runner_.FilesDone();
    const int total = Runner_.FilesTotal();
    // Waits for more than a tenth of the files, as an early estimate would jump about; this also
    // keeps done above 0 for the division. With 20 of 80 files after 10 s, 10000 / 20 * 60 gives
    // 30 s left.
    if (total > 0 && static_cast<double>(done) / total > 0.1) {
      Status->setText(QStringLiteral("Wykonano: %1%").arg(qRound(done * 100.0 / total)));
      TimeLeftLabel->setText(QStringLiteral("Czas pozostały: ") +
                             FormatTime(static_cast<qint64>(static_cast<double>(elapsed) / done * (total - done))));
    }
  } else {
    const int percent = Runner_.OverallPercent();
    // Here an estimate starts at 2 percent: 40 percent after 20 s gives 20000 / 40 * 60, or 30 s
    // left.
    if (percent > 1) {
      Status->setText(QStringLiteral("Wykonano: %1%").arg(percent));
      TimeLeftLabel->setText(QStringLiteral("Czas pozostały: ") +
                             FormatTime(static_cast<qint64>(static_cast<double>(elapsed) / percent * (100 - percent))));
    }
  }
  TotalTimeLabel->setText(QStringLiteral("Czas: ") + FormatTime(elapsed));
}

void TBackupProgressDlg::CancelBtnClick() {
  Runner_.Cancel();
  StopTimer->start();
}

void TBackupProgressDlg::StopTimerTimer() {
  // The timer keeps polling every 10 ms after a cancel, until the runner has stopped.
  if (!Finished_) return;
  StopTimer->stop();
  Timer->stop();
  if (auto* movie = Animator->movie()) movie->stop();
  // Used after a successful job too, so the dialog code says nothing about the outcome; that is in
  // Result_.
  reject();
}

QString TBackupProgressDlg::FormatTime(qint64 Milliseconds) {
  // Fractions of a second are dropped: 3725900 ms gives 3725 s, shown as 1:02:05. Hours are
  // neither padded nor wrapped at 24.
  const qint64 seconds = Milliseconds / 1000;
  return QStringLiteral("%1:%2:%3")
      .arg(seconds / 3600)
      .arg((seconds / 60) % 60, 2, 10, QLatin1Char('0'))
      .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

}  // namespace vl
