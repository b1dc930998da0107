// THtmlResourcePolicy: where the HTML views may take the pictures, style
// sheets and linked documents of what they show from.
//
// - file: addresses only when the file, with every link resolved, lies inside
//   one of the allowed folders (folders the owner adds, and the folder of the
//   document shown now when it was loaded from a file) or is one of the
//   allowed files;
// - http and https only when AllowRemote is set (off by default; mail views
//   follow the user's setting for pictures from the internet);
// - data: addresses always (they carry their content and reach nothing);
// - every other scheme (cid:, mailto:, ...) is the owner's to answer;
// - relative addresses that no base address resolved reach nothing.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>

namespace vl {

enum class THtmlResourceKind { Refused, LocalFile, Remote, Data, Owner };

class THtmlResourcePolicy {
 public:
  bool AllowRemote = false;

  // Allows the folder and everything below it (folders that do not exist are
  // ignored).
  void AddAllowedFolder(const QString& folder);
  void AddAllowedFile(const QString& fileName);
  // Forgets every allowed folder and file, the document's folder included.
  void ClearAllowed();
  const QStringList& AllowedFolders() const { return folders_; }

  // The folder of the document shown now, allowed like the owner's folders
  // until it is set again: a view sets it for every document it shows, empty
  // for one that was not loaded from a file.
  void SetDocumentFolder(const QString& folder);

  // What url is; localPath receives the resolved path of an allowed file.
  THtmlResourceKind Classify(const QUrl& url, QString& localPath) const;

  // The resolved path of fileName when it is an allowed file, else empty.
  QString AllowedLocalPath(const QString& fileName) const;

 private:
  QStringList folders_;     // resolved, with a trailing "/"
  QStringList files_;       // resolved
  QString documentFolder_;  // resolved, with a trailing "/"; empty: none
};

// The content of a data: address ("data:[type][;base64],content"); false when
// it is malformed.
bool DecodeDataURL(const QUrl& url, QByteArray& content);

}  // namespace vl
