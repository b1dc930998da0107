/*
 * Takes a TBackupJob through one backup or restore, in ZIP or ZLB form, with Run picking the
 * branch. A backup settles the journal, writes a part file, opens that again to check it and only
 * then renames it over the archive. A restore extracts into a separate copy folder and swaps it in
 * at the very end. The archives' progress events call Pump, which lets the caller's events run and
 * reports a cancel through Cancelled_. ZLB handlers then stop the work by throwing TRunCancelled,
 * ZIP handlers by setting Abort.
 */
#include "datalayer/backup_runner.h"

#include <utility>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include "datalayer/replacing_file.h"
#include "datalayer/restore_swap.h"
#include "datalayer/zip_archive.h"
#include "datalayer/zlb_archive.h"
#include "dbengine/sql/transaction_journal.h"
#include "foundation/message_table.h"

namespace vl {
namespace {

const QString kFailedBackup = QStringLiteral("Utworzenie kopii zapasowej było niemożliwe.");
const QString kIncomplete = QStringLiteral("Kopia niepełna, nie można odzyskać danych");
const QString kInUse = QStringLiteral("Nie można odzyskać danych: plik %1 jest używany.");
const QString kDescriptor = QStringLiteral("velmo_db.dat");
const QString kDescriptor2 = QStringLiteral("velmo_db");

// Raised from progress events to stop an archive at once.
struct TRunCancelled {};

// A name beside Target that nothing has yet.
QString PartName(const QString& Target) {
  // The suffix is 64 random bits as 16 hex digits padded with zeros, so 255 gives
  // ".part-00000000000000ff". exists() follows links and answers false for a dangling one, hence
  // the separate link test.
  for (;;) {
    const QString name = Target + QStringLiteral(".part-%1").arg(QRandomGenerator::global()->generate64(), 16, 16,
                                                                  QLatin1Char('0'));
    if (!QFileInfo::exists(name) && !QFileInfo(name).isSymLink()) return name;
  }
}

// An empty file counts as unreadable, and so does a symbolic link, even one whose target opens.
bool ReadableFile(const QString& Path) {
  QFile file(Path);
  return !QFileInfo(Path).isSymLink() && file.open(QIODevice::ReadOnly) && file.size() > 0;
}

}  // namespace

TBackupRunner::TBackupRunner(TBackupJob Job) : Job_(std::move(Job)) {
  // Paths are built by plain concatenation, so without the slash "/home/a" and "x.dat" would give
  // "/home/ax.dat". An empty ProgramFolder stays empty, as a slash would turn it into the root
  // folder.
  if (!Job_.IdentityFolder.endsWith(u'/')) Job_.IdentityFolder += u'/';
  if (!Job_.ProgramFolder.isEmpty() && !Job_.ProgramFolder.endsWith(u'/')) Job_.ProgramFolder += u'/';
}

bool TBackupRunner::Run() {
  bool result = false;
  try {
    result = Job_.Restore ? RunRestore() : RunBackup();
  } catch (const TRunCancelled&) {
    result = false;
  }
  // Set after a cancelled run as well, so Done() tells only that the run is over, not that it
  // succeeded.
  Done_ = true;
  return result;
}

bool TBackupRunner::Pump() {
  // Events run before the flag is read, so a Cancel() made inside them already counts in this
  // call. Cancelled_ is never cleared here: after one cancel each later Pump answers false too.
  const bool ending = ProcessEvents && ProcessEvents();
  if (ending) Cancelled_ = true;
  return !Cancelled_;
}

void TBackupRunner::Status(const QString& Text, int Range) {
  if (OnStatus) OnStatus(Text, Range);
}

void TBackupRunner::Message(TMessageKind Kind, const QString& Text) {
  if (OnMessage) OnMessage(Kind, Text);
}

// Answers false so that callers can show the message and fail in one statement.
bool TBackupRunner::Damaged() {
  Message(TMessageKind::Error, MessageText(64266).replace(QLatin1String("%s"), Job_.ArchiveFile));
  return false;
}

// ------------------------------------------------------------------ backup

QStringList TBackupRunner::BackupFileList() const {
  // A list that can't be opened adds no names; the files below are still collected.
  QStringList files;
  QFile list(Job_.ProgramFolder + QStringLiteral("Velmo%1.lst").arg(Job_.ListVersion));
  if (list.open(QIODevice::ReadOnly)) {
    for (QByteArray line : list.readAll().split('\n')) {
      // Trimming also takes off the carriage return of a list with CRLF line ends.
      const QString name = QString::fromUtf8(line.trimmed());
      // Only plain names pass, so "../x" or "sub/x" can't lead out of the identity folder.
      if (name.isEmpty() || name.contains(u'/') || name.contains(u'\\') || name == QLatin1String("..")) continue;
      if (QFileInfo(Job_.IdentityFolder + name).isFile()) files.append(Job_.IdentityFolder + name);
    }
  }
  for (const char* name : {"spam_log.blb", "spam_log.dat", "spam_log.idx"}) {
    const QString path = Job_.IdentityFolder + QLatin1String(name);
    if (QFileInfo(path).isFile()) files.append(path);
  }
  if (QFileInfo::exists(Job_.SettingsFile)) files.append(Job_.SettingsFile);
  if (Job_.IncludeAttachments) {
    const QString folder = Job_.IdentityFolder + QStringLiteral("Attachments/");
    for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name)) {
      files.append(folder + name);
    }
  }
  return files;
}

