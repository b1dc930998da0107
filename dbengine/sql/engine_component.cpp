// The engine component: references, settings, activation and the session list
// (contract in engine_component.h).
#include "dbengine/sql/engine_component.h"

#include <algorithm>
#include <atomic>

#include "dbengine/core/data_engine.h"
#include "dbengine/core/database_error.h"
#include "dbengine/core/locale_compare.h"
#include "dbengine/core/quietly.h"
#include "dbengine/core/short_string.h"
#include "dbengine/sql/component_messages.h"
#include "dbengine/sql/custom_functions.h"
#include "dbengine/sql/session_component.h"
#include "dbengine/sql/sessions.h"

namespace orvane {
namespace {

// The process's component, its live references, whether the unit holds one,
// and the unit's default session.  Recursive: making the default session
// asks for the component again.
std::recursive_mutex gInstanceLock;
// Set by the first AddReference and deleted by the last ReleaseReference, both under
// gInstanceLock.
TORVANEEngine* gInstance = nullptr;
// Counts the unit's reference and those of data modules together.
int gReferences = 0;
bool gUnitReference = false;
// Not an owner: the component's session list frees the session, and this pointer is cleared
// separately.
TORVANESession* gDefaultSession = nullptr;
// The component as EngineComponent last answered it under the lock, until
// the component goes: later calls answer it without taking the lock.
std::atomic<TORVANEEngine*> gAnsweredInstance{nullptr};

// One reference for the unit and one for a single data module.
constexpr int kMaxReferences = 2;
constexpr std::uint8_t kMaxFilterIndexThreshhold = 100;

}  // namespace

// ---- references ---------------------------------------------------------------------------------

TORVANEEngine::TORVANEEngine() : DataEngine_(std::make_unique<TDataEngine>()) {
  // The TDataEngine is already built in the initialiser list, because these steps write into it.
  // It is handed to SetDataEngine last, once its defaults are in place.
  DataEngine_->LoadLocales();
  InstallSessionFactory(*DataEngine_);
  ApplyEngineDefaults();
  SetDataEngine(DataEngine_.get());
}

// The order matters: sessions are closed and freed while the TDataEngine and the session list
// still exist, and the engine object goes last.
TORVANEEngine::~TORVANEEngine() {
  Quietly([&] { SetActive(false); });  // the engine goes in any case
  FreeSessions();
  // Withdraws the process-wide pointer only if it still points to this component's engine, so
  // another engine set since then stays in place.
  if (GetDataEngine() == DataEngine_.get()) SetDataEngine(nullptr);
  DataEngine_.reset();
}

TORVANEEngine& TORVANEEngine::AddReference() {
  std::lock_guard<std::recursive_mutex> guard(gInstanceLock);
  if (gInstance == nullptr) {
    gInstance = new TORVANEEngine();
  } else if (gReferences >= kMaxReferences) {
    // Raised before the count is touched, so a refused call needs no matching release. With the
    // unit and one data module the count is 2, and the next call ends here.
    DatabaseError(kEngineAlreadyExists);
  }
  ++gReferences;
  return *gInstance;
}

void TORVANEEngine::ReleaseReference() {
  std::lock_guard<std::recursive_mutex> guard(gInstanceLock);
  // A release with no reference left is ignored and cannot drive the count below zero. From 2 the
  // count drops to 1 and the component stays; from 1 it drops to 0 and the deletion below runs.
  if (gReferences == 0 || --gReferences > 0) return;
  // The instance stays reachable while it goes: databases of a freed session
  // fall back to the default session.
  gAnsweredInstance.store(nullptr, std::memory_order_release);
  // Runs with the lock held. The lock is recursive, so session destructors can call
  // EngineComponent or DefaultSession on this thread, and as gInstance is still set they do not
  // build a second component.
  delete gInstance;
  gInstance = nullptr;
  // The destructor may have asked for the component again.
  gAnsweredInstance.store(nullptr, std::memory_order_release);
  gDefaultSession = nullptr;
}

TORVANEEngine* EngineComponent() {
  // The acquire load pairs with the release stores made under the lock, so a thread that sees the
  // pointer also sees the constructed component.
  if (TORVANEEngine* answered = gAnsweredInstance.load(std::memory_order_acquire)) return answered;
  std::lock_guard<std::recursive_mutex> guard(gInstanceLock);
  if (gInstance == nullptr) {
    // This sets gInstance before the session is constructed, so a nested EngineComponent call from
    // the session finds the component and does not enter this branch again.
    TORVANEEngine::AddReference();
    gUnitReference = true;
    // Held by a unique_ptr until it is named, so the session is freed if SetSessionName raises.
    auto session = std::make_unique<TORVANESession>(nullptr);
    session->SetSessionName("Default");
    gDefaultSession = session.release();  // the engine component frees it
  }
  gAnsweredInstance.store(gInstance, std::memory_order_release);
  return gInstance;
}

// The lock is held over both steps. A thread that arrives while another is still making the
// default session waits for it instead of reading a null pointer.
TORVANESession* DefaultSession() {
  std::lock_guard<std::recursive_mutex> guard(gInstanceLock);
  EngineComponent();
  return gDefaultSession;
}

void FinalizeEngineComponent() {
  std::lock_guard<std::recursive_mutex> guard(gInstanceLock);
  // Makes a second call harmless: the unit's reference is given back once. If a data module still
  // holds its own, the count goes from 2 to 1 and the component lives on.
  if (!gUnitReference) return;
  gUnitReference = false;
  TORVANEEngine::ReleaseReference();
}

TEngineComponentReference::TEngineComponentReference() {
  // The unit's reference comes first.
  EngineComponent();
  // Had this call come first, it would have created the component itself; EngineComponent would
  // then find one present and make neither the unit's reference nor the default session.
  Engine_ = &TORVANEEngine::AddReference();
}

void ForgetDefaultSession(const TORVANESession* Session) {
  std::lock_guard<std::recursive_mutex> guard(gInstanceLock);
  // Other sessions leave the pointer alone. Once the default session is gone, DefaultSession
  // answers null until a new component is made.
  if (gDefaultSession == Session) gDefaultSession = nullptr;
}

// ---- life ---------------------------------------------------------------------------------------

bool TORVANEEngine::Active() const { return DataEngine_->Active(); }

// Setting the current state again does nothing, so OnStartup and OnShutdown are not called twice
// for one change.
void TORVANEEngine::SetActive(bool Value) {
  if (Loading()) {
    StreamedActive_ = Value;
    return;
  }
  if (Value == Active()) return;
  if (Value) {
    // Called while the engine is still inactive, so a handler can change guarded settings;
    // LockFileName is read only afterwards. An exception from the handler prevents the start.
    if (OnStartup) OnStartup(*this);
    DataEngine_->Start(DataEngine_->LockFileName);
  } else {
    // Sessions are closed before the engine they work on stops, and OnShutdown comes after the
    // stop.
    DeactivateSessions();
    DataEngine_->Stop();
    if (OnShutdown) OnShutdown(*this);
  }
}

void TORVANEEngine::Loaded() {
  // Must come first: while Loading() holds, SetActive(true) would only store the flag again and
  // the engine would not start.
  TComponent::Loaded();
  if (!StreamedActive_) return;
  // Cleared before the start, so a failed activation is not repeated by a later Loaded.
  StreamedActive_ = false;
  SetActive(true);
}

// ---- settings -----------------------------------------------------------------------------------

void TORVANEEngine::CheckInactive() const {
  // Loading is exempt, so streamed settings can be applied in whatever order they arrive.
  if (Active() && !Loading()) DatabaseError(kEngineActive);
}

// The equality test comes before the activity check, so assigning the stored value is allowed
// while the engine runs. Both parameters deduce T, so a caller must pass exactly the stored type.
template <typename T>
void TORVANEEngine::SetGuarded(T& Stored, T Value) {
  if (Value == Stored) return;
  CheckInactive();
  Stored = Value;
}

void TORVANEEngine::SetExtension(std::string& Stored, std::string_view Value) {
  // An empty extension would leave table files with a bare "." and let two
  // kinds of table file meet under one name: it is ignored.
  if (Value.empty() || Value == Stored) return;
  CheckInactive();
  // The dot is added before the cut, so it counts towards the length limit: "dat" is stored as
  // ".dat". The equality test above sees the value as passed, without this dot.
  std::string extension = Value.front() == '.' ? std::string(Value) : "." + std::string(Value);
  Stored = ToShortString(extension);
}

// Writes the fields directly, past the guarded setters: there is no activity check, clamping or
// extension handling here. A new default must therefore already satisfy the rules its setter
// enforces.
void TORVANEEngine::ApplyEngineDefaults() {
  TDataEngine& engine = *DataEngine_;
  EngineType_ = TEngineType::etClient;
  engine.SetEngineSignature(kDefaultEngineSignature);
  engine.LargeFileSupport = false;
  FilterRecordCounts_ = true;
  engine.LockFileName = std::string(kDefaultLockFileName);
  engine.CreateTempTablesInDatabase = false;
  engine.MaxTableDataBufferSize = 32768;
  engine.MaxTableDataBufferCount = 8192;
  engine.MaxTableIndexBufferSize = 65536;
  engine.MaxTableIndexBufferCount = 8192;
  engine.MaxTableBlobBufferSize = 32768;
  engine.MaxTableBlobBufferCount = 8192;
  // Written with the leading dot, as SetExtension is not involved.
  engine.TableDataExtension = ".dat";
  engine.TableIndexExtension = ".idx";
  engine.TableBlobExtension = ".blb";
  engine.TableDataBackupExtension = ".dbk";
  engine.TableIndexBackupExtension = ".ibk";
  engine.TableBlobBackupExtension = ".bbk";
  engine.TableDataUpgradeExtension = ".dup";
  engine.TableIndexUpgradeExtension = ".iup";
  engine.TableBlobUpgradeExtension = ".bup";
  // The temporary tables get the same three extensions as ordinary tables.
  engine.TableDataTempExtension = ".dat";
  engine.TableIndexTempExtension = ".idx";
  engine.TableBlobTempExtension = ".blb";
  engine.TableFilterIndexThreshhold = 1;
  engine.TableReadLockWaitTime = 3;
  engine.TableReadLockRetryCount = 32768;
  engine.TableWriteLockWaitTime = 3;
  engine.TableWriteLockRetryCount = 32768;
  engine.TableTransLockWaitTime = 3;
  engine.TableTransLockRetryCount = 32768;
  engine.TableMaxReadLockCount = 100;
  // A fresh struct brings back the initialisers of the header, such as ports 12010 and 12011, and
  // empties the strings.
  ServerSettings_ = TEngineServerSettings{};
}

std::string TORVANEEngine::EngineVersion() const { return std::string(kEngineVersionText); }

void TORVANEEngine::SetEngineType(TEngineType Value) { SetGuarded(EngineType_, Value); }

const std::string& TORVANEEngine::EngineSignature() const { return DataEngine_->EngineSignature(); }

// Follows the order of SetGuarded by hand, because the signature is reached through the engine's
// own accessors and not as a plain field.
void TORVANEEngine::SetEngineSignature(std::string_view Value) {
  if (Value == DataEngine_->EngineSignature()) return;
  CheckInactive();
  DataEngine_->SetEngineSignature(Value);
}

bool TORVANEEngine::LargeFileSupport() const { return DataEngine_->LargeFileSupport; }
void TORVANEEngine::SetLargeFileSupport(bool Value) { SetGuarded(DataEngine_->LargeFileSupport, Value); }

const std::string& TORVANEEngine::LockFileName() const { return DataEngine_->LockFileName; }

void TORVANEEngine::SetLockFileName(std::string_view Value) {
  // The name is cut before SetGuarded compares it, so a long name whose cut form is already stored
  // counts as no change.
  SetGuarded(DataEngine_->LockFileName, ToShortString(Value));
}

bool TORVANEEngine::CreateTempTablesInDatabase() const { return DataEngine_->CreateTempTablesInDatabase; }
void TORVANEEngine::SetCreateTempTablesInDatabase(bool Value) {
  SetGuarded(DataEngine_->CreateTempTablesInDatabase, Value);
}

void TORVANEEngine::SetServerSettings(const TEngineServerSettings& Value) {
  // The whole struct is compared member by member, so one differing member is enough to need an
  // inactive engine.
  SetGuarded(ServerSettings_, Value);
}

// Buffer settings: values below the minimum become the minimum.
#define ORVANE_BUFFER_SETTING(Name, Minimum)                                       \
  std::int32_t TORVANEEngine::Name() const { return DataEngine_->Name; }           \
  void TORVANEEngine::Set##Name(std::int32_t Value) {                             \
    SetGuarded(DataEngine_->Name, std::max<std::int32_t>(Value, Minimum));        \
  }
