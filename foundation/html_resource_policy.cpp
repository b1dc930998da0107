/*
 * Decides whether an address met in an HTML view may be loaded, and unpacks data: addresses.
 * Allowed folders and files are stored in canonical form, and AllowedLocalPath brings each
 * candidate to the same form, so plain string comparison settles the matter. Classify sorts by
 * scheme and passes file: addresses through FileURLToPath to that check.
 */
#include "foundation/html_resource_policy.h"

#include <QFileInfo>

#include "foundation/html_routines.h"

namespace vl {

namespace {

// The folder with every link resolved and a trailing "/"; empty when it is
// no existing folder.
QString ResolvedFolder(const QString& folder) {
  QString resolved = folder.isEmpty() ? QString() : QFileInfo(folder).canonicalFilePath();
  if (resolved.isEmpty() || !QFileInfo(resolved).isDir()) return QString();
  // The slash makes the later prefix test stop at a folder boundary: "/home/a/" does not match
  // "/home/ab/x.png".
  if (!resolved.endsWith(QLatin1Char('/'))) resolved += QLatin1Char('/');
  return resolved;
}

}  // namespace

void THtmlResourcePolicy::AddAllowedFolder(const QString& folder) {
  const QString resolved = ResolvedFolder(folder);
  if (!resolved.isEmpty() && !folders_.contains(resolved)) folders_.append(resolved);
}

// A folder that does not exist resolves to empty text, so it also withdraws the previous
// document's folder.
void THtmlResourcePolicy::SetDocumentFolder(const QString& folder) { documentFolder_ = ResolvedFolder(folder); }

void THtmlResourcePolicy::AddAllowedFile(const QString& fileName) {
  // The canonical path of a missing file is empty, so a file must exist when it is added.
  const QString resolved = QFileInfo(fileName).canonicalFilePath();
  if (!resolved.isEmpty() && !files_.contains(resolved)) files_.append(resolved);
}

void THtmlResourcePolicy::ClearAllowed() {
  folders_.clear();
  files_.clear();
  documentFolder_.clear();
}

QString THtmlResourcePolicy::AllowedLocalPath(const QString& fileName) const {
  const QFileInfo info(fileName);
  const QString resolved = info.canonicalFilePath();
  if (resolved.isEmpty() || !QFileInfo(resolved).isFile()) return QString();
  if (files_.contains(resolved)) return resolved;
  if (!documentFolder_.isEmpty() && resolved.startsWith(documentFolder_)) return resolved;
  for (const QString& folder : folders_) {
    if (resolved.startsWith(folder)) return resolved;
  }
  return QString();
}

THtmlResourceKind THtmlResourcePolicy::Classify(const QUrl& url, QString& localPath) const {
  localPath.clear();
  const QString scheme = url.scheme().toLower();
  if (scheme.isEmpty()) return THtmlResourceKind::Refused;
  if (scheme == u"file") {
    // The URL is passed still encoded because FileURLToPath decodes the %XX sequences; decoding
    // twice would turn "%2523" into "#" instead of "%23".
    localPath = AllowedLocalPath(FileURLToPath(QString::fromLatin1(url.toEncoded())));
    return localPath.isEmpty() ? THtmlResourceKind::Refused : THtmlResourceKind::LocalFile;
  }
  if (scheme == u"http" || scheme == u"https") {
    return AllowRemote && !url.host().isEmpty() ? THtmlResourceKind::Remote : THtmlResourceKind::Refused;
  }
  if (scheme == u"data") return THtmlResourceKind::Data;
  return THtmlResourceKind::Owner;
}

bool DecodeDataURL(const QUrl& url, QByteArray& content) {
  content.clear();
  const QByteArray text = url.toEncoded(QUrl::RemoveScheme);
  const qsizetype comma = text.indexOf(',');
  if (url.scheme().compare(QStringLiteral("data"), Qt::CaseInsensitive) != 0 || comma < 0) return false;
  const QByteArray header = text.left(comma);
  // Percent-decoding comes before Base64, since characters such as "=" may arrive as "%3D", which
  // the strict decoder would reject.
  const QByteArray data = QByteArray::fromPercentEncoding(text.mid(comma + 1));
  if (!header.toLower().endsWith(";base64")) {
    content = data;
    return true;
  }
  const QByteArray::FromBase64Result decoded = QByteArray::fromBase64Encoding(data, QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded) return false;
  content = decoded.decoded;
  return true;
}

}  // namespace vl
