// TClearedOnExit: clears a flag when the scope that holds it ends, however
// it ends (return or throw).  For marks that mean "inside this call".
#pragma once

namespace orvane {

class TClearedOnExit {
 public:
  explicit TClearedOnExit(bool& Flag) : Flag_(Flag) {}
  ~TClearedOnExit() { Flag_ = false; }
  TClearedOnExit(const TClearedOnExit&) = delete;
  TClearedOnExit& operator=(const TClearedOnExit&) = delete;

 private:
  bool& Flag_;
};

}  // namespace orvane
