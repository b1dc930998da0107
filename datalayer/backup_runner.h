// TBackupRunner: one backup or restore of an identity folder, run to its end
// on the calling (main) thread; the progress window (TBackupProgressDlg)
// only shows it.  The ZIP form goes through TVlZipArchive, the ZLB form
// (".bak") through TZLBArc2.
//
// Contract:
// - Run answers true when the backup's archive was written, closed, opened
//   again and checked against its CRC (a ZIP archive: every entry read back
//   against its CRC; a ZLB one: the archive's CRC over all its bytes, with
//   every file listed), and then renamed over
//   any older archive of that name; or when the restore's files are in
//   place.  A backup is written under a new name beside the archive, so no
//   partial file ever stands under the final name; a failed, cancelled or
//   refused run leaves the old archive and the identity as they were.
// - Backup: the list file "Velmo<ListVersion>.lst" of ProgramFolder names
//   the identity's files (missing ones dropped); spam_log's files, the
//   settings file (when it exists) and, with IncludeAttachments, the files of Attachments/
//   follow.  A file that cannot be read fails the run.  Before it, a journal
//   left in the identity folder is settled through SettleJournal (the
//   database opened and closed once); a journal still there refuses the run.
// - Stamp() is true only after a successful backup with list version 3.
// - Restore: the archive is opened and checked first (a ZIP archive's paths,
//   links and devices; the ZLB open checks, zlb_archive.h); one without the
//   descriptor "velmo_db.dat" (or, ZLB, "velmo_db") is refused.  Its files go
//   into a new folder beside the identity folder, every CRC checked, the
//   descriptor must be readable, and then the files are swapped in
//   (restore_swap.h) once no file of the identity is open elsewhere.
// - Cancel may be called from the progress events; the run then stops at
//   the next step.  Messages are shown through OnMessage (the texts are the
//   program's own), progress through the events below.
#pragma once

#include <functional>

#include <QElapsedTimer>
#include <QString>
#include <QStringList>

#include "datalayer/doc_dm_host.h"

namespace vl {

struct TBackupJob {
  bool Restore = false;
  bool ZipFormat = true;  // false: ZLB
  bool IncludeAttachments = false;
  QString IdentityFolder;  // with "/"
  QString ArchiveFile;
  QString ProgramFolder;  // holds the list files
  QString SettingsFile;
  bool Compress = true;
  int ListVersion = 3;
  // Opens and closes the identity's database once, so that a journal left
  // in its folder is played back; nullptr: nothing to do.
  std::function<void()> SettleJournal;
};

class TBackupRunner {
 public:
  explicit TBackupRunner(TBackupJob Job);

  const TBackupJob& Job() const { return Job_; }
  bool Run();
  void Cancel() { Cancelled_ = true; }
  bool Cancelled() const { return Cancelled_; }
  bool Done() const { return Done_; }
  bool Stamp() const { return Stamp_; }

  // ---- progress ----
  int FilesDone() const { return FilesDone_; }
  int FilesTotal() const { return FilesTotal_; }
  // The ZIP archive's overall percent.
  int OverallPercent() const { return OverallPercent_; }
  // The status text and the range of the progress bar.
  std::function<void(const QString& Text, int Range)> OnStatus;
  // A file was added or extracted, or the percent moved.
  std::function<void()> OnStep;
  // Lets pending window events run; true when the program is ending.
  std::function<bool()> ProcessEvents;
  std::function<void(TMessageKind Kind, const QString& Text)> OnMessage;

  // The files a backup saves, in order (full paths).
  QStringList BackupFileList() const;

 private:
  bool RunBackup();
  bool WriteZLB(const QString& PartFile, const QStringList& Files);
  bool WriteZip(const QString& PartFile);
  bool VerifyArchive(const QString& PartFile);
  bool RunRestore();
  bool ExtractZLB(const QString& CopyFolder);
  bool ExtractZip(const QString& CopyFolder);
  bool Pump();
  void Status(const QString& Text, int Range);
  void Message(TMessageKind Kind, const QString& Text);
  bool Damaged();

  TBackupJob Job_;
  bool Cancelled_ = false;
  bool Done_ = false;
  bool Stamp_ = false;
  int FilesDone_ = 0;
  int FilesTotal_ = 0;
  int OverallPercent_ = 0;
};

}  // namespace vl
