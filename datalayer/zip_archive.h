// TVlZipArchive: the narrow ZIP archive through which the data layer makes
// and reads backups and unpacks the identity template (over libzip).
//
// Contract:
// - One archive at a time: OpenArchive reads an existing file, CreateArchive
//   starts a new one that replaces any file of that name when it is closed.
//   Additions are written by CloseArchive (which reports overall progress);
//   destroying an open archive discards what was not written.  Every failure
//   raises EZipArchiveError, and a failed close leaves no partial archive.
// - Names inside the archive are relative paths with "/" ("\" read as "/");
//   masks use "*" and "?" and compare without regard to case ("*.*" is every
//   file).  A mask without "/" matches the file name part, one with "/" the
//   whole stored path.
// - AddFiles takes the files of BaseDir that match the mask (with Recurse, of
//   its subfolders too, stored with their relative paths, and with
//   StoreFolders an entry per subfolder).  There are no file attributes to
//   filter by here: every regular file counts.
// - ExtractFiles writes the matching entries under BaseDir, making the
//   folders they need.  An entry whose path is absolute or leads outside
//   BaseDir, or that is stored as a link, a device or anything else but a
//   file or a folder, refuses the whole extraction before anything is
//   written.  Stored permissions are not restored: files get mode 0600 and
//   the folders made 0700 (less the umask); a link met among the folders
//   below BaseDir refuses the entry.  Each
//   file is written beside its target under a temporary name and renamed
//   over it, so a failure leaves the old file whole.  An existing file is
//   replaced when OverwriteMode is zoAlways, kept with zoNever, and with
//   zoConfirm as OnConfirmOverwrite decides.
// - Progress events may set Abort; the operation then stops with
//   EZipArchiveError.  TempDir is kept for the callers' sake: libzip writes
//   its temporary file beside the archive, which is where every caller puts
//   it.
#pragma once

#include <functional>
#include <stdexcept>

#include <QString>
#include <QStringList>

struct zip;

namespace vl {

class EZipArchiveError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class TZipCompression { zcNone, zcNormal };
enum class TZipOverwrite { zoAlways, zoNever, zoConfirm };

class TVlZipArchive {
 public:
  using TOverallProgressEvent = std::function<void(int Percent, bool& Abort)>;
  using TFileProgressEvent = std::function<void(const QString& FileName, int Percent, bool& Abort)>;
  using TConfirmOverwriteEvent = std::function<void(const QString& FileName, bool& Overwrite)>;

  TVlZipArchive() = default;
  ~TVlZipArchive();
  TVlZipArchive(const TVlZipArchive&) = delete;
  TVlZipArchive& operator=(const TVlZipArchive&) = delete;

  void OpenArchive(const QString& FileName);
  void CreateArchive(const QString& FileName);
  void CloseArchive();
  bool Active() const { return Archive_ != nullptr; }
  const QString& FileName() const { return FileName_; }

  TZipCompression CompressionLevel = TZipCompression::zcNormal;
  TZipOverwrite OverwriteMode = TZipOverwrite::zoConfirm;
  QString TempDir;
  QString BaseDir;
  bool Recurse = false;
  bool StoreFolders = false;

  // Answers the number of files added.
  int AddFiles(const QString& Mask);
  // Whether the archive holds a file of that stored path (case-insensitive).
  bool FileExists(const QString& Name) const;
  // Files in the archive (folder entries not counted).
  int FileCount() const;
  // The stored paths of the files, in archive order.
  QStringList FileNames() const;
  // Answers the number of files written.
  int ExtractFiles(const QString& Mask);
  // Reads every file of the archive through, checking its CRC.
  void TestFiles();

  TOverallProgressEvent OnOverallProgress;
  TFileProgressEvent OnFileProgress;
  TConfirmOverwriteEvent OnConfirmOverwrite;

 private:
  void Open(const QString& FileName, int Flags);
  void CheckActive() const;
  [[noreturn]] void Fail(const QString& What) const;
  void ReportOverall(int Percent);
  void AddFolder(const QString& Folder, const QString& Prefix, const QString& Mask, int& Added);
  void ExtractEntry(long long Index, const QString& Target);

  zip* Archive_ = nullptr;
  QString FileName_;
  bool Aborted_ = false;
};

}  // namespace vl
