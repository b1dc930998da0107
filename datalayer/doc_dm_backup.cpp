// TDocDM: backup and restore of the open identity's folder.
#include <QDate>
#include <QDir>
#include <QFileInfo>

#include "datalayer/backup_runner.h"
#include "datalayer/doc_dm.h"
#include "datalayer/identity_template.h"
#include "foundation/resource_folder.h"
#include "foundation/vl_settings.h"

namespace vl {
namespace {

// Fills what a backup and a restore have in common; RunBackup and RestoreBackup add the direction,
// the archive and its format. The program folder is found by resolving kFileList3Name and dropping
// the file name.
TBackupJob BaseJob(const TDocDM& Module, const TVlIdentity& Identity) {
  TBackupJob job;
  job.IdentityFolder = Module.DatabaseFolder();
  job.ProgramFolder = QFileInfo(ResourceFilePath(QString::fromLatin1(kFileList3Name))).absolutePath();
  job.SettingsFile = SettingsFileName(Module.IdentityName(), Module.DatabaseFolder(), Identity.SharedMode);
  return job;
}

// Going through the host gives the runner its message and event callbacks before it runs. With no
// host it runs at once, without the callbacks set there.
bool RunThroughHost(TDocDMHost* Host, TBackupRunner& Runner) {
  if (Host != nullptr) return Host->RunBackupWindow(Runner);
  return Runner.Run();
}

}  // namespace

bool TDocDMHost::RunBackupWindow(TBackupRunner& Runner) {
  // Both callbacks capture the host, so the host must stay alive for as long as the runner may
  // call them.
  Runner.OnMessage = [this](TMessageKind Kind, const QString& Text) { ShowMessage(Kind, Text); };
  Runner.ProcessEvents = [this] {
    ProcessPendingEvents();
    return false;
  };
  return Runner.Run();
}

QString TDocDM::GetIdentityFolderName() const {
  // QFileInfo::fileName returns what follows the last slash, so "C:/Data/Home/" would give an
  // empty name. With the slashes cut it gives "Home".
  QString folder = FDatabaseFolder;
  while (folder.endsWith(u'/')) folder.chop(1);
  return QFileInfo(folder).fileName();
}

bool TDocDM::RunBackup(bool ZipFormat, const QString& FileName, bool Compress, bool IncludeAttachments,
                       int ListVersion) {
  TBackupJob job = BaseJob(*this, FIdentity);
  job.ZipFormat = ZipFormat;
  job.ArchiveFile = FileName;
  job.Compress = Compress;
  job.IncludeAttachments = IncludeAttachments;
  job.ListVersion = ListVersion;
  // Opening the database once plays back a journal a crash left behind.
  job.SettleJournal = [this] {
    if (DocDB->Connected()) return;
    DocDB->Open();
    DocDB->Close();
  };
  TBackupRunner runner(std::move(job));
  const bool made = RunThroughHost(Host(), runner);
  // The date is stamped only after a successful run that asks for it. A failed descriptor write
  // turns the result into false although the runner itself succeeded.
  if (made && runner.Stamp()) {
    TVlDBDescr3 descriptor;
    descriptor.SetFileName(FDatabaseFolder + QStringLiteral("velmo_db.dat"));
    descriptor.Open();
    descriptor.SetLastBackup(Today());
    const bool written = descriptor.Write();
    descriptor.Close();
    if (!written) return false;
  }
  return made;
}

bool TDocDM::BackupToZip(const QString& FileName, bool Compress, bool IncludeAttachments, int ListVersion) {
  return RunBackup(true, FileName, Compress, IncludeAttachments, ListVersion);
}

bool TDocDM::BackupToArchive(const QString& FileName, bool Compress, bool IncludeAttachments, int ListVersion) {
  return RunBackup(false, FileName, Compress, IncludeAttachments, ListVersion);
}

void TDocDM::GetAutoBackupFileName(QString& FileName) const {
  // Today() counts days from 30 December 1899, and the cast drops the time of day: 45292.6 becomes
  // 45292, which is 2024-01-01. For the folder "Home" the name is "Home(2024-01-01).zip", so a
  // second call on the same day gives the same name.
  const QDate today = QDate(1899, 12, 30).addDays(static_cast<qint64>(Today()));
  const QString name =
      GetIdentityFolderName() + u'(' + today.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(").zip");
  FileName = QDir(QString(Settings().BackupFolder).replace(u'\\', u'/')).filePath(name);
}

bool TDocDM::AutoBackup() {
  QString fileName;
  GetAutoBackupFileName(fileName);
  return BackupToZip(fileName, true, true, 3);
}

bool TDocDM::RestoreBackup(const QString& FileName) {
  TBackupJob job = BaseJob(*this, FIdentity);
  job.Restore = true;
  job.ArchiveFile = FileName;
  // The extension alone decides the format, in either letter case: "a.BAK" is not read as zip,
  // while "a.zip" and a name without an extension are.
  job.ZipFormat = QFileInfo(FileName).suffix().toLower() != QLatin1String("bak");
  TBackupRunner runner(std::move(job));
  return RunThroughHost(Host(), runner);
}

}  // namespace vl
