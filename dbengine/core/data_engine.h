// The engine object: the TDataEngine that the files, tables, sessions and
// cursors of one engine work for.  Everything that holds a file, table,
// cursor or session reaches its engine through it; GetDataEngine answers the
// process's registered engine object, the default of the component layer.
//
// Contract:
// - Settings (extensions, buffer limits, lock timing, file-size limits, the
//   engine signature) are public fields with their defaults set by the
//   constructor.  They, the custom-function registry and the lock constants are
//   written only while the engine is inactive and read without a lock.
// - Start computes the file-size limits and lock constants from
//   LargeFileSupport (T = 2^32 - 1 without, 2^63 - 1 with), loads the custom
//   functions, removes the private temporary folders that ended processes
//   left (OSRemoveLeftPrivateFolders) and makes the engine active; Stop frees
//   the custom functions and every file object (the content of in-memory
//   files ends there).
// - The open-file tables hand one shared file object per file to every opener.
//   A physical file created new (CreateNew: a temporary table's) is a
//   TSpillFile: it starts in memory within TemporaryFileMemory, and stays
//   listed, its content kept, while closed until it is deleted or spills.
//   Memory files are keyed by their name, trimmed, "\" read as "/", compared
//   without regard to case.  Physical files are keyed by CanonicalFileName
//   (physical_file.h), compared exactly, so every spelling of a path (relative
//   or absolute, "dir/./x", "dir//x", a symlinked folder) reaches one object,
//   and two files whose names differ in case stay two objects.  The
//   operations never raise: they answer a handle number or 0, or a negated
//   engine code: -11010 for a missing memory file or an unknown file object,
//   -11013 when another opener's exclusive hold excludes the request, the
//   file layer's codes for system failures, -11016 when memory runs out.
//   Each holds its table's lock while it calls into a file object (table lock,
//   then file lock).
// - Errors: RaiseError, SetLastOSError, LastOSError, GetErrorMessage and the
//   error context forward to the process's error state (EngineErrors()).
// - Format settings are never process-wide: GetLocaleFormatSettings fills a
//   record that the caller passes to its conversions (format_settings.h).
//   The engine lock (LockEngine/UnlockEngine) remains for callers that need
//   engine-wide serialisation.
// - Sessions are created by the session factory (the session layer installs
//   one that makes its own session class) and owned by the engine.
// - Hooks: an empty hook is skipped and its caller's default applies.  A
//   handler's exception passes to the caller.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dbengine/core/engine_error.h"
#include "dbengine/core/engine_hooks.h"
#include "dbengine/core/format_settings.h"
#include "dbengine/core/locales.h"
#include "dbengine/core/md5.h"
#include "dbengine/core/memory_file.h"
#include "dbengine/core/os_files.h"
#include "dbengine/core/physical_file.h"
#include "dbengine/core/spill_file.h"

namespace orvane {

class TDataSession;

// Table file versions: codes 0 to 6, 6 the current one.
inline constexpr std::uint8_t kCurrentTableVersion = 6;
bool IsValidTableVersion(std::int32_t Code);
// "1.00", "1.02", "1.04", "1.08", "2.00", "3.00", "4.00"; empty for another code.
void TableVersionText(std::int32_t Code, std::string& Text);

inline constexpr std::string_view kDefaultEngineSignature = "ORVANEDATA";

// What an opened file allows: reading only, and the read-only attribute.
struct TFileAccess {
  bool ReadOnly = false;
  bool ReadOnlyAttribute = false;
};
inline constexpr std::string_view kDefaultLockFileName = "orvane.lck";
inline constexpr std::int64_t kDefaultMaxTableFileSize = 4000000000LL;

class TDataEngine {
 public:
  using TSessionFactory = std::function<std::unique_ptr<TDataSession>(TDataEngine&)>;

  TDataEngine();
  // Stops the engine, frees every session, locale and file object.
  ~TDataEngine();
  TDataEngine(const TDataEngine&) = delete;
  TDataEngine& operator=(const TDataEngine&) = delete;

