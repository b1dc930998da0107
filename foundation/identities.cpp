/*
 * Keeps the identities in memory and moves them to and from an INI file, with a one-way import
 * from the registry store. The list owns its entries; Add and GetItem lend pointers that die with
 * the entry. Loading passes each folder through LoadedPath and saving through StoredPath, so
 * ProgramFolder must be set before either, and RelativePaths before saving. DefaultIdentity and
 * the SharedMode section refer to an identity by name, not by index. Loading and importing both
 * append to what the list already holds.
 */
#include "foundation/identities.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include "foundation/ini_document.h"
#include "foundation/known_folders.h"
#include "foundation/message_format.h"
#include "foundation/message_table.h"
#include "foundation/registry_store.h"
#include "foundation/vl_types.h"

namespace vl {
namespace {

const QString kGeneral = QStringLiteral("General");
const QString kIdentities = QStringLiteral("Identities");
const QString kSharedMode = QStringLiteral("SharedMode");

// Shown when a name holds characters that profiles.ini cannot keep.
const QString kBadIdentityName = QStringLiteral(
    "Niepoprawna nazwa tożsamości.\n\rNazwa nie może zawierać znaku = ani znaków sterujących, "
    "zaczynać się od znaków [ ; # ani zaczynać się lub kończyć spacją.");

// Recognizes Windows drive and share paths by their text, because Qt on other systems does not
// count "D:/Mail" as absolute. Without this test LoadedPath would join such a path to
// ProgramFolder.
bool HasDrivePart(const QString& path) {
  static const QRegularExpression drive(QStringLiteral("^[A-Za-z]:"));
  return drive.match(path).hasMatch() || path.startsWith(QStringLiteral("\\\\")) ||
         path.startsWith(QStringLiteral("//"));
}

}  // namespace

QString ProfilesFileName(bool portable, const QString& programFolder) {
  if (!portable) return GetAppDataDir() + QStringLiteral("/Velmo Radevadiv/profiles.ini");
  QString folder = programFolder;
  if (!folder.endsWith(u'/')) folder += u'/';
  return folder + QStringLiteral("profiles.ini");
}

void TVlIdentity::CopyFrom(const TVlIdentity& source) {
  Name = source.Name;
  Path = source.Path;
  SharedMode = source.SharedMode;
}

TVlIdentityList::TVlIdentityList() : ProgramFolder(GetProgramFolder()) {}

// An index out of range gives null, which the caller must check for.
TVlIdentity* TVlIdentityList::GetItem(int index) const {
  if (index < 0 || index >= GetCount()) return nullptr;
  return items_[static_cast<size_t>(index)].get();
}

int TVlIdentityList::GetCount() const { return static_cast<int>(items_.size()); }

// Each entry is allocated on its own, so the returned pointer stays valid while the vector grows.
// The new entry has an empty name, which SaveToFile refuses until the caller fills it in.
TVlIdentity* TVlIdentityList::Add() {
  items_.push_back(std::make_unique<TVlIdentity>());
  return items_.back().get();
}

void TVlIdentityList::Delete(int index) {
  if (index < 0 || index >= GetCount()) return;
  // The comparison has to come before erase, which destroys the entry and its name.
  if (items_[static_cast<size_t>(index)]->Name == DefaultIdentity) DefaultIdentity.clear();
  items_.erase(items_.begin() + index);
}

void TVlIdentityList::Clear() { items_.clear(); }

int TVlIdentityList::IndexOf(const QString& name) const {
  for (int i = 0; i < GetCount(); ++i)
    if (items_[static_cast<size_t>(i)]->Name == name) return i;
  return -1;
}

int TVlIdentityList::IndexOfIgnoringCase(const QString& name) const {
  for (int i = 0; i < GetCount(); ++i)
    if (items_[static_cast<size_t>(i)]->Name.compare(name, Qt::CaseInsensitive) == 0) return i;
  return -1;
}

QString TVlIdentityList::NewIdentityName() const {
  // The loop needs no upper bound: a finite list leaves a number free after at most GetCount() + 1
  // tries. Gaps are reused, so with 1 and 3 taken the result ends in 2.
  for (int n = 1;; ++n) {
    const QString name = MessageText(64233) + QString::number(n);
    if (IndexOfIgnoringCase(name) < 0) return name;
  }
}

void TVlIdentityList::CheckIdentityName(const QString& name, int exceptIndex) const {
  if (name.trimmed().isEmpty()) throw EVelmoError(MessageText(64232));
  if (!TVlIniDocument::IsWritableKey(name)) throw EVelmoError(kBadIdentityName);
  for (int i = 0; i < GetCount(); ++i) {
    // Skipping the identity's own entry lets it keep its name or change only the letter case.
    if (i == exceptIndex) continue;
    const QString& other = items_[static_cast<size_t>(i)]->Name;
    if (other.compare(name, Qt::CaseInsensitive) == 0) throw EVelmoError(FormatMessage(64235, {other}));
  }
}

QString TVlIdentityList::LoadedPath(const QString& stored) const {
  const QString path = QString(stored).replace(u'\\', u'/');
  const QFileInfo info(path);
  // An existing folder wins before any joining, and a relative one is looked up here against the
  // process's current directory. Otherwise "data\jan" with ProgramFolder "/opt/vl" becomes
  // "/opt/vl/data/jan".
  if (info.isDir()) return info.absoluteFilePath();
  // Empty text is returned as it is; joined, it would turn into ProgramFolder itself.
  if (info.isAbsolute() || HasDrivePart(stored) || path.isEmpty()) return path;
  QString base = ProgramFolder;
  if (!base.endsWith(u'/')) base += u'/';
  return base + path;
}

QString TVlIdentityList::StoredPath(const QString& path) const {
  const QString unixPath = QString(path).replace(u'\\', u'/');
  if (!RelativePaths || HasDrivePart(path) || !QFileInfo(unixPath).isAbsolute()) return path;
  // With ProgramFolder "/opt/vl/", the folder "/opt/data/jan" is stored as "../data/jan".
  return QDir(ProgramFolder).relativeFilePath(unixPath);
}

bool TVlIdentityList::LoadFromFile(const QString& fileName) {
  TVlIniDocument ini;
  // Returning here, before any member is assigned, is what leaves the list and its settings as
  // they were.
  if (!ini.Load(fileName)) return false;
  // Only "0" switches the login off; a missing key or any other text counts as on.
  AutoLogin = ini.ReadString(kGeneral, QStringLiteral("AutoLogin"), QStringLiteral("1")).trimmed() != u"0";
  DefaultIdentity = ini.ReadString(kGeneral, QStringLiteral("Default"));
  for (const auto& [name, stored] : ini.Entries(kIdentities)) {
    TVlIdentity* identity = Add();
    identity->Name = name;
    identity->Path = LoadedPath(stored);
    identity->SharedMode = false;
  }
  // A second pass, because a flag can be set only once its identity is in the list. Names without
  // an identity are skipped.
  for (const auto& [name, value] : ini.Entries(kSharedMode)) {
    const int index = IndexOf(name);
    if (index >= 0 && value.trimmed() == u"1") items_[static_cast<size_t>(index)]->SharedMode = true;
  }
  return true;
}

void TVlIdentityList::SaveToFile(const QString& fileName) const {
  // Both sections are collected and checked in full before the file is touched, so an exception
  // from the loop leaves the file alone.
  QList<QPair<QString, QString>> identities;
  QList<QPair<QString, QString>> shared;
  for (int i = 0; i < GetCount(); ++i) {
    const TVlIdentity& identity = *items_[static_cast<size_t>(i)];
    CheckIdentityName(identity.Name, i);
    const QString stored = StoredPath(identity.Path);
    if (!TVlIniDocument::IsWritableValue(stored)) throw EVelmoError(MessageText(64206));
    identities.append({identity.Name, stored});
    if (identity.SharedMode) shared.append({identity.Name, QStringLiteral("1")});
  }
  if (!TVlIniDocument::IsWritableValue(DefaultIdentity)) throw EVelmoError(kBadIdentityName);

  TVlIniDocument ini;
  // The present file is loaded first so that replacing these sections and keys keeps the rest of
  // its content.
  if (!ini.Load(fileName)) throw EVelmoError(FormatMessage(64283, {fileName}));
  ini.WriteString(kGeneral, QStringLiteral("AutoLogin"), AutoLogin ? QStringLiteral("1") : QStringLiteral("0"));
  ini.WriteString(kGeneral, QStringLiteral("Default"), DefaultIdentity);
  ini.ReplaceSection(kIdentities, identities);
  if (shared.isEmpty()) {
    // Without the erase, flags from an earlier save would stay in the file and come back on the
    // next load.
    ini.EraseSection(kSharedMode);
  } else {
    ini.ReplaceSection(kSharedMode, shared);
  }
  if (!ini.Save(fileName)) throw EVelmoError(MessageText(64230) + QStringLiteral("\n\r") + fileName);
}

void TVlIdentityList::ImportFromRegistry() { ImportFromRegistry(TVlRegistry()); }

void TVlIdentityList::ImportFromRegistry(const TVlRegistry& registry) {
  if (!registry.KeyExists(RegistryKey)) return;
  AutoLogin = true;
  DefaultIdentity.clear();
  // Each name is checked against the list as it grows, so of two registry names that differ only
  // in case the first is taken.
  for (const QString& name : registry.ValueNames(RegistryKey)) {
    // "@Default" is the key's unnamed value, not an identity.
    if (name.isEmpty() || name == u"@Default" || IndexOfIgnoringCase(name) >= 0) continue;
    TVlIdentity* identity = Add();
    identity->Name = name;
    // Doubled backslashes are collapsed, so "C:\\Mail\\Jan" in the store becomes "C:\Mail\Jan".
    identity->Path = registry.ReadString(RegistryKey, name).replace(QStringLiteral("\\\\"), QStringLiteral("\\"));
  }
}

}  // namespace vl
