// TZLBArc2: the program's own multi-file archive (".bak" backups, unpacked
// spam-filter data).  The file layout is written down in zlb_format.h.
//
// Contract:
// - One archive at a time.  OpenArchive reads and checks the trailer and the
//   registry; CreateArchive starts a new, still unwritten archive; AddFiles
//   and UpdateFiles write the whole archive anew beside the old one (a new
//   file of an unguessable name, made exclusively) and rename it over the old
//   one only when all of it is on disk, then open it again.  A failure leaves
//   the old archive (or no file, for a new one) as it was.
// - Everything read from an archive is outside input.  OpenArchive refuses
//   ("The archive appears to be corrupted") an archive whose trailer, sizes,
//   registry, entry names or folders are not what a writer of this format
//   makes (zlb_format.h, CheckEntries), before any file is touched; so every
//   file an extraction writes lies inside the folder it was given.
// - Extraction inflates exactly the entry's uncompressed size from exactly
//   its stored bytes: a stream that ends early, runs on or is damaged is
//   "The archive appears to be corrupted".  Files are written beside their
//   target under a temporary name and renamed over it (a link at the target
//   is replaced, never followed) with mode 0600; folders are made with mode
//   0700 and a link among the entry's folders is refused.
// - Data is compressed in chunks straight into the archive, so memory stays
//   bounded whatever the file's size; MaxMemoryUsage only bounds the buffers
//   of the two encryption events, which work on whole streams in memory.
// - Failures raise EZLBArchiveError with the texts below; ExtractAll and
//   AddFiles report a failing file through OnErrorLogged and go on.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

#include <QString>
#include <QStringList>

#include "datalayer/zlb_format.h"

class QIODevice;

namespace vl {

class TReplacingFile;

class EZLBArchiveError : public std::runtime_error {
 public:
  explicit EZLBArchiveError(const QString& Text) : std::runtime_error(Text.toStdString()) {}
};

enum class TFileCompressionLevel : std::uint8_t { fcNone, fcFastest, fcDefault, fcMaximum };

class TZLBArc2 {
 public:
  using TNotifyEvent = std::function<void()>;
  using TReplaceFileEvent = std::function<void(const QString& FileName, bool& Replace)>;
  using TFileEvent = std::function<void(const QString& FileName)>;
  using TEncryptEvent = std::function<void(QIODevice& Source, QIODevice& Dest, const QString& Password)>;
  using TDecryptEvent =
      std::function<void(QIODevice& Source, QIODevice& Dest, const QString& Password, std::int64_t Count)>;
  using TMessageEvent = std::function<void(const QString& Message)>;
  using TProgressEvent = std::function<void(const QString& Text, int Percent)>;

  TZLBArc2() = default;
  virtual ~TZLBArc2();
  TZLBArc2(const TZLBArc2&) = delete;
  TZLBArc2& operator=(const TZLBArc2&) = delete;

  // ---- properties ----
  int MaxMemoryUsage = 20;  // megabytes
  TFileCompressionLevel CompressionLevel = TFileCompressionLevel::fcDefault;
  bool ExtractWithPath = false;
  bool VerifyArchiveCRC = true;
  bool VerifyFileCRC = false;
  bool SavePaths = false;
  bool RecursePaths = false;
  // Folder of the temporary files (empty: the system's temporary folder).
  QString TempFolder;
  // Password handed to the encryption events.
  QString Password;

  // ---- events ----
  TNotifyEvent OnArchiveOpened;
  TNotifyEvent OnFileAddUpdate;
  TReplaceFileEvent OnReplaceFile;
  TFileEvent OnFileExtracted;
  TEncryptEvent OnEncryptStream;
  TDecryptEvent OnDecryptStream;
  TNotifyEvent OnStreamExtracted;
  TMessageEvent OnErrorLogged;
  TProgressEvent OnProgress;

  // ---- state ----
  bool IsOpen() const { return !FileName_.isEmpty(); }
  const QString& ArchiveFileName() const { return FileName_; }
  bool OldFormat() const { return OldFormat_; }
  // The archive's first byte in its file (-1 while none is open).
  std::int64_t StartPosition() const { return Start_; }
  const TZLBTrailer& Trailer() const { return Trailer_; }

  // ---- operations ----
  bool OpenArchive(const QString& FileName);
  void CreateArchive(const QString& FileName);
  void CloseArchive();
  int FileCount() const;
  void GetEntry(int Index, TZLBEntry& Entry) const;
  // The entry whose name, or folder + name, is Name without regard to case;
  // -1 when none is.
  int IndexOf(const QString& Name) const;
  int FindFile(const QString& Name) const { return IndexOf(Name); }
  void AddFiles(const QStringList& Files, bool Encrypt);
  void UpdateFiles(const QStringList& Files, bool Encrypt);
  void ExtractAll(const QString& Folder);
  void ExtractFile(const QString& Folder, int Index);
  // Writes entry Index into Dest (from ArchiveStream when given, else from
  // the archive file); true when it was written whole.
  bool ExtractToStream(int Index, QIODevice& Dest, QIODevice* ArchiveStream = nullptr);

 protected:
  // A new empty file in the temporary folder, made exclusively under an
  // unguessable name beginning with "ZLB".
  virtual void GetTempFileName(QString& FileName);
  // Appends the files of Folder (with RecursePaths those of its subfolders,
  // and with SavePaths the subfolders themselves) to Files.
  virtual void CollectFiles(const QString& Folder, QStringList& Files);

 private:
  struct TWriteState;

  void CheckOpen() const;
  void CheckWritable() const;
  [[noreturn]] void Corrupted();
  void ReadArchive(QIODevice& File);
  QStringList ExpandFolders(const QStringList& Files);
  QString StoredFolderOf(const QString& FilePath) const;
  void BeginRewrite(TWriteState& State);
  // Appends one file; false (nothing appended) when it cannot be read.
  bool AddOneFile(TWriteState& State, const QString& FilePath, bool Encrypt, TZLBEntry& Entry);
  // Copies Count bytes of the old archive file from From on.
  void CopyOld(TWriteState& State, std::int64_t From, std::uint64_t Count);
  void FinishRewrite(TWriteState& State);
  void WriteEntryTo(int Index, const QString& Folder);
  void Progress(const QString& Text, std::int64_t Done);
  void Idle();

  QString FileName_;
  bool New_ = false;
  bool OldFormat_ = false;
  TZLBTrailer Trailer_;
  std::vector<TZLBEntry> Entries_;
  std::int64_t Start_ = -1;
  std::int64_t Total_ = 0;
  bool Destroying_ = false;
};

}  // namespace vl
