// Test helper: the key server of hkp_server.py on 127.0.0.1 (a free port),
// serving the keys given to it; stopped by the destructor.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace sigrel::testing {

struct ServedKey {
  std::string fingerprint;
  std::vector<std::string> userIds;
  std::string armored;
};

class HkpServer {
 public:
  explicit HkpServer(const std::vector<ServedKey>& keys);
  ~HkpServer();
  HkpServer(const HkpServer&) = delete;
  HkpServer& operator=(const HkpServer&) = delete;

  std::string url() const { return "hkp://127.0.0.1:" + std::to_string(port_); }
  // The requests so far, "op search" each ("index alice@ex.pl", "get 0x...").
  std::vector<std::string> Requests() const;

 private:
  std::string folder_;
  pid_t pid_ = -1;
  int port_ = 0;
};

}  // namespace sigrel::testing
