// TORVANEEngine: the component through which an application configures and
// starts the engine.  One per process: it owns the process's TDataEngine, holds
// every engine-wide setting with its default, keeps the list of session
// components and carries the engine's events (engine_events.cpp).
//
// Contract:
// - References: the component exists while a reference is held.  The unit
//   holds the first one from the first call of EngineComponent() (which also
//   makes the default session, "Default") until FinalizeEngineComponent(); a
//   data module holds one through TEngineComponentReference.  A third live
//   reference raises "An engine component already exists".  The last
//   reference stops the engine and frees every session component, last
//   first, and the TDataEngine.  Nothing is freed at process exit: the
//   program calls FinalizeEngineComponent() before it returns from main.
// - Settings: a setter does nothing for the stored value; otherwise a guarded
//   setting raises "Cannot perform this operation when the engine is active"
//   while the engine runs (not while loading), then the value is clamped or
//   normalised and stored.  The settings that drive the engine live in the
//   TDataEngine itself, so they take effect at the next start.  Extensions
//   get a leading "." and are cut to 255 characters; an empty extension is
//   ignored.  Server settings are stored only (the engine is always local).
// - Active: while loading only stored (Loaded applies it).  Activation calls
//   OnStartup, then starts the engine with LockFileName; deactivation sets
//   every session component inactive, last created first, stops the engine
//   (the in-memory database is emptied) and calls OnShutdown.
// - Sessions: the list and the auto-session numbers are guarded by the
//   component's lock; FindSession and GetSession compare names without regard
//   to case, an empty name meaning the default session.
// - The three errors of this component are plain database errors.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dbengine/core/engine_hooks.h"
#include "dbengine/sql/component.h"
#include "dbengine/sql/dataset.h"

namespace orvane {

class TDataEngine;
class TDataCursor;
class TDataSession;
class TORVANEDatabase;
class TORVANEFunctions;
class TORVANEParams;
class TORVANERecord;
class TORVANESession;

enum class TEngineType : std::uint8_t { etClient, etServer };

class TORVANEEngine;

// A record event of the engine component: assigned, tested and called like
// the std::function it holds, and every assignment tells the component
// (which keeps its record dispatchers in the engine only while some record
// event is assigned).
template <class THandler>
class TRecordEvent {
 public:
  explicit TRecordEvent(TORVANEEngine& Owner) : Owner_(Owner) {}
  TRecordEvent(const TRecordEvent&) = delete;
  TRecordEvent& operator=(const TRecordEvent&) = delete;
  TRecordEvent& operator=(THandler Handler);

  explicit operator bool() const { return static_cast<bool>(Handler_); }
  template <class... TArguments>
  void operator()(TArguments&&... Arguments) const {
    Handler_(std::forward<TArguments>(Arguments)...);
  }

 private:
  TORVANEEngine& Owner_;
  THandler Handler_;
};

// The settings of a server engine.  This engine is always local: they are
// kept and have no effect.
struct TEngineServerSettings {
  std::string ServerName;
  std::string ServerDescription;
  std::string ServerMainAddress;
  std::uint16_t ServerMainPort = 12010;
  std::int32_t ServerMainThreadCacheSize = 10;
  std::string ServerAdminAddress;
  std::uint16_t ServerAdminPort = 12011;
  std::int32_t ServerAdminThreadCacheSize = 1;
  bool ServerEncryptedOnly = false;
  std::string ServerEncryptionPassword;
  std::string ServerConfigFileName;
  std::string ServerConfigPassword;

