/*
 * Replaces an identity's files through a plan, a marker file and renames that can be repeated.
 * PlanRestoreSwap makes the name lists, RunRestoreSwap adds a folder for the replaced files and
 * records everything in the marker, and SettleRestoreSwap reads that marker back to run the same
 * MakeRenames and CleanUp. The marker has to be written before the first rename and removed after
 * the helper folders, since its presence tells a later call that work is left.
 */
#include "datalayer/restore_swap.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "datalayer/replacing_file.h"
#include "dbengine/core/os_files.h"

namespace vl {
namespace {

const QString kAttachments = QStringLiteral("Attachments");
const QString kJournal = QStringLiteral("orvane.jnl");

QString WithSlash(const QString& Folder) { return Folder.endsWith(u'/') ? Folder : Folder + u'/'; }

QString WithoutSlash(const QString& Folder) {
  QString folder = Folder;
  while (folder.size() > 1 && folder.endsWith(u'/')) folder.chop(1);
  return folder;
}

// Parent folder (with "/") and the hidden prefix of the helper folders.
QString Parent(const QString& IdentityFolder) { return QFileInfo(WithoutSlash(IdentityFolder)).absolutePath() + u'/'; }
// The trailing slash is removed first, as fileName would otherwise be empty: "/data/home1/" gives
// ".home1.".
QString HiddenPrefix(const QString& IdentityFolder) {
  return u'.' + QFileInfo(WithoutSlash(IdentityFolder)).fileName() + u'.';
}

// lstat looks at the entry itself, so a link counts as present even when its target is gone.
bool Exists(const QString& Path) {
  struct stat info {};
  return ::lstat(QFile::encodeName(Path).constData(), &info) == 0;
}

bool Rename(const QString& From, const QString& To) {
  return orvane::OSRenameFile(QFile::encodeName(From).toStdString(), QFile::encodeName(To).toStdString());
}

// Names from a marker are appended to folder paths, so "a/b" or ".." is refused to keep the result
// directly inside the folder.
bool IsPlainName(const QString& Name) {
  return !Name.isEmpty() && Name != QLatin1String(".") && Name != QLatin1String("..") && !Name.contains(u'/') &&
         !Name.contains(QChar(0));
}

// Removes a helper folder beside the identity (never follows a link).
void RemoveTree(const QString& Folder) {
  // The slash comes off because a path ending in "/" stands for the folder behind a link, not the
  // link.
  if (QFileInfo(WithoutSlash(Folder)).isSymLink()) {
    QFile::remove(WithoutSlash(Folder));
    return;
  }
  QDir(Folder).removeRecursively();
}

// Writes one key=name pair per line, such as "copy=.home1.copy-Ab12Cd" and "in=velmo_db". Folders
// are stored without their path; ReadMarker puts the parent folder back in front.
bool WriteMarker(const TRestoreSwap& Swap) {
  QByteArray text;
  text += "copy=" + QFile::encodeName(QFileInfo(WithoutSlash(Swap.CopyFolder)).fileName()) + '\n';
  text += "replaced=" + QFile::encodeName(QFileInfo(WithoutSlash(Swap.ReplacedFolder)).fileName()) + '\n';
  for (const QString& name : Swap.MoveIn) text += "in=" + QFile::encodeName(name) + '\n';
  for (const QString& name : Swap.MoveOut) text += "out=" + QFile::encodeName(name) + '\n';
  TReplacingFile marker;
  return marker.Begin(RestoreSwapMarker(Swap.IdentityFolder), 0600) &&
         marker.Write(text.constData(), static_cast<std::size_t>(text.size())) && marker.Commit();
}

// The swap a marker describes; false when the marker is not one of ours.
bool ReadMarker(const QString& IdentityFolder, TRestoreSwap& Swap) {
  QFile file(RestoreSwapMarker(IdentityFolder));
  if (!file.open(QIODevice::ReadOnly) || file.size() > 1024 * 1024) return false;
  const QString prefix = HiddenPrefix(IdentityFolder);
  // Swap is overwritten from here on, so its content means nothing to the caller when the answer
  // is false.
  Swap = TRestoreSwap();
  Swap.IdentityFolder = WithSlash(IdentityFolder);
  for (const QByteArray& line : file.readAll().split('\n')) {
    if (line.isEmpty()) continue;
    const qsizetype equals = line.indexOf('=');
    if (equals < 0) return false;
    const QByteArray key = line.left(equals);
    // The line is cut at its first "=", so a file name may itself contain that character.
    const QString name = QFile::decodeName(line.mid(equals + 1));
    if (!IsPlainName(name)) return false;
    if (key == "copy" || key == "replaced") {
      // CleanUp deletes both folders with all they hold, so only names with this identity's hidden
      // prefix are accepted.
      if (!name.startsWith(prefix)) return false;
      (key == "copy" ? Swap.CopyFolder : Swap.ReplacedFolder) = Parent(IdentityFolder) + name + u'/';
    } else if (key == "in") {
      Swap.MoveIn.append(name);
    } else if (key == "out") {
      Swap.MoveOut.append(name);
    } else {
      return false;
    }
  }
  return !Swap.CopyFolder.isEmpty() && !Swap.ReplacedFolder.isEmpty();
}

// Every rename not yet made; each step can be run again.
bool MakeRenames(const TRestoreSwap& Swap) {
  for (const QString& name : Swap.MoveIn) {
    const QString from = Swap.CopyFolder + name;
    // A name gone from the copy was moved in by an earlier run. Going on would push the restored
    // file out to the replaced folder. If a crash came between the two renames, the source still
    // exists and the target does not, so just the second rename is made.
    if (!Exists(from)) continue;
    const QString target = Swap.IdentityFolder + name;
    if (Exists(target) && !Rename(target, Swap.ReplacedFolder + name)) return false;
    if (!Rename(from, target)) return false;
  }
  for (const QString& name : Swap.MoveOut) {
    const QString target = Swap.IdentityFolder + name;
    if (Exists(target) && !Rename(target, Swap.ReplacedFolder + name)) return false;
  }
  SyncFolder(Swap.IdentityFolder);
  return true;
}

void CleanUp(const TRestoreSwap& Swap) {
  RemoveTree(Swap.CopyFolder);
  RemoveTree(Swap.ReplacedFolder);
  // The marker goes last: after a crash during the removals, the next settle finds no renames left
  // and repeats the cleaning.
  QFile::remove(RestoreSwapMarker(Swap.IdentityFolder));
  SyncFolder(Parent(Swap.IdentityFolder));
}

}  // namespace

QString RestoreSwapMarker(const QString& IdentityFolder) {
  return Parent(IdentityFolder) + HiddenPrefix(IdentityFolder) + QStringLiteral("restore-swap");
}

QString CreateRestoreCopyFolder(const QString& IdentityFolder) {
  // mkdtemp replaces the six X characters in place and creates the folder, so the buffer must be
  // writable and holds the final name afterwards.
  QByteArray pattern = QFile::encodeName(Parent(IdentityFolder) + HiddenPrefix(IdentityFolder) + "copy-XXXXXX");
  if (::mkdtemp(pattern.data()) == nullptr) return QString();
  return QFile::decodeName(pattern) + u'/';
}

QString FirstFileInUse(const QString& IdentityFolder) {
  const QString folder = WithSlash(IdentityFolder);
  QStringList files;
  for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoSymLinks)) {
    files.append(folder + name);
  }
  for (const QString& name : QDir(folder + kAttachments).entryList(QDir::Files | QDir::Hidden | QDir::NoSymLinks)) {
    files.append(folder + kAttachments + u'/' + name);
  }
  for (const QString& file : files) {
    orvane::TFileOptions options;
    options.Exclusive = true;
    options.ReadOnly = true;
    const orvane::TOSHandle handle = orvane::OSOpenFile(QFile::encodeName(file).toStdString(), options);
    if (handle != orvane::kInvalidOSHandle) {
      // The handle is closed at once, so the answer describes the moment of the call. An open that
      // fails for a reason other than a sharing violation does not count as in use.
      orvane::OSCloseFile(handle);
    } else if (orvane::OSLastError() == orvane::kOSSharingViolation) {
      return file;
    }
  }
  return QString();
}