  // Life.
  void Start(std::string_view LockFileName = kDefaultLockFileName);
  void Stop();
  bool Active() const { return Active_; }
  void SetEngineSignature(std::string_view Signature);
  const std::string& EngineSignature() const { return EngineSignature_; }
  const TMD5Digest& SignatureDigest() const { return SignatureDigest_; }

  // Errors (forwarded to the process's error state).
  [[noreturn]] void RaiseError(std::uint16_t Code, const TErrorTexts& Texts = {},
                               std::uint32_t Line = 0, std::uint32_t Column = 0);
  [[noreturn]] void RaiseError(std::uint16_t Code,
                               const std::array<std::string_view, TErrorContext::kTextCount>& Texts,
                               std::uint32_t Line, std::uint32_t Column);
  std::uint16_t SetLastOSError();
  std::uint32_t LastOSError() const;
  std::string GetErrorMessage(std::uint16_t Code) const;
  const TErrorContext& ErrorContext() const;
  void LockErrors();
  void UnlockErrors();

  // The engine lock.
  void LockEngine() { EngineLock_.lock(); }
  void UnlockEngine() { EngineLock_.unlock(); }

  // Open-file tables.
  bool FindFile(std::string_view Name, bool InMemory, int& Index);
  bool FileExists(std::string_view Name, bool InMemory);
  // Options: Temporary and Hidden.
  std::int32_t CreateFile(std::string_view Name, bool InMemory, const TFileOptions& Options,
                          TBaseFile*& File);
  // Options: all four; Access receives whether the file was opened for
  // reading only (also when the first opener's handle can't write) and
  // whether it carries the read-only attribute.
  std::int32_t OpenFile(std::string_view Name, bool InMemory, const TFileOptions& Options,
                        TFileAccess& Access, TBaseFile*& File);
  // FileExists and OpenFile for a name already resolved by FileTableKey, so
  // that a caller doing both resolves it once.
  bool KeyedFileExists(const std::string& Key, bool InMemory);
  std::int32_t OpenKeyedFile(const std::string& Key, bool InMemory, const TFileOptions& Options,
                             TFileAccess& Access, TBaseFile*& File);
  std::int32_t CloseFile(TBaseFile* File, bool InMemory, std::int32_t Handle);
  std::int32_t RenameFile(std::string_view OldName, bool InMemory, std::string_view NewName);
  std::int32_t DeleteFile(std::string_view Name, bool InMemory);
  // Names (without folder) of the files matching Pattern: memory files by
  // MatchWildcard in plain mode ("*" any run), physical files by OSListFiles;
  // extensions dropped unless KeepExtensions.
  void ListFiles(bool InMemory, std::string_view Pattern, std::vector<std::string>& List,
                 bool KeepExtensions);
  // Free every file object of a table (the caller holds that table's lock).
  void FreePhysicalFiles();
  void FreeMemoryFiles();
  void LockPhysicalFiles() { PhysicalFilesLock_.lock(); }
  void UnlockPhysicalFiles() { PhysicalFilesLock_.unlock(); }
  void LockMemoryFiles() { MemoryFilesLock_.lock(); }
  void UnlockMemoryFiles() { MemoryFilesLock_.unlock(); }
  // Number of file objects listed in a table.
  std::size_t FileCount(bool InMemory);
  // The key under which a table lists Name.
  static std::string FileTableKey(std::string_view Name, bool InMemory);

  // Sessions.
  void SetSessionFactory(TSessionFactory Factory) { SessionFactory_ = std::move(Factory); }
  TDataSession* CreateSession();
  void FreeSession(TDataSession* Session);
  void FreeAllSessions();
  std::size_t SessionCount();