bool TBackupRunner::RunBackup() {
  // Cleared first, so that every early return below leaves Stamp() false.
  Stamp_ = false;
  FilesDone_ = FilesTotal_ = 0;
  const QString folder = QFileInfo(Job_.ArchiveFile).absolutePath();
  if (!QDir().mkpath(folder)) return false;
  Status(QStringLiteral("Tworzenie kopii zapasowej..."), 100);

  // The copy is taken of settled tables: a journal left by a crash is
  // played back first.
  const std::string identity = QFile::encodeName(Job_.IdentityFolder).toStdString();
  using orvane::TTransactionJournal;
  if (TTransactionJournal::Exists(identity, TTransactionJournal::TJournalLook::ReadContent)) {
    if (Job_.SettleJournal) {
      try {
        Job_.SettleJournal();
      } catch (const std::exception&) {
      }
    }
    // This second look decides, not the outcome of SettleJournal: an exception swallowed above, or
    // a job without the handler, ends here if the journal is still there.
    if (TTransactionJournal::Exists(identity, TTransactionJournal::TJournalLook::ReadContent)) {
      Message(TMessageKind::Warning, kFailedBackup);
      return false;
    }
  }

  const QStringList files = BackupFileList();
  FilesTotal_ = static_cast<int>(files.size());
  Status(QStringLiteral("Tworzenie kopii zapasowej..."), FilesTotal_);
  const QString part = PartName(Job_.ArchiveFile);
  bool written = false;
  try {
    written = Job_.ZipFormat ? WriteZip(part) : WriteZLB(part, files);
    // The part file is checked only when it was written and no cancel came meanwhile.
    written = written && Pump() && VerifyArchive(part);
  } catch (const TRunCancelled&) {
    written = false;
  } catch (const std::exception&) {
    written = false;
  }
  // The part file lies in the archive's own folder, so the rename stays within one file system and
  // replaces the old archive in one step.
  if (written && !Cancelled_ &&
      ::rename(QFile::encodeName(part).constData(), QFile::encodeName(Job_.ArchiveFile).constData()) == 0) {
    SyncFolder(QFileInfo(Job_.ArchiveFile).absolutePath());
    Stamp_ = Job_.ListVersion == 3;
    return true;
  }
  // Failed and cancelled runs both end here and drop the part file; a cancel gives no message.
  QFile::remove(part);
  if (!Cancelled_) Message(TMessageKind::Warning, kFailedBackup);
  return false;
}