TRestoreSwap PlanRestoreSwap(const QString& IdentityFolder, const QString& CopyFolder) {
  TRestoreSwap swap;
  swap.IdentityFolder = WithSlash(IdentityFolder);
  swap.CopyFolder = WithSlash(CopyFolder);
  const QDir copy(swap.CopyFolder);
  for (const QString& name : copy.entryList(QDir::Files | QDir::Hidden | QDir::NoSymLinks)) {
    // Skipping the copy's journal also keeps it out of MoveIn, so the loop below puts the
    // identity's journal into MoveOut. A copy with velmo_db and orvane.jnl gives MoveIn velmo_db
    // and MoveOut velmo_db.dat and orvane.jnl.
    if (name.compare(kJournal, Qt::CaseInsensitive) == 0) continue;
    swap.MoveIn.append(name);
  }
  if (!QDir(swap.CopyFolder + kAttachments).isEmpty(QDir::Files | QDir::Hidden)) swap.MoveIn.append(kAttachments);
  for (const QString& name : {QStringLiteral("velmo_db"), QStringLiteral("velmo_db.dat"), kJournal}) {
    if (!swap.MoveIn.contains(name)) swap.MoveOut.append(name);
  }
  // ReplacedFolder is still empty here; RunRestoreSwap creates that folder and fills the field in
  // its own copy of the plan.
  return swap;
}

