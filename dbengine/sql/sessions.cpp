/*
 * Keeps the state of one engine session: its passwords, its private folder and its use-counted
 * folder objects. Password objects move between an active and a removed list, and look-ups search
 * only the active one. Folder objects are shared by callers that ask for the same folder, so each
 * successful open needs one matching close. The folder for query results goes through the same
 * open and close calls, with one extra use held by the session itself. Teardown runs folders
 * first, then passwords, then the trigger wrapper.
 */
#include "dbengine/core/quietly.h"
#include "dbengine/sql/sessions.h"

#include <algorithm>
#include <utility>

#include "dbengine/core/data_engine.h"
#include "dbengine/core/locale_compare.h"
#include "dbengine/core/name_routines.h"
#include "dbengine/core/os_system.h"
#include "dbengine/core/short_string.h"
#include "dbengine/sql/database_folders.h"
#include "dbengine/tables/open_table.h"

namespace orvane {
namespace {

// Strips every byte up to 32 at both ends, so tabs and line breaks go as well as blanks. The
// unsigned cast keeps bytes above 127 from counting as negative and being stripped.
std::string Trimmed(std::string_view Text) {
  std::size_t first = 0;
  std::size_t last = Text.size();
  while (first < last && static_cast<unsigned char>(Text[first]) <= 32) ++first;
  while (last > first && static_cast<unsigned char>(Text[last - 1]) <= 32) --last;
  return std::string(Text.substr(first, last - first));
}

bool IsMemoryName(std::string_view DatabaseName) {
  return AnsiCompareTextShort(DatabaseName, "Memory") == 0;
}

}  // namespace

TEngineSession::TEngineSession(TDataEngine* Engine) : TTableSession(Engine) {}

TEngineSession::~TEngineSession() {
  // Folders first: their tables may still write with a password's context.
  Quietly([&] { CloseAllDirectories(); });
  // This only moves the active passwords to Removed_; the loop after it is what destroys them.
  RemoveAllPasswords();
  while (!Removed_.empty()) Removed_.pop_back();
  TriggerWrapper.reset();
}

void TEngineSession::SetSessionName(std::string_view Name) { SessionName_ = ToShortString(Name); }

// ---- passwords --------------------------------------------------------------------------------

TDataPassword* TEngineSession::FindPassword(std::string_view Text) const {
  for (const auto& password : Passwords_) {
    if (password->MatchesText(Text)) return password.get();
  }
  return nullptr;
}

std::vector<const TDataPassword*> TEngineSession::ActivePasswords() const {
  std::vector<const TDataPassword*> list;
  list.reserve(Passwords_.size());
  for (const auto& password : Passwords_) list.push_back(password.get());
  return list;
}

TDataPassword* TEngineSession::FindPasswordByDigest(const TPasswordCheck& Stored) const {
  for (const auto& password : Passwords_) {
    if (password->MatchesDigest(Stored)) return password.get();
  }
  return nullptr;
}

void TEngineSession::AddPassword(std::string_view Text) {
  if (Text.empty() || HasPassword(Text)) return;
  const auto removed = std::find_if(Removed_.begin(), Removed_.end(),
                                    [&](const auto& Entry) { return Entry->MatchesText(Text); });
  if (removed != Removed_.end()) {
    // Ownership is taken out before the erase, which would otherwise leave nothing to put back in
    // the active list.
    std::unique_ptr<TDataPassword> password = std::move(*removed);
    Removed_.erase(removed);
    Passwords_.push_back(std::move(password));
    return;
  }
  auto password = std::make_unique<TDataPassword>(Engine());
  // The text is set before the object joins the list, so an exception here leaves the list as it
  // was.
  password->SetText(Text);
  Passwords_.push_back(std::move(password));
}

void TEngineSession::RemovePassword(std::string_view Text) {
  const auto it = std::find_if(Passwords_.begin(), Passwords_.end(),
                               [&](const auto& Entry) { return Entry->MatchesText(Text); });
  if (it == Passwords_.end()) return;
  // The object is kept rather than freed, so pointers handed out by FindPassword stay valid.
  Removed_.push_back(std::move(*it));
  Passwords_.erase(it);
}

void TEngineSession::RemoveAllPasswords() {
  while (!Passwords_.empty()) {
    Removed_.push_back(std::move(Passwords_.back()));
    Passwords_.pop_back();
  }
}

bool TEngineSession::RequestPassword() { return PasswordHook_ ? PasswordHook_() : false; }

void TEngineSession::SetInTrigger(bool Flag) {
  // Without this check a second true would overwrite the saved hook, and a second false would
  // install the emptied one.
  if (Flag == InTrigger()) return;
  TDataSession::SetInTrigger(Flag);
  if (Flag) {
    SavedPasswordHook_ = PasswordHook_;
  } else {
    PasswordHook_ = std::move(SavedPasswordHook_);
    SavedPasswordHook_ = nullptr;
  }
}

// ---- settings ---------------------------------------------------------------------------------

std::string TEngineSession::GetPrivateDir() const {
  if (!PrivateFolder.empty()) return PrivateFolder;
  return IncludeTrailingDelimiter(OSCurrentDirectory());
}

void TEngineSession::SetPrivateDir(std::string_view Text) {
  // An empty text stays empty, so GetPrivateDir looks up the current directory on each call.
  const std::string folder = Text.empty() ? std::string() : IncludeTrailingDelimiter(Text);
  if (folder != PrivateFolder) PrivateFolder = ToShortString(folder);
}

std::uint16_t TEngineSession::GetProgressStep() const {
  // 20 steps give 5 percent and 30 give 3, as the division drops the remainder; above 100 steps
  // the result is 0.
  return ProgressSteps_ == 0 ? 100 : static_cast<std::uint16_t>(100 / ProgressSteps_);
}

// ---- folders ----------------------------------------------------------------------------------

TDataDirectory* TEngineSession::OpenDirectory(std::string_view DatabaseName,
                                              std::string_view Directory, bool KeepTablesOpen,
                                              bool MatchByName) {
  std::string folder;
  if (!IsMemoryName(DatabaseName)) {
    folder = IncludeTrailingDelimiter(Trimmed(Directory).empty() ? OSCurrentDirectory() : Directory);
  } else {
    folder = IncludeTrailingDelimiter(Directory);
  }
  const std::string wantedFolder = Trimmed(folder);
  const std::string wantedName = Trimmed(DatabaseName);
  for (const auto& entry : Directories_) {
    if (Trimmed(entry->Folder()) != wantedFolder) continue;
    // Without MatchByName the folder alone decides, so a caller may get an object opened under
    // another name. A reused object also keeps its own KeepTablesOpen setting.
    if (MatchByName && AnsiCompareTextShort(Trimmed(entry->Name()), wantedName) != 0) continue;
    entry->AddRef();
    return entry.get();
  }
  auto directory = std::make_unique<TDataDirectory>(this, DatabaseName, folder);
  directory->AddRef();
  directory->KeepTablesOpen = KeepTablesOpen;
  Directories_.push_back(std::move(directory));
  return Directories_.back().get();
}

void TEngineSession::CloseDirectory(TDataDirectory* Directory) {
  const auto it = std::find_if(Directories_.begin(), Directories_.end(),
                               [&](const auto& Entry) { return Entry.get() == Directory; });
  if (it == Directories_.end() || (*it)->RefCount() == 0) return;
  (*it)->Release();
  if ((*it)->RefCount() > 0) return;
  // The object leaves the list before it is destroyed at the end of the function, so its
  // destructor runs with the list already consistent.
  std::unique_ptr<TDataDirectory> freed = std::move(*it);
  Directories_.erase(it);
  if (freed.get() == KeptResultDirectory_) KeptResultDirectory_ = nullptr;
}

TDataDirectory* TEngineSession::OpenResultDirectory(std::string_view Folder) {
  TDataDirectory* directory = OpenDirectory(Folder, Folder, false, false);
  // The first call leaves two uses, the caller's and the session's. After the caller closes, one
  // remains, and the next call for that folder raises it to two again.
  if (directory != KeptResultDirectory_) {
    directory->AddRef();
    TDataDirectory* former = std::exchange(KeptResultDirectory_, directory);
    if (former != nullptr) CloseDirectory(former);
  }
  return directory;
}

void TEngineSession::ReleaseResultDirectory() {
  if (TDataDirectory* kept = std::exchange(KeptResultDirectory_, nullptr)) CloseDirectory(kept);
}

// Frees folders oldest first whatever their use counts, so pointers from OpenDirectory must not be
// used afterwards.
void TEngineSession::CloseAllDirectories() {
  KeptResultDirectory_ = nullptr;
  while (!Directories_.empty()) {
    std::unique_ptr<TDataDirectory> freed = std::move(Directories_.front());
    Directories_.erase(Directories_.begin());
  }
}

void InstallSessionFactory(TDataEngine& Engine) {
  Engine.SetSessionFactory(
      [](TDataEngine& Owner) -> std::unique_ptr<TDataSession> {
        return std::make_unique<TEngineSession>(&Owner);
      });
}

}  // namespace orvane