bool TBackupRunner::WriteZLB(const QString& PartFile, const QStringList& Files) {
  TZLBArc2 archive;
  archive.MaxMemoryUsage = 25;
  archive.CompressionLevel = Job_.Compress ? TFileCompressionLevel::fcDefault : TFileCompressionLevel::fcNone;
  archive.TempFolder = QFileInfo(PartFile).absolutePath();
  bool unreadable = false;
  // Problems with single files arrive as logged text, so the flag carries them to the result. A
  // name that is already in the archive is the one problem let through.
  archive.OnErrorLogged = [&](const QString& Text) {
    if (!Text.endsWith(QLatin1String("already exists in the archive"))) unreadable = true;
  };
  archive.OnFileAddUpdate = [&] {
    ++FilesDone_;
    if (OnStep) OnStep();
  };
  archive.OnProgress = [&](const QString&, int) {
    // This event has no Abort argument, so an exception has to leave AddFiles; RunBackup catches
    // it and removes the part file.
    if (!Pump()) throw TRunCancelled();
  };
  archive.CreateArchive(PartFile);
  archive.AddFiles(Files, false);
  archive.CloseArchive();
  Status(QString(), 100);
  return !unreadable;
}

bool TBackupRunner::WriteZip(const QString& PartFile) {
  TVlZipArchive zip;
  zip.CompressionLevel = Job_.Compress ? TZipCompression::zcNormal : TZipCompression::zcNone;
  zip.OverwriteMode = TZipOverwrite::zoAlways;
  zip.TempDir = QFileInfo(PartFile).absolutePath();
  zip.BaseDir = Job_.IdentityFolder;
  // Both settings follow IncludeAttachments: subfolders are entered, and their paths kept, only
  // when attachments are wanted.
  zip.Recurse = Job_.IncludeAttachments;
  zip.StoreFolders = Job_.IncludeAttachments;
  zip.OnOverallProgress = [&](int Percent, bool& Abort) {
    OverallPercent_ = Percent;
    if (OnStep) OnStep();
    Abort = !Pump();
  };
  zip.OnFileProgress = [&](const QString&, int, bool& Abort) { Abort = !Pump(); };
  zip.CreateArchive(PartFile);
  zip.AddFiles(QStringLiteral("*.*"));
  zip.CloseArchive();
  // An aborted AddFiles may come back normally, so the flag tells whether the archive was
  // finished.
  return !Cancelled_;
}

bool TBackupRunner::VerifyArchive(const QString& PartFile) {
  if (Job_.ZipFormat) {
    TVlZipArchive zip;
    zip.OpenArchive(PartFile);
    zip.TestFiles();
    // The descriptor is demanded only if the identity has one: with velmo_db.dat in the folder but
    // not in the archive the check fails, with neither it passes.
    return zip.FileExists(kDescriptor) || !QFileInfo(Job_.IdentityFolder + kDescriptor).exists();
  }
  // The archive's CRC covers every stored byte and the registry; the entries'
  // CRCs were taken of the files' bytes as they were read.
  TZLBArc2 archive;
  archive.VerifyArchiveCRC = true;
  return archive.OpenArchive(PartFile) && archive.FileCount() == FilesTotal_;
}

// ----------------------------------------------------------------- restore

