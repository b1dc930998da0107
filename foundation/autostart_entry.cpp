/*
 * Keeps one small desktop entry file, whose path is fixed at construction, and goes to the disk
 * afresh on every call, so no on/off state is cached. Write passes the program path through
 * ExecValue and gives up before touching the disk when that answers nothing. Read looks at just
 * three keys and does not compare the stored program with the running one.
 */
#include "foundation/autostart_entry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace vl {
namespace {

// Read refuses a larger file outright instead of judging it by its first part.
constexpr qint64 kMaxEntrySize = 64 * 1024;

}  // namespace

TVlAutostartEntry::TVlAutostartEntry() : fileName_(DefaultFileName()) {}

TVlAutostartEntry::TVlAutostartEntry(QString fileName) : fileName_(std::move(fileName)) {}

QString TVlAutostartEntry::DefaultFileName() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
         QStringLiteral("/autostart/velmo-radevadiv.desktop");
}

QString TVlAutostartEntry::ExecValue(const QString& programPath) {
  if (programPath.isEmpty() || programPath.contains(u'\n') || programPath.contains(u'\r')) return {};
  QString quoted;
  for (const QChar ch : programPath) {
    if (ch == u'"' || ch == u'`' || ch == u'$' || ch == u'\\') quoted += u'\\';
    if (ch == u'%') quoted += u'%';
    quoted += ch;
  }
  const QString value = u'"' + quoted + QStringLiteral("\" /tray");
  // This second escaping runs over the finished value, after the quoting. The path /opt/a$b is
  // first quoted as /opt/a\$b and then stored as /opt/a\\$b; a backslash in the path ends up as
  // four.
  return QString(value).replace(QStringLiteral("\\"), QStringLiteral("\\\\"));
}

bool TVlAutostartEntry::Read(bool& enabled) const {
  // Set first, so that a missing file and every failure leave the caller with "off".
  enabled = false;
  QFile file(fileName_);
  if (!file.exists()) return true;
  if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxEntrySize) return false;
  const QString text = QString::fromUtf8(file.read(kMaxEntrySize));
  bool inEntry = false;
  bool hasExec = false;
  bool off = false;
  for (QStringView line : QStringView(text).split(u'\n')) {
    line = line.trimmed();
    if (line.isEmpty() || line.front() == u'#') continue;
    if (line.front() == u'[') {
      // Keys count only inside this group; any other header, such as one for a desktop action,
      // switches them off again.
      inEntry = line == u"[Desktop Entry]";
      continue;
    }
    if (!inEntry) continue;
    const qsizetype equals = line.indexOf(u'=');
    if (equals < 0) continue;
    const QStringView key = line.left(equals).trimmed();
    const QStringView value = line.mid(equals + 1).trimmed();
    // The last Exec line decides, while a single Hidden or X-GNOME-Autostart-enabled line that
    // turns the entry off cannot be undone by a later one.
    if (key == u"Exec") hasExec = !value.isEmpty();
    if (key == u"Hidden" && value == u"true") off = true;
    if (key == u"X-GNOME-Autostart-enabled" && value == u"false") off = true;
  }
  enabled = hasExec && !off;
  return true;
}

bool TVlAutostartEntry::Write(const QString& programPath) {
  const QString exec = ExecValue(programPath);
  if (exec.isEmpty()) return false;
  if (!QDir().mkpath(QFileInfo(fileName_).absolutePath())) return false;
  QSaveFile file(fileName_);
  if (!file.open(QIODevice::WriteOnly)) return false;
  const QString text = QStringLiteral(
                           "[Desktop Entry]\n"
                           "Type=Application\n"
                           "Name=Velmo Radevadiv\n"
                           "Exec=") +
                       exec + QStringLiteral("\nX-GNOME-Autostart-enabled=true\n");
  file.write(text.toUtf8());
  // QSaveFile writes to a temporary file and renames it here. An earlier write error makes commit
  // fail and keeps the old file, which is why the result of write is not looked at.
  return file.commit();
}

bool TVlAutostartEntry::Remove() {
  QFile file(fileName_);
  if (!file.exists()) return true;
  return file.remove();
}

}  // namespace vl