  // Custom functions and hooks.
  TEngineHooks& Hooks() { return Hooks_; }
  const TEngineHooks& Hooks() const { return Hooks_; }
  void LoadCustomFunctions();
  void FreeCustomFunctions() { CustomFunctions_.clear(); }
  std::uint16_t CustomFunctionCount() const {
    return static_cast<std::uint16_t>(CustomFunctions_.size());
  }
  // The first function of that name, without regard to case, or nullptr.
  const TCustomFunctionDescription* FindCustomFunction(std::string_view Name) const;
  void DoCustomFunction(std::string_view Name, std::uint16_t ArgumentCount,
                        std::optional<std::vector<std::uint8_t>>& Result, std::uint8_t ResultType,
                        const std::uint8_t* Values, std::uint16_t MaxCount,
                        const TFieldDescriptor* ArgumentDescriptors);
  void DoTrigger(TTriggerKind Kind, TDataSession* Session, std::uint8_t* OldRecord,
                 std::uint8_t* NewRecord, std::int64_t RecordNo, TDataCursor* Cursor,
                 std::string_view Directory);
  void DoTriggerError(TTriggerErrorKind Kind, TDataSession* Session, TTriggerErrorAction& Action,
                      const std::exception& Error, std::uint8_t* OldRecord,
                      std::uint8_t* NewRecord, std::int64_t RecordNo, TDataCursor* Cursor,
                      std::string_view Directory);
  void SetCryptoInitHook(decltype(TEngineHooks::OnCryptoInit) Hook) { Hooks_.OnCryptoInit = std::move(Hook); }
  void SetEncryptBlockHook(decltype(TEngineHooks::OnEncryptBlock) Hook) { Hooks_.OnEncryptBlock = std::move(Hook); }
  void SetDecryptBlockHook(decltype(TEngineHooks::OnDecryptBlock) Hook) { Hooks_.OnDecryptBlock = std::move(Hook); }
  void SetCryptoResetHook(decltype(TEngineHooks::OnCryptoReset) Hook) { Hooks_.OnCryptoReset = std::move(Hook); }
  void SetCompressHook(decltype(TEngineHooks::OnCompress) Hook) { Hooks_.OnCompress = std::move(Hook); }
  void SetDecompressHook(decltype(TEngineHooks::OnDecompress) Hook) { Hooks_.OnDecompress = std::move(Hook); }
  void SetTextIndexFilterHook(decltype(TEngineHooks::OnTextIndexFilter) Hook) { Hooks_.OnTextIndexFilter = std::move(Hook); }
  void SetTextIndexTokenFilterHook(decltype(TEngineHooks::OnTextIndexTokenFilter) Hook) { Hooks_.OnTextIndexTokenFilter = std::move(Hook); }
  void SetCustomFunctionHook(decltype(TEngineHooks::OnCustomFunction) Hook) { Hooks_.OnCustomFunction = std::move(Hook); }
  void SetFunctionsProviderHook(decltype(TEngineHooks::OnFunctionsProvider) Hook) { Hooks_.OnFunctionsProvider = std::move(Hook); }
  void SetTriggerHook(decltype(TEngineHooks::OnTrigger) Hook) { Hooks_.OnTrigger = std::move(Hook); }
  void SetTriggerErrorHook(decltype(TEngineHooks::OnTriggerError) Hook) { Hooks_.OnTriggerError = std::move(Hook); }

  // Locales (locales.cpp).
  void LoadLocales();
  void FreeLocales();
  const std::vector<std::unique_ptr<TDataLocale>>& Locales() const { return Locales_; }
  bool IsValidLocaleID(std::uint32_t LocaleID) const;
  bool LocaleExists(std::string_view Name) const;
  std::uint32_t LocaleIDByName(std::string_view Name) const;
  const TSortTable& GetLocaleSortTable(std::uint32_t LocaleID) const;
  void GetLocaleFormatSettings(std::uint32_t LocaleID, TFormatSettings& Settings) const;

  // Settings.
  bool SeparateCaseMapping = false;
  bool LargeFileSupport = false;
  std::int64_t MaxTableFileSize = kDefaultMaxTableFileSize;
  std::int32_t RecordLockAreaSize = 200000000;
  std::string LockFileName{kDefaultLockFileName};
  bool CreateTempTablesInDatabase = false;

