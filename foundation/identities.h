// The identities of the installation: TVlIdentity (a name and a data
// folder) in TVlIdentityList, kept in "profiles.ini" with the default
// identity and the automatic-login switch.
//
// profiles.ini (ini_document.h; names match case-insensitively there):
//   [General]     AutoLogin=1|0 (missing: true), Default=<identity name>
//   [Identities]  <identity name>=<data folder>, one line per identity in list
//                 order; the folder is relative to ProgramFolder when
//                 RelativePaths is set (".." steps where needed), else as it is
//   [SharedMode]  <identity name>=1 for each identity opened in shared mode
//
// Names: because the file cannot tell "Jan" from "jan", identity names must
// differ in more than letter case, must not be empty, contain "=" or control
// characters, start with '[', ';' or '#', or start or end with a blank.
// CheckIdentityName raises EVelmoError with the message for the user; SaveToFile
// checks every name (and every folder) before writing anything, so a save never
// drops an identity.  IndexOf stays exact (case-sensitive).
//
// Loading: a stored folder that is not an existing folder, is relative and has
// no drive letter or network share part is taken relative to ProgramFolder;
// "\" in stored folders is read as "/".  The list is not cleared first.
#pragma once

#include <memory>
#include <vector>

#include <QString>

namespace vl {

class TVlRegistry;

// Where the identity list lies: "profiles.ini" in the program's folder for a
// portable installation, else in GetAppDataDir() + "/Velmo Radevadiv/" (the
// caller creates that folder; SaveToFile does too).
QString ProfilesFileName(bool portable, const QString& programFolder);

class TVlIdentity {
 public:
  TVlIdentity() = default;
  virtual ~TVlIdentity() = default;

  QString Name;
  QString Path;
  bool SharedMode = false;

  // Copies Name, Path and SharedMode.
  virtual void CopyFrom(const TVlIdentity& source);
};

class TVlIdentityList {
 public:
  TVlIdentityList();

  bool AutoLogin = true;
  QString FileName;
  QString DefaultIdentity;
  bool RelativePaths = false;
  // The key of the previous version's list in the registry store.
  QString RegistryKey;
  // The folder that relative data folders are resolved against (the
  // program's folder unless set), with a trailing "/".
  QString ProgramFolder;

  TVlIdentity* GetItem(int index) const;
  int GetCount() const;
  TVlIdentity* Add();
  // Clears DefaultIdentity when the removed identity was the default.
  void Delete(int index);
  void Clear();
  // Exact (case-sensitive) match, or -1.
  int IndexOf(const QString& name) const;
  // First identity whose name equals name but for letter case, or -1.
  int IndexOfIgnoringCase(const QString& name) const;
  // "Tożsamość" + the first number from 1 that no identity uses (in any case).
  QString NewIdentityName() const;

  // Raises EVelmoError when name cannot be given to the identity at
  // exceptIndex (-1 for a new identity): empty, not storable, or equal but for
  // letter case to the name of another identity.
  void CheckIdentityName(const QString& name, int exceptIndex = -1) const;

  // False (the list as it was) when the file exists but cannot be read.
  bool LoadFromFile(const QString& fileName);
  // Raises EVelmoError, writing nothing, when a name or folder cannot be
  // stored, and when the file cannot be written.
  void SaveToFile(const QString& fileName) const;
  // The one-time import of the previous version's identities from the
  // registry store (RegistryKey); a name already taken (in any letter case)
  // is skipped.  Nothing happens when the key is missing.
  void ImportFromRegistry();
  void ImportFromRegistry(const TVlRegistry& registry);

 private:
  QString StoredPath(const QString& path) const;
  QString LoadedPath(const QString& stored) const;

  std::vector<std::unique_ptr<TVlIdentity>> items_;
};

}  // namespace vl