bool RunRestoreSwap(const TRestoreSwap& Swap) {
  TRestoreSwap swap = Swap;
  QByteArray pattern =
      QFile::encodeName(Parent(Swap.IdentityFolder) + HiddenPrefix(Swap.IdentityFolder) + "replaced-XXXXXX");
  if (::mkdtemp(pattern.data()) == nullptr) return false;
  swap.ReplacedFolder = QFile::decodeName(pattern) + u'/';
  if (!WriteMarker(swap)) {
    // Nothing has moved yet, so removing the new folder is enough; the restored copy stays for the
    // caller.
    RemoveTree(swap.ReplacedFolder);
    return false;
  }
  if (!MakeRenames(swap)) return false;
  CleanUp(swap);
  return true;
}

// Must not run while a restored copy is being prepared: with no marker yet, the folder from
// CreateRestoreCopyFolder matches the "copy-" pattern below and would be removed.
bool SettleRestoreSwap(const QString& IdentityFolder) {
  TRestoreSwap swap;
  const QString marker = RestoreSwapMarker(IdentityFolder);
  if (Exists(marker)) {
    if (ReadMarker(IdentityFolder, swap)) {
      if (!MakeRenames(swap)) return false;
      CleanUp(swap);
      return true;
    }
    QFile::remove(marker);  // not a marker of a swap that began
  }
  // Helper folders, and a marker's unfinished temporary file, that a crash
  // left before a swap began.
  const QString prefix = HiddenPrefix(IdentityFolder);
  const QDir parent(Parent(IdentityFolder));
  // The pattern matches the names TReplacingFile gives its temporary files, the target's name
  // followed by ".tmp-".
  for (const QString& name : parent.entryList({prefix + "restore-swap.tmp-*"}, QDir::Files | QDir::Hidden | QDir::System)) {
    QFile::remove(parent.filePath(name));
  }
  for (const QString& name : parent.entryList({prefix + "copy-*", prefix + "replaced-*"},
                                              QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot)) {
    RemoveTree(parent.filePath(name) + u'/');
  }
  return true;
}

}  // namespace vl