// The clamp comes before the equality test. A size of 4096 becomes 8192, and if 8192 is already
// stored the call does nothing, even while the engine runs.
ORVANE_BUFFER_SETTING(MaxTableDataBufferSize, 8192)
ORVANE_BUFFER_SETTING(MaxTableDataBufferCount, 16)
ORVANE_BUFFER_SETTING(MaxTableIndexBufferSize, 32768)
ORVANE_BUFFER_SETTING(MaxTableIndexBufferCount, 8)
ORVANE_BUFFER_SETTING(MaxTableBlobBufferSize, 8192)
ORVANE_BUFFER_SETTING(MaxTableBlobBufferCount, 32)
#undef ORVANE_BUFFER_SETTING

#define ORVANE_EXTENSION_SETTING(Name)                                                        \
  const std::string& TORVANEEngine::Name() const { return DataEngine_->Name; }                \
  void TORVANEEngine::Set##Name(std::string_view Value) { SetExtension(DataEngine_->Name, Value); }
ORVANE_EXTENSION_SETTING(TableDataExtension)
ORVANE_EXTENSION_SETTING(TableIndexExtension)
ORVANE_EXTENSION_SETTING(TableBlobExtension)
ORVANE_EXTENSION_SETTING(TableDataBackupExtension)
ORVANE_EXTENSION_SETTING(TableIndexBackupExtension)
ORVANE_EXTENSION_SETTING(TableBlobBackupExtension)
ORVANE_EXTENSION_SETTING(TableDataUpgradeExtension)
ORVANE_EXTENSION_SETTING(TableIndexUpgradeExtension)
ORVANE_EXTENSION_SETTING(TableBlobUpgradeExtension)
ORVANE_EXTENSION_SETTING(TableDataTempExtension)
ORVANE_EXTENSION_SETTING(TableIndexTempExtension)
ORVANE_EXTENSION_SETTING(TableBlobTempExtension)
#undef ORVANE_EXTENSION_SETTING

