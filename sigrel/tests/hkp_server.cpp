/*
 * Lays the given keys out as files in a temporary folder, starts a Python script on them as a
 * child process and takes its port from the first line the child prints. The constructor returns
 * only after that line has arrived, so url() is usable at once. The script is handed the path of a
 * log file, which Requests reads afresh on each call.
 */
#include "sigrel/tests/hkp_server.h"

#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

#ifndef SIGREL_HKP_SERVER_SCRIPT
#error "SIGREL_HKP_SERVER_SCRIPT must name hkp_server.py"
#endif

extern char** environ;

namespace sigrel::testing {

HkpServer::HkpServer(const std::vector<ServedKey>& keys) {
  char pattern[] = "/tmp/skXXXXXX";
  if (mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
  folder_ = pattern;
  std::filesystem::create_directory(folder_ + "/keys");
  for (const ServedKey& key : keys) {
    std::ofstream(folder_ + "/keys/" + key.fingerprint + ".asc") << key.armored;
    std::ofstream uids(folder_ + "/keys/" + key.fingerprint + ".uids");
    for (const std::string& uid : key.userIds) uids << uid << "\n";
  }
  std::ofstream(folder_ + "/log");

  int out[2];
  if (pipe(out) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  const std::string keysFolder = folder_ + "/keys";
  const std::string log = folder_ + "/log";
  const char* argv[] = {"/usr/bin/python3", SIGREL_HKP_SERVER_SCRIPT, keysFolder.c_str(),
                        log.c_str(), nullptr};
  const int spawned = posix_spawn(&pid_, argv[0], &actions, nullptr,
                                  const_cast<char* const*>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent's write end must be closed before reading: otherwise a child that exits without
  // printing would never cause end of file, and the read would block for good.
  close(out[1]);
  std::string line;
  char c = 0;
  while (spawned == 0 && read(out[0], &c, 1) == 1 && c != '\n') line += c;
  close(out[0]);
  if (spawned != 0 || line.empty()) throw std::runtime_error("key server did not start");
  port_ = std::stoi(line);
}

HkpServer::~HkpServer() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    // Waiting reaps the child and ensures it has ended before its folder is removed.
    waitpid(pid_, nullptr, 0);
  }
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

std::vector<std::string> HkpServer::Requests() const {
  std::vector<std::string> requests;
  std::ifstream log(folder_ + "/log");
  for (std::string line; std::getline(log, line);) requests.push_back(line);
  return requests;
}

}  // namespace sigrel::testing
