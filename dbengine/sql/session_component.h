// TORVANESession: the component face of an engine session (TEngineSession):
// the unit of table passwords, of the private folder, of the lock settings
// and of the database components opened through it.  Each thread that uses
// the database uses its own session component.
//
// Contract:
// - Settings are kept while inactive; activation (which activates the engine
//   component and, for any other session, the default session) creates the
//   engine session named "<SessionName>_<n>" with n unique to this component,
//   hands every setting over and installs RequestPassword as its password
//   hook; a failed activation leaves no engine session.  While active a
//   changed setting reaches the engine session at once.
// - Deactivation frees the databases the session created (OpenDatabase) and
//   disconnects the others, last registered first, then frees the engine
//   session (only forgets it when attached to one it did not create).
// - SessionName is unique among the session components (case-insensitive);
//   with AutoSessionName it is "<Name>_<number + 1>" and follows Name, and the
//   owner's datasets and databases take it.  An owner holds at most one
//   auto-named session and then no other session.
// - OpenDatabase finds the database of that name or creates one owned by the
//   session (a folder path as name is also its folder), connects it and
//   counts a user; CloseDatabase counts one less and, with no user left and
//   no KeepConnection, frees a database the session created or disconnects
//   another.
// - RequestPassword asks OnPassword (Continue starts false); without a handler
//   it answers false (this platform has no standard password dialog).
// - One thread uses a session component; the failures are database errors
//   (component_messages.h).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "dbengine/sql/component.h"
#include "dbengine/sql/sessions.h"

namespace orvane {

class TORVANEDatabase;
class TORVANEEngine;
class TSessionWrapper;

enum class TSessionType : std::uint8_t { stLocal, stRemote };

// The settings of a remote session: kept, without effect (every session is local).
struct TRemoteSessionSettings {
  bool RemoteEncryption = false;
  std::string RemoteEncryptionPassword;
  bool RemoteCompression = false;
  std::string RemoteHost;
  std::string RemoteAddress;
  std::uint16_t RemotePort = 12010;
  std::string RemoteService;
  bool RemoteTrace = false;
  std::string RemoteUser;
  std::string RemotePassword;
  std::int32_t RemoteTimeout = 300;
  bool RemotePing = false;
  std::int32_t RemotePingInterval = 60;
};

class TORVANESession : public TComponent {
 public:
  using TNotifyEvent = std::function<void(TORVANESession& Sender)>;
  using TPasswordEvent = std::function<void(TORVANESession& Sender, bool& Continue)>;

  // "This auto-session already exists" when Owner holds an auto-named session.
  explicit TORVANESession(TComponent* Owner = nullptr);
  ~TORVANESession() override;

  // ---- life ----
  bool Active() const { return EngineSession_ != nullptr; }
  void SetActive(bool Value);
  void Open() { SetActive(true); }
  void Close() { SetActive(false); }
  // The engine session while active.
  TEngineSession* EngineSession() const { return EngineSession_; }
  // Binds this (fresh) component to an engine session it did not create.
  void Attach(TEngineSession* Session);
  bool Attached() const { return Attached_; }

  // ---- settings ----
  std::string EngineVersion() const;
  void SetEngineVersion(std::string_view /*Value*/) {}
  const std::string& SessionName() const { return SessionName_; }
  void SetSessionName(std::string_view Value);
  bool AutoSessionName() const { return AutoSessionName_; }
  void SetAutoSessionName(bool Value);
  bool ForceBufferFlush() const { return ForceBufferFlush_; }
  void SetForceBufferFlush(bool Value);
  bool KeepConnections() const { return KeepConnections_; }
  void SetKeepConnections(bool Value) { KeepConnections_ = Value; }
  std::uint8_t LockRetryCount() const { return LockRetryCount_; }
  void SetLockRetryCount(std::uint8_t Value);
  std::uint16_t LockWaitTime() const { return LockWaitTime_; }
  void SetLockWaitTime(std::uint16_t Value);
  TLockProtocol LockProtocol() const { return LockProtocol_; }
  void SetLockProtocol(TLockProtocol Value);
  // The folder of the session's temporary tables and query results; the
  // system's temporary folder at first, empty for the current folder.
  const std::string& PrivateDir() const { return PrivateDir_; }
  void SetPrivateDir(std::string_view Value);
  std::uint16_t ProgressSteps() const { return ProgressSteps_; }
  // Values above 100 are ignored.
  void SetProgressSteps(std::uint16_t Value);
  bool StrictChangeDetection() const { return StrictChangeDetection_; }
  void SetStrictChangeDetection(bool Value);
  TSessionType SessionType() const { return SessionType_; }
  void SetSessionType(TSessionType Value);
  TRemoteSessionSettings Remote;

  void SetName(std::string_view Name) override;

  // ---- passwords (an active session) ----
  void AddPassword(std::string_view Text);
  void RemovePassword(std::string_view Text);
  void RemoveAllPasswords();
  bool RequestPassword();

  // ---- databases ----
  TORVANEDatabase* FindDatabase(std::string_view Name) const;
  TORVANEDatabase* OpenDatabase(std::string_view Name);
  void CloseDatabase(TORVANEDatabase* Database);
  TORVANEDatabase* GetDatabase(std::size_t Index) const { return Databases_.at(Index); }
  std::size_t DatabaseCount() const { return Databases_.size(); }
  void AddDatabase(TORVANEDatabase* Database);
  void RemoveDatabase(TORVANEDatabase* Database);

  // The auto-named session that Owner holds, or nullptr.
  static TORVANESession* FindAutoSession(const TComponent* Owner);

  TPasswordEvent OnPassword;
  TNotifyEvent OnStartup, OnShutdown;

 protected:
  void Loaded() override;

 private:
  friend class TSessionWrapper;
  friend class TORVANEEngine;  // the name is written under the engine's lock

  void Activate();
  void Deactivate();
  void PushSettings();
  void Rename();
  // Gives the owner's datasets and databases this session's name.
  void NameOwnerComponents();
  void CheckActive() const;

  TORVANEEngine* Engine_;
  TEngineSession* EngineSession_ = nullptr;
  std::vector<TORVANEDatabase*> Databases_;
  bool Attached_ = false;
  TSessionWrapper* Wrapper_ = nullptr;  // when this is a trigger wrapper
  int AutoSessionNumber_ = -1;
  bool Renaming_ = false;
  bool StreamedActive_ = false;
  std::uint64_t InstanceNumber_;

  std::string SessionName_;
  bool AutoSessionName_ = false;
  bool ForceBufferFlush_ = false;
  bool KeepConnections_ = true;
  std::uint8_t LockRetryCount_ = 15;
  std::uint16_t LockWaitTime_ = 100;
  TLockProtocol LockProtocol_ = TLockProtocol::lpPessimistic;
  std::string PrivateDir_;
  std::uint16_t ProgressSteps_ = 20;
  bool StrictChangeDetection_ = false;
  TSessionType SessionType_ = TSessionType::stLocal;
};

}  // namespace orvane
