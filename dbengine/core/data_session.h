// The engine session as the engine core sees it.
//
// The session layer above the core derives its full session from
// TDataSession; the core only needs what is declared here: the settings the
// table files read and the in-trigger mark that the engine object sets around
// trigger handlers.  The engine object creates sessions through its session
// factory (TDataEngine::SetSessionFactory) and owns them.
//
// Defaults: no forced flushing, no strict change detection, 15 lock retries
// 100 milliseconds apart, and the system's temporary folder as private folder.
#pragma once

#include <cstdint>
#include <string>

#include "dbengine/core/os_system.h"

namespace orvane {

class TDataEngine;

class TDataSession {
 public:
  explicit TDataSession(TDataEngine* Engine) : PrivateFolder(OSTempPath()), Engine_(Engine) {}
  virtual ~TDataSession() = default;
  TDataSession(const TDataSession&) = delete;
  TDataSession& operator=(const TDataSession&) = delete;

  TDataEngine* Engine() const { return Engine_; }

  bool InTrigger() const { return InTrigger_; }
  // Nothing when Flag equals the mark; otherwise sets it.  A derived session
  // extends this to set its callbacks aside while a trigger runs.
  virtual void SetInTrigger(bool Flag) { InTrigger_ = Flag; }

  // Every header, descriptor and truncation write is followed by a flush.
  bool ForceBufferFlush = false;
  // When off, a cache miss first checks the table for changes by other processes.
  bool StrictChangeDetection = false;
  // Retries, and milliseconds between them, when a byte-range lock is refused.
  std::int32_t LockRetryCount = 15;
  std::int32_t LockWaitTime = 100;
  // The folder of the session's temporary tables.
  std::string PrivateFolder;

 private:
  TDataEngine* Engine_;
  bool InTrigger_ = false;
};

}  // namespace orvane