  bool operator==(const TEngineServerSettings&) const = default;
};

class TORVANEEngine : public TComponent {
 public:
  using TNotifyEvent = std::function<void(TORVANEEngine& Sender)>;
  // Hook events; the engine's defaults apply while one is not assigned.
  using TCryptoInitEvent = std::function<void(TORVANEEngine& Sender, const std::uint8_t* Key,
                                              int KeyLen, TCipherContext& OutData)>;
  using TEncryptBlockEvent =
      std::function<void(TORVANEEngine& Sender, TCipherContext& Data, std::uint8_t* BlockBuffer)>;
  using TDecryptBlockEvent = TEncryptBlockEvent;
  using TCryptoResetEvent = std::function<void(TORVANEEngine& Sender, TCipherContext& Data)>;
  using TCompressEvent =
      std::function<void(TORVANEEngine& Sender, const std::uint8_t* InBuffer, std::size_t InBytes,
                         std::uint8_t Level, std::vector<std::uint8_t>& OutBuffer)>;
  using TDecompressEvent =
      std::function<void(TORVANEEngine& Sender, const std::uint8_t* InBuffer, std::size_t InBytes,
                         std::vector<std::uint8_t>& OutBuffer)>;
  using TTextIndexFilterEvent =
      std::function<void(TORVANEEngine& Sender, std::string_view TableName,
                         std::string_view FieldName, std::string& TextToIndex)>;
  using TTextIndexTokenFilterEvent =
      std::function<void(TORVANEEngine& Sender, std::string_view TableName,
                         std::string_view FieldName, std::string_view TextIndexToken,
                         bool& Include)>;
  // Record events: the record being written, seen through its record view.
  using TTriggerEvent =
      std::function<void(TORVANEEngine& Sender, TORVANESession& TriggerSession,
                         TORVANEDatabase& TriggerDatabase, std::string_view TableName,
                         TORVANERecord& CurrentRecord)>;
  using TErrorEvent =
      std::function<void(TORVANEEngine& Sender, TORVANESession& ErrorSession,
                         TORVANEDatabase& ErrorDatabase, std::string_view TableName,
                         TORVANERecord& CurrentRecord, const std::exception& E,
                         TDataAction& Action)>;

  ~TORVANEEngine() override;

  // ---- references ----
  // One more reference to the process's component (created by the first).
  static TORVANEEngine& AddReference();
  // One reference less; the last frees the component.
  static void ReleaseReference();

  TDataEngine& DataEngine() const { return *DataEngine_; }

  // ---- life ----
  bool Active() const;
  void SetActive(bool Value);
  TNotifyEvent OnStartup, OnShutdown;

  // ---- settings ----
  std::string EngineVersion() const;
  void SetEngineVersion(std::string_view /*Value*/) {}
  TEngineType EngineType() const { return EngineType_; }
  void SetEngineType(TEngineType Value);
  const std::string& EngineSignature() const;
  void SetEngineSignature(std::string_view Value);
  bool LargeFileSupport() const;
  void SetLargeFileSupport(bool Value);
  bool FilterRecordCounts() const { return FilterRecordCounts_; }
  void SetFilterRecordCounts(bool Value) { FilterRecordCounts_ = Value; }
  const std::string& LockFileName() const;
  void SetLockFileName(std::string_view Value);
  bool CreateTempTablesInDatabase() const;
  void SetCreateTempTablesInDatabase(bool Value);

  std::int32_t MaxTableDataBufferSize() const;
  void SetMaxTableDataBufferSize(std::int32_t Value);
  std::int32_t MaxTableDataBufferCount() const;
  void SetMaxTableDataBufferCount(std::int32_t Value);
  std::int32_t MaxTableIndexBufferSize() const;
  void SetMaxTableIndexBufferSize(std::int32_t Value);
  std::int32_t MaxTableIndexBufferCount() const;
  void SetMaxTableIndexBufferCount(std::int32_t Value);
  std::int32_t MaxTableBlobBufferSize() const;
  void SetMaxTableBlobBufferSize(std::int32_t Value);
  std::int32_t MaxTableBlobBufferCount() const;
  void SetMaxTableBlobBufferCount(std::int32_t Value);

  const std::string& TableDataExtension() const;
  void SetTableDataExtension(std::string_view Value);
  const std::string& TableIndexExtension() const;
  void SetTableIndexExtension(std::string_view Value);
  const std::string& TableBlobExtension() const;
  void SetTableBlobExtension(std::string_view Value);
  const std::string& TableDataBackupExtension() const;
  void SetTableDataBackupExtension(std::string_view Value);
  const std::string& TableIndexBackupExtension() const;
  void SetTableIndexBackupExtension(std::string_view Value);
  const std::string& TableBlobBackupExtension() const;
  void SetTableBlobBackupExtension(std::string_view Value);
  const std::string& TableDataUpgradeExtension() const;
  void SetTableDataUpgradeExtension(std::string_view Value);
  const std::string& TableIndexUpgradeExtension() const;
  void SetTableIndexUpgradeExtension(std::string_view Value);
  const std::string& TableBlobUpgradeExtension() const;
  void SetTableBlobUpgradeExtension(std::string_view Value);
  const std::string& TableDataTempExtension() const;
  void SetTableDataTempExtension(std::string_view Value);
  const std::string& TableIndexTempExtension() const;
  void SetTableIndexTempExtension(std::string_view Value);
  const std::string& TableBlobTempExtension() const;
  void SetTableBlobTempExtension(std::string_view Value);

