// The application storage of an identity: a tree of named values kept in an
// XML file ("velmo_db.xml"), read and written by path.
//
// File format (UTF-8, XML 1.0):
//   <?xml version="1.0" encoding="UTF-8"?>
//   <Configuration>
//     <Settings>
//       <AutomaticCompact>FALSE</AutomaticCompact>     Boolean: TRUE / FALSE
//       <BackupAfter>7</BackupAfter>                   integer: decimal
//       <BackupTime>0.70833333333333337</BackupTime>   float: decimal point
//       <BackupType>btNone</BackupType>                enumeration: value name
//       <BackupDays>[bdFriday]</BackupDays>            set: "[" names "," "]"
//       <InfoCenters>                                  list of texts:
//         <Count>2</Count>                               number of items
//         <Item0>...</Item0><Item1>...</Item1>           items from 0
//       </InfoCenters>
//     </Settings>
//     <Sections>...</Sections>
//   </Configuration>
// A path such as "Settings\" + name is a chain of elements under the root
// "Configuration"; "\" and "/" separate the components.  In every component
// white space and characters that an XML name cannot hold become "_" (a first
// character that cannot begin a name too).  Texts are escaped as XML needs,
// carriage returns as "&#13;" so that they read back unchanged; characters
// that XML 1.0 cannot carry at all (controls other than tab, line feed and
// carriage return) are written as "?".
//
// Reading: Booleans accept TRUE, YES, Y and FALSE, NO, N in any letter case;
// a missing value, or one that cannot be converted (an unknown enumeration or
// set value name included), gives the caller's default.  A missing list
// leaves the caller's list as it is; a stored list replaces it.
//
// Files: the file is read when the file name is set (or on Reload) and
// written only by Flush, atomically (a new file renamed over the old one).  A
// file that is missing starts an empty tree; a file that cannot be read as
// this format (bad XML, another root, a document type declaration, nesting
// deeper than 64, larger than 16 MiB) also starts an empty tree, LoadError()
// tells why, and the next Flush first renames it to "<file>.unreadable" (or
// "<file>.unreadable<n>") so that nothing is lost.
//
// Not thread-safe: one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <QString>
#include <QStringList>

namespace vl {

class TVlXmlStorage {
 public:
  TVlXmlStorage();
  explicit TVlXmlStorage(const QString& fileName);
  ~TVlXmlStorage();
  TVlXmlStorage(const TVlXmlStorage&) = delete;
  TVlXmlStorage& operator=(const TVlXmlStorage&) = delete;

  // Sets the file and reads it.
  void SetFileName(const QString& fileName);
  const QString& FileName() const { return fileName_; }
  bool FileExists() const;
  // Reads the file again, dropping unsaved changes; false when it could not
  // be read (a missing file is not an error).
  bool Reload();
  const QString& LoadError() const { return loadError_; }
  // Writes the tree to the file; false (with FlushError) when that failed.
  bool Flush();
  const QString& FlushError() const { return flushError_; }

  // Current path, prepended to every name; "" is the root.
  const QString& Path() const { return path_; }
  void SetPath(const QString& path) { path_ = path; }

  // True when a value or a folder of that name is stored ("" names the
  // current path itself).
  bool ValueStored(const QString& name) const;
  // Deletes the value or the folder with everything under it.
  void DeleteValue(const QString& name);
  // Names of the values stored directly under the folder (not of folders
  // under it), in stored order; empty when there is no such folder.
  QStringList ValueNames(const QString& name = QString()) const;

  bool ReadBoolean(const QString& name, bool defaultValue) const;
  void WriteBoolean(const QString& name, bool value);
  std::int64_t ReadInteger(const QString& name, std::int64_t defaultValue) const;
  void WriteInteger(const QString& name, std::int64_t value);
  double ReadFloat(const QString& name, double defaultValue) const;
  void WriteFloat(const QString& name, double value);
  QString ReadString(const QString& name, const QString& defaultValue) const;
  void WriteString(const QString& name, const QString& value);
  // Ordinal of the stored value name among valueNames (a stored decimal
  // ordinal in range is accepted too).
  int ReadEnumeration(const QString& name, const QStringList& valueNames, int defaultValue) const;
  void WriteEnumeration(const QString& name, const QStringList& valueNames, int ordinal);
  // Bit i of the mask stands for valueNames[i].
  std::uint32_t ReadSet(const QString& name, const QStringList& valueNames, std::uint32_t defaultValue) const;
  void WriteSet(const QString& name, const QStringList& valueNames, std::uint32_t mask);
  void ReadStringList(const QString& name, QStringList& list) const;
  void WriteStringList(const QString& name, const QStringList& list);

  struct Node;

 private:
  const Node* Find(const QString& name) const;
  Node* Ensure(const QString& name);
  const QString* StoredText(const QString& name) const;

  QString fileName_;
  QString path_;
  QString loadError_;
  QString flushError_;
  bool keepUnreadable_ = false;
  std::unique_ptr<Node> root_;
};

// Switches a storage to a path and restores the previous path on leaving
// the scope (also when an exception passes).
class TVlStoragePathScope {
 public:
  TVlStoragePathScope(TVlXmlStorage& storage, const QString& path) : storage_(storage), saved_(storage.Path()) {
    storage_.SetPath(path);
  }
  ~TVlStoragePathScope() { storage_.SetPath(saved_); }
  TVlStoragePathScope(const TVlStoragePathScope&) = delete;
  TVlStoragePathScope& operator=(const TVlStoragePathScope&) = delete;

 private:
  TVlXmlStorage& storage_;
  QString saved_;
};

// An element name made safe: white space and invalid characters become "_".
QString SanitizeXmlName(const QString& name);

}  // namespace vl
