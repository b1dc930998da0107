// TEngineSession: the engine session of one session component: the table
// passwords it knows, its private folder, its open database folders, the
// password request hook and the settings the table layer reads.
//
// Contract:
// - Implements the tables layer's TTableSession, over the core's TDataSession
//   (which keeps ForceBufferFlush, StrictChangeDetection, LockRetryCount,
//   LockWaitTime, PrivateFolder and the in-trigger mark);
//   InstallSessionFactory makes the engine create these.
// - Passwords: AddPassword ignores an empty text and one already active;
//   a text removed before comes back as the same object (same cipher
//   context); removed passwords live until the session ends.  Texts are
//   compared case-sensitively.  A failure to build a cipher context passes on
//   and adds nothing.
// - RequestPassword calls the hook and answers its answer (false without a
//   hook); the hook may add passwords and answer true to have the caller
//   search again.
// - SetInTrigger(true) keeps a copy of the password hook; SetInTrigger(false)
//   puts that copy back, replacing a hook installed meanwhile.
// - OpenDirectory finds an open folder object of this session (folder paths
//   compared exactly, since folders differ by case on this platform; database
//   names, with MatchByName, case-insensitively) and counts one more use, or
//   opens a new one.  CloseDirectory drops one use and frees the object at 0;
//   an unknown object, or one at 0 already, is left alone.
// - OpenResultDirectory opens the folder of the session's unnamed SELECT
//   results like OpenDirectory (the caller closes its use as usual) and keeps
//   one use of its own, so that the folder object, its lock and its recovery
//   are set up once per session rather than once per statement.  The kept use
//   ends when results move to another folder, with ReleaseResultDirectory
//   (the session component's Close), or with CloseAllDirectories.
// - The destructor closes the folders first (their tables may still write
//   with a password's context), then drops the passwords.
// - Nothing here raises an engine error of its own; one thread uses a session.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dbengine/core/passwords.h"
#include "dbengine/tables/table_folder.h"

namespace orvane {

class TDataDirectory;

// Something the session owns on behalf of the component layer (the trigger
// wrapper); freed with the session.
class TSessionAttachment {
 public:
  virtual ~TSessionAttachment() = default;
};

class TEngineSession : public TTableSession {
 public:
  explicit TEngineSession(TDataEngine* Engine);
  ~TEngineSession() override;

  // Passwords.
  void AddPassword(std::string_view Text) override;
  void RemovePassword(std::string_view Text);
  void RemoveAllPasswords();
  bool HasPassword(std::string_view Text) const { return FindPassword(Text) != nullptr; }
  TDataPassword* FindPassword(std::string_view Text) const override;
  TDataPassword* FindPasswordByDigest(const TPasswordCheck& Stored) const override;
  std::size_t PasswordCount() const { return Passwords_.size(); }
  // The active password objects in list order.
  std::vector<const TDataPassword*> ActivePasswords() const override;
  std::size_t RemovedPasswordCount() const { return Removed_.size(); }

  using TPasswordHook = std::function<bool()>;
  void SetPasswordHook(TPasswordHook Hook) { PasswordHook_ = std::move(Hook); }
  bool HasPasswordHook() const { return static_cast<bool>(PasswordHook_); }
  bool RequestPassword() override;
  void SetInTrigger(bool Flag) override;

  // Settings.
  std::string GetPrivateDir() const;
  void SetPrivateDir(std::string_view Text);
  std::uint16_t ProgressSteps() const { return ProgressSteps_; }
  void SetProgressSteps(std::uint16_t Value) { ProgressSteps_ = Value; }
  // Percent per progress report: 100 div ProgressSteps, 100 for 0.
  std::uint16_t GetProgressStep() const override;
  void SetForceBufferFlush(bool Value) { ForceBufferFlush = Value; }
  void SetStrictChangeDetection(bool Value) { StrictChangeDetection = Value; }
  void SetLockRetryCount(std::uint8_t Value) { LockRetryCount = Value; }
  void SetLockWaitTime(std::uint16_t Value) { LockWaitTime = Value; }
  TLockProtocol LockProtocol() const override { return LockProtocol_; }
  void SetLockProtocol(TLockProtocol Value) { LockProtocol_ = Value; }
  const std::string& SessionName() const { return SessionName_; }
  void SetSessionName(std::string_view Name);

  // Database folders.
  TDataDirectory* OpenDirectory(std::string_view DatabaseName, std::string_view Directory,
                                bool KeepTablesOpen, bool MatchByName);
  void CloseDirectory(TDataDirectory* Directory);
  void CloseAllDirectories();
  TDataDirectory* OpenResultDirectory(std::string_view Folder);
  void ReleaseResultDirectory();
  std::size_t DirectoryCount() const { return Directories_.size(); }
  TDataDirectory* DirectoryAt(std::size_t Index) const { return Directories_.at(Index).get(); }

  std::unique_ptr<TSessionAttachment> TriggerWrapper;

 private:
  std::string SessionName_;
  std::uint16_t ProgressSteps_ = 20;
  TLockProtocol LockProtocol_ = TLockProtocol::lpPessimistic;
  std::vector<std::unique_ptr<TDataPassword>> Passwords_;
  std::vector<std::unique_ptr<TDataPassword>> Removed_;
  TPasswordHook PasswordHook_;
  TPasswordHook SavedPasswordHook_;
  std::vector<std::unique_ptr<TDataDirectory>> Directories_;
  TDataDirectory* KeptResultDirectory_ = nullptr;
};

// Makes Engine create TEngineSession objects.
void InstallSessionFactory(TDataEngine& Engine);

}  // namespace orvane
