// TProgram: the program's start-up after the single-instance check: the main
// window, the central data module and the splash window, in this order; the
// first identity made by the wizard, or the identity opened (or repaired
// with "/repair"); then the end of start-up.
//
// Contract:
// - Start answers the exit code when the program ends during start-up (the
//   wizard or the repair cancelled: 0) and -1 when the event loop is to run.
// - The single-instance object, when given, serves requests into the main
//   window from the moment the window exists; they are queued until
//   start-up ends.
// - The destructor closes the identity with force and frees the three in
//   reverse order.
#pragma once

#include <memory>

#include <QStringList>

namespace vl {

class TDocDM;
class TQuitSignals;
class TSingleInstance;
class TSplashForm;
class TVlMainForm;

// Sets the program's title and fixed formats; registers the section views.
void InitialiseApplication();

class TProgram {
 public:
  // Arguments: without the program's name.
  TProgram(QStringList Arguments, QString CommandLine, TSingleInstance* Instance = nullptr);
  ~TProgram();
  TProgram(const TProgram&) = delete;
  TProgram& operator=(const TProgram&) = delete;

  int Start();

  TVlMainForm* MainForm() const { return MainForm_.get(); }
  TDocDM* Doc() const { return Doc_.get(); }

 private:
  void Free();

  QStringList Arguments_;
  QString CommandLine_;
  TSingleInstance* Instance_ = nullptr;
  std::unique_ptr<TVlMainForm> MainForm_;
  std::unique_ptr<TDocDM> Doc_;
  std::unique_ptr<TSplashForm> Splash_;
  std::unique_ptr<TQuitSignals> Signals_;
};

}  // namespace vl