  std::uint8_t TableFilterIndexThreshhold() const;
  void SetTableFilterIndexThreshhold(std::uint8_t Value);
  std::uint16_t TableReadLockWaitTime() const;
  void SetTableReadLockWaitTime(std::uint16_t Value);
  std::uint16_t TableReadLockRetryCount() const;
  void SetTableReadLockRetryCount(std::uint16_t Value);
  std::uint16_t TableWriteLockWaitTime() const;
  void SetTableWriteLockWaitTime(std::uint16_t Value);
  std::uint16_t TableWriteLockRetryCount() const;
  void SetTableWriteLockRetryCount(std::uint16_t Value);
  std::uint16_t TableTransLockWaitTime() const;
  void SetTableTransLockWaitTime(std::uint16_t Value);
  std::uint16_t TableTransLockRetryCount() const;
  void SetTableTransLockRetryCount(std::uint16_t Value);
  std::uint16_t TableMaxReadLockCount() const;
  void SetTableMaxReadLockCount(std::uint16_t Value);

  const TEngineServerSettings& ServerSettings() const { return ServerSettings_; }
  void SetServerSettings(const TEngineServerSettings& Value);

  // Sets every setting above (not Active) to its default.
  void ApplyEngineDefaults();

  // ---- sessions ----
  TORVANESession* FindSession(std::string_view Name);
  // "Session name '%s' is not valid" for a name no session bears.
  TORVANESession& GetSession(std::string_view Name);
  void AddSession(TORVANESession* Session);
  void RemoveSession(TORVANESession* Session);
  std::size_t SessionCount();
  // Gives Session the name under the lock, so that scans of other threads
  // read it whole; with Unique, false (and nothing changed) when another
  // session bears the name (case-insensitive).
  bool ClaimSessionName(TORVANESession& Session, std::string_view Name, bool Unique);
  // Sets every session component inactive, the last created first.
  void DeactivateSessions();
  // The lowest free auto-session number, marked used.
  int AllocAutoSessionNumber();
  // A negative number is ignored.
  void ReleaseAutoSessionNumber(int Number);
  std::size_t AutoSessionNumbersInUse();

  // ---- hook events (engine_events.cpp) ----
  // Assigning a handler installs the component's dispatcher in the engine;
  // assigning none removes it, so that the engine's default applies again.
  void SetOnCryptoInit(TCryptoInitEvent Handler);
  void SetOnEncryptBlock(TEncryptBlockEvent Handler);
  void SetOnDecryptBlock(TDecryptBlockEvent Handler);
  void SetOnCryptoReset(TCryptoResetEvent Handler);
  void SetOnCompress(TCompressEvent Handler);
  void SetOnDecompress(TDecompressEvent Handler);
  void SetOnTextIndexFilter(TTextIndexFilterEvent Handler);
  void SetOnTextIndexTokenFilter(TTextIndexTokenFilterEvent Handler);
  const TCryptoInitEvent& OnCryptoInit() const { return OnCryptoInit_; }
  const TEncryptBlockEvent& OnEncryptBlock() const { return OnEncryptBlock_; }
  const TDecryptBlockEvent& OnDecryptBlock() const { return OnDecryptBlock_; }
  const TCryptoResetEvent& OnCryptoReset() const { return OnCryptoReset_; }
  const TCompressEvent& OnCompress() const { return OnCompress_; }
  const TDecompressEvent& OnDecompress() const { return OnDecompress_; }
  const TTextIndexFilterEvent& OnTextIndexFilter() const { return OnTextIndexFilter_; }
  const TTextIndexTokenFilterEvent& OnTextIndexTokenFilter() const { return OnTextIndexTokenFilter_; }

  // ---- custom functions (custom_functions.cpp) ----
  // The declarations, made on first use; the engine reads them at start.
  using TCustomFunctionEvent =
      std::function<void(TORVANEEngine& Sender, std::string_view FunctionName,
                         TORVANEParams& FunctionParams, TVariant& Result)>;
  TORVANEFunctions& Functions();
  // Assigning a handler installs the dispatcher; none removes it (a declared
  // function is then NULL).
  void SetOnCustomFunction(TCustomFunctionEvent Handler);
  const TCustomFunctionEvent& OnCustomFunction() const { return OnCustomFunction_; }

