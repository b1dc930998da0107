/*
 * Carries SIGINT and SIGTERM from signal context to OnSignal through a socket pair shared at file
 * scope. The handler writes the number as one byte, and the notifier's slot reads it back in the
 * event loop.
 */
#include "shell/quit_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QSocketNotifier>

namespace vl {

namespace {

int gPipe[2] = {-1, -1};

// May run between two instructions of the program, so it keeps to write(), which is
// async-signal-safe.
extern "C" void WriteSignal(int Signal) {
  const unsigned char byte = static_cast<unsigned char>(Signal);
  const ssize_t written = ::write(gPipe[1], &byte, 1);
  (void)written;
}

}  // namespace

TQuitSignals::TQuitSignals(std::function<void(int Signal)> OnSignal, QObject* Parent)
    : QObject(Parent), OnSignal_(std::move(OnSignal)) {
  // On failure the default signal actions stay in force.
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, gPipe) != 0) return;
  Notifier_ = new QSocketNotifier(gPipe[0], QSocketNotifier::Read, this);
  connect(Notifier_, &QSocketNotifier::activated, this, [this] {
    unsigned char byte = 0;
    while (::read(gPipe[0], &byte, 1) == 1) {
      if (OnSignal_) OnSignal_(byte);
    }
  });
  struct sigaction action {};
  action.sa_handler = WriteSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

TQuitSignals::~TQuitSignals() {
  // Handlers go first, so none writes to a closed descriptor.
  signal(SIGINT, SIG_DFL);
  signal(SIGTERM, SIG_DFL);
  delete Notifier_;
  Notifier_ = nullptr;
  for (int& fd : gPipe) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
}

}  // namespace vl
