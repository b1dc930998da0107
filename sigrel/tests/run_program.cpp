/*
 * Starts a program with its three standard streams on pipes, moves the data in one poll loop until
 * both output streams end, then collects the exit status. When a pipe or the spawn call fails, the
 * result keeps its default exit code of -1 and empty texts; a program ended by a signal gives -1
 * too.
 */
#include "sigrel/tests/run_program.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

extern char** environ;

namespace sigrel::testing {

ProgramResult RunProgram(const std::vector<std::string>& argv, const std::string& input) {
  ProgramResult result;
  int in[2], out[2], err[2];
  // Close-on-exec keeps the child from holding the write end of its own input, which would hide
  // end of file from it. The dup2 copies on 0, 1 and 2 do not carry the flag.
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
    return result;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(in[0]);
  close(out[1]);
  close(err[1]);
  if (spawned != 0) {
    close(in[1]);
    close(out[0]);
    close(err[0]);
    return result;
  }

  // Writing and reading together, so that neither side waits on a full pipe.
  std::signal(SIGPIPE, SIG_IGN);
  size_t written = 0;
  int inFd = in[1];
  if (input.empty()) {
    close(inFd);
    inFd = -1;
  }
  int outFd = out[0];
  int errFd = err[0];
  while (outFd >= 0 || errFd >= 0) {
    // poll skips negative descriptors, so a closed stream can stay in the array as -1.
    pollfd fds[3] = {{inFd, POLLOUT, 0}, {outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
    if (poll(fds, 3, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (inFd >= 0 && (fds[0].revents & (POLLOUT | POLLERR | POLLHUP))) {
      const ssize_t n = write(inFd, input.data() + written, input.size() - written);
      if (n > 0) written += static_cast<size_t>(n);
      // A failed write, such as when the child no longer reads, only ends the input; its output is
      // still collected.
      if (n < 0 || written == input.size()) {
        close(inFd);
        inFd = -1;
      }
    }
    char buffer[65536];
    for (auto [fd, target] : {std::pair{&outFd, &result.out}, std::pair{&errFd, &result.err}}) {
      const pollfd& polled = fd == &outFd ? fds[1] : fds[2];
      // A hang-up can arrive with data still unread, so a stream is closed only when read returns
      // nothing more.
      if (*fd >= 0 && (polled.revents & (POLLIN | POLLHUP | POLLERR))) {
        const ssize_t n = read(*fd, buffer, sizeof buffer);
        if (n > 0) {
          target->append(buffer, static_cast<size_t>(n));
        } else {
          close(*fd);
          *fd = -1;
        }
      }
    }
  }
  if (inFd >= 0) close(inFd);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

}  // namespace sigrel::testing