  // Record events, read at each record operation.  Handlers serve every
  // session of the process and run on the session's thread.  The record
  // dispatchers are in the engine while one of them is assigned (and while
  // a dispatch runs that unassigned the last): without them the engine
  // writes rows in batches.  One assigned in the middle of a statement (by a
  // handler the statement calls) gets every row written after it.
  TRecordEvent<TTriggerEvent> BeforeInsertTrigger{*this}, AfterInsertTrigger{*this}, BeforeUpdateTrigger{*this},
      AfterUpdateTrigger{*this}, BeforeDeleteTrigger{*this}, AfterDeleteTrigger{*this};
  TRecordEvent<TErrorEvent> OnInsertError{*this}, OnUpdateError{*this}, OnDeleteError{*this};

 protected:
  void Loaded() override;

 private:
  TORVANEEngine();

  void CheckInactive() const;
  void SetExtension(std::string& Stored, std::string_view Value);
  template <typename T>
  void SetGuarded(T& Stored, T Value);
  template <class>
  friend class TRecordEvent;
  bool TriggerEventsAssigned() const;
  // Installs the record dispatchers while a record event is assigned, and
  // removes them when none is, unless a dispatch runs.
  void RecordEventsChanged();
  void InstallRecordDispatchers();
  void DispatchTrigger(TTriggerKind Kind, TDataSession* Session, std::uint8_t* OldRecord,
                       std::uint8_t* NewRecord, std::int64_t RecordNo, TDataCursor* Cursor);
  void DispatchTriggerError(TTriggerErrorKind Kind, TDataSession* Session,
                            TTriggerErrorAction& Action, const std::exception& Error,
                            std::uint8_t* OldRecord, std::uint8_t* NewRecord,
                            std::int64_t RecordNo, TDataCursor* Cursor);
  void FreeSessions();

  std::unique_ptr<TDataEngine> DataEngine_;
  TEngineType EngineType_ = TEngineType::etClient;
  bool FilterRecordCounts_ = true;
  bool StreamedActive_ = false;
  TEngineServerSettings ServerSettings_;

  std::mutex Lock_;  // the session list and the auto-session numbers
  std::vector<TORVANESession*> Sessions_;
  std::vector<bool> AutoSessionNumbers_;

  TCryptoInitEvent OnCryptoInit_;
  TEncryptBlockEvent OnEncryptBlock_;
  TDecryptBlockEvent OnDecryptBlock_;
  TCryptoResetEvent OnCryptoReset_;
  TCompressEvent OnCompress_;
  TDecompressEvent OnDecompress_;
  TTextIndexFilterEvent OnTextIndexFilter_;
  TTextIndexTokenFilterEvent OnTextIndexTokenFilter_;
  std::unique_ptr<TORVANEFunctions> Functions_;
  TCustomFunctionEvent OnCustomFunction_;
  // Record dispatches running, of every session: the dispatchers stay while
  // one runs.
  std::atomic<int> RecordDispatches_{0};
};

template <class THandler>
TRecordEvent<THandler>& TRecordEvent<THandler>::operator=(THandler Handler) {
  Handler_ = std::move(Handler);
  Owner_.RecordEventsChanged();
  return *this;
}

// A data module's reference to the engine component, held for its life.
class TEngineComponentReference {
 public:
  TEngineComponentReference();
  ~TEngineComponentReference() { TORVANEEngine::ReleaseReference(); }
  TEngineComponentReference(const TEngineComponentReference&) = delete;
  TEngineComponentReference& operator=(const TEngineComponentReference&) = delete;

  TORVANEEngine& operator*() const { return *Engine_; }
  TORVANEEngine* operator->() const { return Engine_; }

 private:
  TORVANEEngine* Engine_;
};

// The process's engine component; the first call takes the unit's reference
// and makes the default session.
TORVANEEngine* EngineComponent();
// The default session component ("Default"), made with the engine component.
TORVANESession* DefaultSession();
// Gives back the unit's reference (the end of the unit).
void FinalizeEngineComponent();
// Called by a session component as it goes.
void ForgetDefaultSession(const TORVANESession* Session);

}  // namespace orvane
