// SIGINT and SIGTERM turned into a call on the main thread: the handler only
// writes the signal's number into a pipe, whose reading end the event loop
// watches (the self-pipe pattern).  One object per process.
#pragma once

#include <functional>

#include <QObject>

class QSocketNotifier;

namespace vl {

class TQuitSignals : public QObject {
  Q_OBJECT
 public:
  explicit TQuitSignals(std::function<void(int Signal)> OnSignal, QObject* Parent = nullptr);
  ~TQuitSignals() override;

 private:
  std::function<void(int)> OnSignal_;
  QSocketNotifier* Notifier_ = nullptr;
};

}  // namespace vl