bool TBackupRunner::RunRestore() {
  // Until the swap below, all work is done in this folder and the identity's own files stay
  // untouched.
  const QString copy = CreateRestoreCopyFolder(Job_.IdentityFolder);
  if (copy.isEmpty()) return Damaged();
  bool extracted = false;
  try {
    extracted = Job_.ZipFormat ? ExtractZip(copy) : ExtractZLB(copy);
  } catch (const TRunCancelled&) {
    extracted = false;
  } catch (const std::exception&) {
    // An archive error is reported as damage, while a cancel above stays silent.
    extracted = Damaged();
  }
  // ExtractZip answers true even after an abort, so Cancelled_ must be tested too, or a partial
  // copy could be swapped in.
  if (extracted && !Cancelled_) {
    // The copy is whole; its descriptor must be readable before it goes in.
    const bool readable = ReadableFile(copy + kDescriptor) || (!Job_.ZipFormat && ReadableFile(copy + kDescriptor2));
    if (!readable) {
      extracted = Damaged();
    } else if (const QString busy = FirstFileInUse(Job_.IdentityFolder); !busy.isEmpty()) {
      Message(TMessageKind::Error, kInUse.arg(busy));
      extracted = false;
    } else {
      if (RunRestoreSwap(PlanRestoreSwap(Job_.IdentityFolder, copy))) return true;
      // The marker stands: the next open finishes the swap.
      Message(TMessageKind::Error, kInUse.arg(Job_.IdentityFolder));
      // Returns without deleting the copy, since the unfinished swap still needs its files.
      return false;
    }
  }
  // Reached only when no swap was begun, so nothing depends on the copy any more.
  QDir(copy).removeRecursively();
  return false;
}

bool TBackupRunner::ExtractZLB(const QString& CopyFolder) {
  TZLBArc2 archive;
  archive.MaxMemoryUsage = 25;
  archive.VerifyArchiveCRC = true;
  archive.VerifyFileCRC = true;
  try {
    archive.OpenArchive(Job_.ArchiveFile);
  } catch (const EZLBArchiveError&) {
    return Damaged();
  }
  // Tested before anything is extracted; a negative index means that the name is absent.
  if (archive.IndexOf(kDescriptor) < 0 && archive.IndexOf(kDescriptor2) < 0) {
    Message(TMessageKind::Error, kIncomplete);
    return false;
  }
  FilesTotal_ = archive.FileCount();
  Status(QStringLiteral("Odzyskiwanie danych z kopii zapasowej..."), FilesTotal_);
  archive.OnProgress = [&](const QString&, int) {
    if (!Pump()) throw TRunCancelled();
  };
  for (int i = 0; i < archive.FileCount(); ++i) {
    TZLBEntry entry;
    archive.GetEntry(i, entry);
    // The first character of the name picks the folder: "12_scan.pdf" goes to Attachments,
    // "velmo_db.dat" to the copy folder itself.
    const bool attachment = !entry.Name.isEmpty() && entry.Name.front().isDigit();
    archive.ExtractFile(attachment ? CopyFolder + QStringLiteral("Attachments") : CopyFolder, i);
    ++FilesDone_;
    if (OnStep) OnStep();
  }
  archive.CloseArchive();
  return true;
}

bool TBackupRunner::ExtractZip(const QString& CopyFolder) {
  TVlZipArchive zip;
  zip.OverwriteMode = TZipOverwrite::zoAlways;
  try {
    zip.OpenArchive(Job_.ArchiveFile);
  } catch (const EZipArchiveError&) {
    return Damaged();
  }
  if (!zip.FileExists(kDescriptor)) {
    Message(TMessageKind::Error, kIncomplete);
    return false;
  }
  FilesTotal_ = zip.FileCount();
  // The bar runs to 100 because it follows OverallPercent_, unlike the ZLB branch, which counts
  // files.
  Status(QStringLiteral("Odzyskiwanie danych z kopii zapasowej..."), 100);
  zip.OnOverallProgress = [&](int Percent, bool& Abort) {
    OverallPercent_ = Percent;
    if (OnStep) OnStep();
    Abort = !Pump();
  };
  zip.OnFileProgress = [&](const QString&, int, bool& Abort) {
    ++FilesDone_;
    Abort = !Pump();
  };
  zip.BaseDir = CopyFolder;
  zip.ExtractFiles(QStringLiteral("*.*"));
  zip.CloseArchive();
  return true;
}

}  // namespace vl