#define ORVANE_LOCK_SETTING(Name)                                                      \
  std::uint16_t TORVANEEngine::Name() const { return DataEngine_->Name; }              \
  void TORVANEEngine::Set##Name(std::uint16_t Value) { SetGuarded(DataEngine_->Name, Value); }
ORVANE_LOCK_SETTING(TableReadLockWaitTime)
ORVANE_LOCK_SETTING(TableReadLockRetryCount)
ORVANE_LOCK_SETTING(TableWriteLockWaitTime)
ORVANE_LOCK_SETTING(TableWriteLockRetryCount)
ORVANE_LOCK_SETTING(TableTransLockWaitTime)
ORVANE_LOCK_SETTING(TableTransLockRetryCount)
#undef ORVANE_LOCK_SETTING

std::uint8_t TORVANEEngine::TableFilterIndexThreshhold() const {
  return DataEngine_->TableFilterIndexThreshhold;
}

void TORVANEEngine::SetTableFilterIndexThreshhold(std::uint8_t Value) {
  // Values from 101 up are dropped without an error and not clamped to 100. This test precedes the
  // activity check, so they raise nothing while the engine runs either.
  if (Value > kMaxFilterIndexThreshhold) return;
  SetGuarded(DataEngine_->TableFilterIndexThreshhold, Value);
}