  std::string TableDataExtension = ".dat";
  std::string TableIndexExtension = ".idx";
  std::string TableBlobExtension = ".blb";
  std::string TableDataBackupExtension = ".dbk";
  std::string TableIndexBackupExtension = ".ibk";
  std::string TableBlobBackupExtension = ".bbk";
  std::string TableDataUpgradeExtension = ".dup";
  std::string TableIndexUpgradeExtension = ".iup";
  std::string TableBlobUpgradeExtension = ".bup";
  std::string TableDataTempExtension = ".dat";
  std::string TableIndexTempExtension = ".idx";
  std::string TableBlobTempExtension = ".blb";

  std::int32_t MaxTableDataBufferSize = 32768;
  std::int32_t MaxTableDataBufferCount = 8192;
  std::int32_t MaxTableIndexBufferSize = 65536;
  std::int32_t MaxTableIndexBufferCount = 8192;
  std::int32_t MaxTableBlobBufferSize = 32768;
  std::int32_t MaxTableBlobBufferCount = 8192;
  // What the files of temporary tables on disk hold in memory, all together,
  // before they spill to the disk (spill_file.h); may change at any time.
  TMemoryBudget TemporaryFileMemory{kDefaultTemporaryFileMemory};

  std::uint8_t TableFilterIndexThreshhold = 1;
  std::uint16_t TableReadLockWaitTime = 3;
  std::uint16_t TableReadLockRetryCount = 32768;
  std::uint16_t TableWriteLockWaitTime = 3;
  std::uint16_t TableWriteLockRetryCount = 32768;
  std::uint16_t TableTransLockWaitTime = 3;
  std::uint16_t TableTransLockRetryCount = 32768;
  std::uint16_t TableMaxReadLockCount = 100;

  // Lock constants (byte offsets of the lock protocol), set by Start.
  std::int64_t LockFileTop = 0;
  std::int64_t RecordLockTop = 0;
  std::int64_t LockFileHeaderSize = 65535;
  std::int64_t TransLockSize = 4096;
  std::int64_t TableReadRegionSize = 65535;
  std::int64_t TableWriteRegionSize = 65535;
  std::int64_t TableRegionsSize = 4096LL * 65535;
  std::int64_t RecordLockArea = 0;
  std::int64_t TableSlotTop = 0;
  std::int64_t TableReadTop = 0;
  std::int64_t TableWriteTop = 0;
  std::int64_t SemaphoreLockTop = 0;
  std::int64_t SemaphoreLockCount = 1024;

 private:
  template <typename TFile>
  static bool FindIn(const std::vector<std::unique_ptr<TFile>>& Table, const std::string& Key,
                     bool InMemory, int& Index);
  template <typename TFile>
  std::int32_t CreateIn(std::vector<std::unique_ptr<TFile>>& Table, const std::string& Key,
                        bool InMemory, const TFileOptions& Options, TBaseFile*& File);
  template <typename TFile>
  std::int32_t CloseIn(std::vector<std::unique_ptr<TFile>>& Table, TBaseFile* File,
                       bool InMemory, std::int32_t Handle);

  bool Active_ = false;
  std::recursive_mutex EngineLock_;
  std::vector<std::unique_ptr<TDataLocale>> Locales_;
  std::vector<std::unique_ptr<TPhysicalFile>> PhysicalFiles_;
  std::recursive_mutex PhysicalFilesLock_;
  std::vector<std::unique_ptr<TMemoryFile>> MemoryFiles_;
  std::recursive_mutex MemoryFilesLock_;
  std::string EngineSignature_;
  TMD5Digest SignatureDigest_{};
  std::vector<TCustomFunctionDescription> CustomFunctions_;
  TEngineHooks Hooks_;
  TSessionFactory SessionFactory_;
  std::vector<std::unique_ptr<TDataSession>> Sessions_;
  std::mutex SessionsLock_;
};

// The process's engine object, as registered by its owner (the engine
// component above the core), or nullptr when none is registered.  The
// engine's own code never reads it: it is the default the components start
// from.
TDataEngine* GetDataEngine();
// Registers Engine as the process's engine object (nullptr clears it).
void SetDataEngine(TDataEngine* Engine);

}  // namespace orvane