std::uint16_t TORVANEEngine::TableMaxReadLockCount() const { return DataEngine_->TableMaxReadLockCount; }

void TORVANEEngine::SetTableMaxReadLockCount(std::uint16_t Value) {
  // Zero is ignored, leaving the stored count as it was.
  if (Value == 0) return;
  SetGuarded(DataEngine_->TableMaxReadLockCount, Value);
}

// ---- sessions -----------------------------------------------------------------------------------

TORVANESession* TORVANEEngine::FindSession(std::string_view Name) {
  // Answered before Lock_ is taken. DefaultSession takes gInstanceLock, which is held around Lock_
  // when the component is freed; taking the two in the opposite order could deadlock.
  if (Name.empty()) return DefaultSession();
  std::lock_guard<std::mutex> guard(Lock_);
  for (TORVANESession* session : Sessions_) {
    // The pointer is used after the lock is released, so the caller must make sure the session is
    // not freed meanwhile.
    if (AnsiCompareTextShort(session->SessionName_, Name) == 0) return session;
  }
  return nullptr;
}

TORVANESession& TORVANEEngine::GetSession(std::string_view Name) {
  TORVANESession* session = FindSession(Name);
  if (session == nullptr) DatabaseErrorFmt(kSessionNameInvalid, Name);
  return *session;
}

void TORVANEEngine::AddSession(TORVANESession* Session) {
  std::lock_guard<std::mutex> guard(Lock_);
  // Appending keeps the order of registration, which DeactivateSessions and FreeSessions walk
  // backwards.
  Sessions_.push_back(Session);
}

void TORVANEEngine::RemoveSession(TORVANESession* Session) {
  std::lock_guard<std::mutex> guard(Lock_);
  // A session that is not in the list is no error: nothing is erased.
  Sessions_.erase(std::remove(Sessions_.begin(), Sessions_.end(), Session), Sessions_.end());
}

bool TORVANEEngine::ClaimSessionName(TORVANESession& Session, std::string_view Name, bool Unique) {
  // The search and the assignment share one lock, so two threads cannot both find a name free and
  // take it.
  std::lock_guard<std::mutex> guard(Lock_);
  if (Unique && !Name.empty()) {
    for (const TORVANESession* other : Sessions_) {
      // The session itself is skipped, so it may take its own name again, for instance in
      // different case. Empty names are never checked and may be shared.
      if (other != &Session && AnsiCompareTextShort(other->SessionName_, Name) == 0) return false;
    }
  }
  Session.SessionName_ = ToShortString(Name);
  return true;
}

std::size_t TORVANEEngine::SessionCount() {
  std::lock_guard<std::mutex> guard(Lock_);
  return Sessions_.size();
}

void TORVANEEngine::DeactivateSessions() {
  std::vector<TORVANESession*> sessions;
  {
    std::lock_guard<std::mutex> guard(Lock_);
    // Works on a copy because Lock_ is not recursive and must be free while a session closes, as
    // the session may call back into this list.
    sessions = Sessions_;
  }
  for (auto it = sessions.rbegin(); it != sessions.rend(); ++it) {
    {
      // Closing one session may free another (a trigger wrapper).
      std::lock_guard<std::mutex> guard(Lock_);
      // The pointer is only compared here, not followed, so a session freed earlier in the loop is
      // skipped without being touched.
      if (std::find(Sessions_.begin(), Sessions_.end(), *it) == Sessions_.end()) continue;
    }
    (*it)->SetActive(false);
  }
}

// Reads the list anew on each round, so sessions that disappear along with another are not deleted
// twice. With A, B and C registered, C goes first.
void TORVANEEngine::FreeSessions() {
  for (;;) {
    TORVANESession* last = nullptr;
    {
      std::lock_guard<std::mutex> guard(Lock_);
      if (Sessions_.empty()) return;
      last = Sessions_.back();
    }
    // Done outside the lock, since RemoveSession takes it. The loop ends only because each session
    // leaves the list as it is destroyed.
    delete last;  // unregisters itself
  }
}

int TORVANEEngine::AllocAutoSessionNumber() {
  std::lock_guard<std::mutex> guard(Lock_);
  const auto it = std::find(AutoSessionNumbers_.begin(), AutoSessionNumbers_.end(), false);
  // Computed before push_back, which may invalidate the iterator. With 0 and 2 in use the answer
  // is 1; with 0, 1 and 2 in use it is 3, the old size, and the list grows.
  const auto number = static_cast<int>(it - AutoSessionNumbers_.begin());
  if (it == AutoSessionNumbers_.end()) {
    AutoSessionNumbers_.push_back(true);
  } else {
    *it = true;
  }
  return number;
}

void TORVANEEngine::ReleaseAutoSessionNumber(int Number) {
  if (Number < 0) return;
  std::lock_guard<std::mutex> guard(Lock_);
  // Numbers beyond the list are ignored. The list does not shrink; the slot is marked free and the
  // next allocation can reuse it.
  if (static_cast<std::size_t>(Number) < AutoSessionNumbers_.size()) {
    AutoSessionNumbers_[static_cast<std::size_t>(Number)] = false;
  }
}

std::size_t TORVANEEngine::AutoSessionNumbersInUse() {
  std::lock_guard<std::mutex> guard(Lock_);
  // Counts the used marks, not the slots: with 0 and 2 in use and 1 released, the result is 2
  // although the list has three entries.
  return static_cast<std::size_t>(std::count(AutoSessionNumbers_.begin(), AutoSessionNumbers_.end(), true));
}

}  // namespace orvane
