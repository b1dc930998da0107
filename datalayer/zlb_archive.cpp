/*
 * Reads and rewrites an archive laid out as optional leading bytes, entry data, a registry of
 * entries and a trailer at the very end. Opening starts from the trailer, checks its sizes,
 * decodes the registry and keeps the entries in memory; extraction then seeks to an entry's
 * offset. Nothing is changed in place: adding and updating build a complete new file through a
 * shared write state, commit it over the old one and open the result again. Entry offsets count
 * from the start of the data, not of the file. Events are held back once destruction has begun.
 */
#include "datalayer/zlb_archive.h"

#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>

#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include "datalayer/replacing_file.h"
#include "foundation/known_folders.h"

namespace vl {
namespace {

constexpr qint64 kCopyChunk = 64 * 1024;
constexpr qint64 kInflateChunk = 4096;

const QString kCorrupted = QStringLiteral("The archive appears to be corrupted");
// Also raised when the replacement file cannot be written or committed.
const QString kCannotOpen = QStringLiteral("Unable to open archive %1");

[[noreturn]] void Raise(const QString& Text) { throw EZLBArchiveError(Text); }

// Level 0 still yields a valid zlib stream, merely without compression; FinishRewrite relies on
// that for the registry. The last return covers a value outside the enumeration.
int ZlibLevel(TFileCompressionLevel Level) {
  switch (Level) {
    case TFileCompressionLevel::fcNone: return 0;
    case TFileCompressionLevel::fcFastest: return 1;
    case TFileCompressionLevel::fcDefault: return Z_DEFAULT_COMPRESSION;
    case TFileCompressionLevel::fcMaximum: return 9;
  }
  return Z_DEFAULT_COMPRESSION;
}

QByteArray Native(const QString& Path) { return QFile::encodeName(Path); }

// Reads exactly Size bytes, false at a short read.
bool ReadFully(QIODevice& Source, char* Data, qint64 Size) {
  // A device may deliver less than asked, hence the loop. A result of 0 while bytes are still
  // wanted means the source has ended and counts as failure.
  while (Size > 0) {
    const qint64 read = Source.read(Data, Size);
    if (read <= 0) return false;
    Data += read;
    Size -= read;
  }
  return true;
}

// Repeats until the device has taken everything, since one write may accept just a part. A Size of
// 0 succeeds without touching the device.
bool WriteFully(QIODevice& Dest, const char* Data, qint64 Size) {
  while (Size > 0) {
    const qint64 written = Dest.write(Data, Size);
    if (written <= 0) return false;
    Data += written;
    Size -= written;
  }
  return true;
}

// A write-only device over a file written beside its target and renamed
// over it by Commit.
class TReplacingDevice : public QIODevice {
 public:
  bool Begin(const QString& Target) {
    if (!File_.Begin(Target, 0600)) return false;
    return open(QIODevice::WriteOnly);
  }
  bool Commit() {
    // The device is closed first so that nothing more can be written through it once the file is
    // renamed.
    close();
    return File_.Commit();
  }

 protected:
  qint64 readData(char*, qint64) override { return -1; }
  qint64 writeData(const char* Data, qint64 Size) override {
    // The file answers yes or no, while QIODevice wants a count: all of Size on success, -1 on
    // failure, never a part.
    return File_.Write(Data, static_cast<std::size_t>(Size)) ? Size : -1;
  }

 private:
  TReplacingFile File_;
};

// Makes (mode 0700) or walks the folders of Relative below Base, refusing a
// link or a non-folder among them; answers the folder with "/".
bool MakeFolderInside(const QString& Base, const QString& Relative, QString& Folder) {
  Folder = Base.endsWith(u'/') ? Base : Base + u'/';
  for (const QString& part : QString(Relative).replace(u'\\', u'/').split(u'/', Qt::SkipEmptyParts)) {
    Folder += part + u'/';
    struct stat info {};
    // The slash is cut off for lstat, which would otherwise follow a link and see the folder
    // behind it instead of the link.
    const QByteArray path = Native(Folder.chopped(1));
    if (::lstat(path.constData(), &info) != 0) {
      if (::mkdir(path.constData(), 0700) != 0) return false;
      continue;
    }
    if (!S_ISDIR(info.st_mode)) return false;
  }
  return true;
}

// Uses lstat, so a link whose target is missing still counts as existing.
bool EntryExists(const QString& Path) {
  struct stat info {};
  return ::lstat(Native(Path).constData(), &info) == 0;
}

}  // namespace

// What a rewrite of the archive carries from step to step.
struct TZLBArc2::TWriteState {
  // The new file; until Commit the archive on disk remains the old one.
  TReplacingFile Out;
  QFile Old;
  // Length of the leading bytes that precede the entry data; offsets are counted from here.
  std::int64_t Start = 0;
  std::uint32_t Crc = 0;  // of the bytes written from Start on
  std::vector<TZLBEntry> Entries;
  // Bytes handled so far, measured against Total_ for the progress events.
  std::int64_t Done = 0;
  QString Text;

  // Registry and entry data both pass through here. FinishRewrite writes the trailer directly to
  // Out, because the trailer holds the CRC and cannot be part of it.
  bool Put(const void* Data, std::size_t Size) {
    if (!Out.Write(Data, Size)) return false;
    if (Out.Size() > Start) Crc = UpdateCrc32(Crc, Data, Size);
    return true;
  }
};

TZLBArc2::~TZLBArc2() {
  // Set before anything else, so that no event reaches a handler while the object is going away.
  Destroying_ = true;
  CloseArchive();
}

// ---------------------------------------------------------------- opening

bool TZLBArc2::OpenArchive(const QString& FileName) {
  // The previous archive is closed even when the new name is empty, so an empty name amounts to a
  // plain close. CloseArchive clears FileName_, so the argument must not be a reference to that
  // member.
  CloseArchive();
  if (FileName.isEmpty()) return false;
  if (!QFileInfo::exists(FileName)) Raise(QStringLiteral("Archive file not found"));
  QFile file(FileName);
  if (!file.open(QIODevice::ReadOnly)) Raise(kCannotOpen.arg(FileName));
  FileName_ = FileName;
  try {
    ReadArchive(file);
  } catch (...) {
    // Whatever ReadArchive raises, the object ends up closed and not half filled.
    CloseArchive();
    throw;
  }
  if (OnArchiveOpened && !Destroying_) OnArchiveOpened();
  Idle();
  return true;
}

// Closes the archive before raising. Extraction raises kCorrupted by itself instead, because
// closing would empty Entries_ while ExtractAll is still walking through them.
void TZLBArc2::Corrupted() {
  CloseArchive();
  Raise(kCorrupted);
}

// Works from the end of the file towards the start: trailer, bounds, optional CRC pass, registry,
// entries. The members describing the archive are assigned in the last lines, after every check
// has passed.
void TZLBArc2::ReadArchive(QIODevice& File) {
  const std::int64_t size = File.size();
  if (size < kZLBTrailerSize) Corrupted();
  char tail[kZLBTrailerSize];
  if (!File.seek(size - kZLBTrailerSize) || !ReadFully(File, tail, kZLBTrailerSize)) Corrupted();
  TZLBTrailer trailer;
  if (!DecodeTrailer(tail, trailer)) {
    CloseArchive();
    Raise(QStringLiteral("The archive was created with a different version of ZLBArchive (v%1)").arg(trailer.Version));
  }
  // The trailer is outside input: every size must lie inside the file.
  const auto body = static_cast<std::uint64_t>(size - kZLBTrailerSize);
  // Comparing against what remains avoids adding two untrusted sizes, a sum that could wrap round.
  // The order matters: the subtraction is valid only once RegistrySize is known to fit in body.
  if (trailer.RegistrySize > body || trailer.DataSize > body - trailer.RegistrySize) Corrupted();
  // Anything in front of the data is left over as leading bytes. With a body of 1000, a registry
  // of 100 and data of 700, the data starts at 200.
  const auto start = static_cast<std::int64_t>(body - trailer.RegistrySize - trailer.DataSize);
  const std::uint64_t entrySize = trailer.Version == 1 ? kZLBEntrySize1 : kZLBEntrySize;
  // Taken in 64 bits, so that a large count cannot wrap to a small product.
  const std::uint64_t registryBytes = std::uint64_t{trailer.Count} * entrySize;
  // An uncompressed registry must have exactly the size its count implies. For a compressed one
  // the count is held against the most its bytes could inflate to, so an impossible count fails
  // before the entry table is allocated.
  if (trailer.RegistryCompressed ? registryBytes > MaxInflatedSize(trailer.RegistrySize)
                                 : registryBytes != trailer.RegistrySize) {
    Corrupted();
  }

  if (VerifyArchiveCRC) {
    // The CRC covers data and registry together but not the trailer, which is the range
    // FinishRewrite takes it over.
    Total_ = static_cast<std::int64_t>(body) - start;
    if (!File.seek(start)) Corrupted();
    std::vector<char> chunk(kCopyChunk);
    std::uint32_t crc = 0;
    for (std::int64_t done = 0; done < Total_;) {
      const qint64 step = std::min<qint64>(kCopyChunk, Total_ - done);
      if (!ReadFully(File, chunk.data(), step)) Corrupted();
      crc = UpdateCrc32(crc, chunk.data(), static_cast<std::size_t>(step));
      done += step;
      Progress(QStringLiteral("Verifying archive integrity"), done);
    }
    if (crc != trailer.Crc) Corrupted();
  }

  // The registry grows with the bytes really read or inflated, never with
  // what the trailer claims.
  const QString registryError = QStringLiteral("Error reading registry");
  QByteArray registry;
  if (!File.seek(start + static_cast<std::int64_t>(trailer.DataSize))) Corrupted();
  std::vector<char> in(kCopyChunk);
  std::uint64_t left = trailer.RegistrySize;
  if (!trailer.RegistryCompressed) {
    while (left > 0) {
      const qint64 step = static_cast<qint64>(std::min<std::uint64_t>(kCopyChunk, left));
      if (!ReadFully(File, in.data(), step)) Corrupted();
      registry.append(in.data(), step);
      left -= static_cast<std::uint64_t>(step);
    }
  } else {
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK) Raise(registryError);
    // The guard does not own the struct, which lives on the stack; it calls inflateEnd on every
    // way out, exceptions included.
    std::unique_ptr<z_stream, int (*)(z_stream*)> guard(&stream, inflateEnd);
    Total_ = static_cast<std::int64_t>(registryBytes);
    char out[kInflateChunk];
    int result = Z_OK;
    while (result != Z_STREAM_END) {
      if (stream.avail_in == 0) {
        // Input used up before the stream has ended: leaving with a result other than Z_STREAM_END
        // leads to the registry error below.
        if (left == 0) break;
        const qint64 step = static_cast<qint64>(std::min<std::uint64_t>(kCopyChunk, left));
        if (!ReadFully(File, in.data(), step)) break;
        left -= static_cast<std::uint64_t>(step);
        stream.next_in = reinterpret_cast<Bytef*>(in.data());
        stream.avail_in = static_cast<uInt>(step);
      }
      stream.next_out = reinterpret_cast<Bytef*>(out);
      stream.avail_out = sizeof out;
      result = inflate(&stream, Z_NO_FLUSH);
      if (result != Z_OK && result != Z_STREAM_END) break;
      registry.append(out, static_cast<qsizetype>(sizeof out - stream.avail_out));
      // Stops as soon as more comes out than the entries need, so memory use stays within one
      // output chunk of the expected size.
      if (static_cast<std::uint64_t>(registry.size()) > registryBytes) break;
      Progress(QStringLiteral("Extracting registry"), registry.size());
    }
    // All four must hold: the stream ended, all registry bytes were read, none were left unused,
    // and the result has the exact size. The decoding loop below indexes the buffer without
    // further checks and depends on the last one.
    if (result != Z_STREAM_END || left != 0 || stream.avail_in != 0 ||
        static_cast<std::uint64_t>(registry.size()) != registryBytes) {
      CloseArchive();
      Raise(registryError);
    }
  }

  std::vector<TZLBEntry> entries(trailer.Count);
  for (std::uint32_t i = 0; i < trailer.Count; ++i) {
    if (!DecodeEntry(registry.constData() + i * entrySize, trailer.Version, entries[i])) Corrupted();
  }
  if (!CheckEntries(entries, trailer.DataSize)) Corrupted();
  Trailer_ = trailer;
  OldFormat_ = trailer.Version == 1;
  Start_ = start;
  Entries_ = std::move(entries);
}

// Writes nothing yet; the file appears when AddFiles or UpdateFiles commits. An existing file or
// link of that name is refused.
void TZLBArc2::CreateArchive(const QString& FileName) {
  CloseArchive();
  if (EntryExists(FileName)) Raise(QStringLiteral("%1 already exists in the archive").arg(FileName));
  FileName_ = FileName;
  New_ = true;
  Start_ = 0;
}

// Only resets the state in memory. No file handle is held between calls, and there are no pending
// changes to write.
void TZLBArc2::CloseArchive() {
  Entries_.clear();
  Trailer_ = TZLBTrailer();
  FileName_.clear();
  New_ = false;
  OldFormat_ = false;
  Start_ = -1;
}

void TZLBArc2::CheckOpen() const {
  if (!IsOpen()) Raise(QStringLiteral("No archive is currently open"));
}

void TZLBArc2::CheckWritable() const {
  CheckOpen();
  // Version 1 archives can be read and extracted but not rewritten.
  if (OldFormat_) {
    Raise(QStringLiteral("The specified archive file was created by an older version of ZLBArchive.\r\n"
                         "Please convert this archive before trying to modify/update it"));
  }
}

int TZLBArc2::FileCount() const {
  CheckOpen();
  return static_cast<int>(Entries_.size());
}

void TZLBArc2::GetEntry(int Index, TZLBEntry& Entry) const {
  CheckOpen();
  if (Index < 0 || Index >= static_cast<int>(Entries_.size())) Raise(QStringLiteral("Index out of bounds"));
  Entry = Entries_[static_cast<std::size_t>(Index)];
}

// Accepts a bare name or the full stored path and answers the first match in archive order.
// "docs/A.txt" is turned into "docs\A.txt" and finds folder "docs\" with name "a.txt"; plain
// "a.txt" finds the first such file in any folder.
int TZLBArc2::IndexOf(const QString& Name) const {
  CheckOpen();
  const QString wanted = QString(Name).replace(u'/', u'\\');
  for (std::size_t i = 0; i < Entries_.size(); ++i) {
    const TZLBEntry& entry = Entries_[i];
    if (entry.Name.compare(wanted, Qt::CaseInsensitive) == 0 ||
        (entry.Folder + entry.Name).compare(wanted, Qt::CaseInsensitive) == 0) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

// ---------------------------------------------------------------- writing

void TZLBArc2::GetTempFileName(QString& FileName) {
  const QString folder = TempFolder.isEmpty() ? GetTempDir() : TempFolder;
  QTemporaryFile file(QDir(folder).filePath(QStringLiteral("ZLBXXXXXX")));
  // The file outlives this object, so the name stays reserved until the caller opens it. Deleting
  // it is the caller's task.
  file.setAutoRemove(false);
  if (!file.open()) Raise(QStringLiteral("Unable to create a temporary file in %1").arg(folder));
  FileName = file.fileName();
}

void TZLBArc2::CollectFiles(const QString& Folder, QStringList& Files) {
  const QDir dir(Folder);
  const auto entries = dir.entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
  for (const QFileInfo& entry : entries) {
    // Links to files and to folders are both passed over, which also keeps the recursion from
    // running in circles.
    if (entry.isSymLink()) continue;
    if (entry.isDir()) {
      if (!RecursePaths) continue;
      if (SavePaths) Files.append(entry.filePath() + u'/');
      CollectFiles(entry.filePath(), Files);
    } else if (entry.isFile()) {
      Files.append(entry.filePath());
    }
  }
}

// A folder is replaced by the files below it, or by nothing when RecursePaths is off. Names that
// do not exist are kept as they are and fail later in AddOneFile.
QStringList TZLBArc2::ExpandFolders(const QStringList& Files) {
  QStringList files;
  for (const QString& name : Files) {
    const QFileInfo info(name);
    if (info.isDir()) {
      if (RecursePaths) CollectFiles(name, files);
    } else {
      files.append(name);
    }
  }
  // Folder entries of CollectFiles carry no data.
  files.erase(std::remove_if(files.begin(), files.end(), [](const QString& f) { return f.endsWith(u'/'); }),
              files.end());
  return files;
}

// Answers the absolute folder without its root, with backslashes and a closing one.
// "/srv/docs/a.txt" gives "srv\docs\" if both parts pass IsPlainEntryName; a file directly under
// the root gives empty text. Adding and updating both build the stored name with it, so the two
// agree.
QString TZLBArc2::StoredFolderOf(const QString& FilePath) const {
  if (!SavePaths) return QString();
  QString folder = QFileInfo(FilePath).absolutePath();
  const qsizetype colon = folder.indexOf(u':');
  // Everything up to the first colon is dropped: "/srv/C:/data" leaves "/data".
  if (colon >= 0) folder = folder.mid(colon + 1);
  QStringList parts;
  for (const QString& part : folder.replace(u'\\', u'/').split(u'/', Qt::SkipEmptyParts)) {
    if (IsPlainEntryName(part)) parts.append(part);
  }
  return parts.isEmpty() ? QString() : parts.join(u'\\') + u'\\';
}

// Opens the new file and, unless the archive has just been created, the old one to copy from. The
// caller must copy the leading bytes before anything else, since entry offsets are taken relative
// to State.Start.
void TZLBArc2::BeginRewrite(TWriteState& State) {
  if (!State.Out.Begin(FileName_)) Raise(kCannotOpen.arg(FileName_));
  State.Start = New_ ? 0 : Start_;
  if (New_) return;
  State.Old.setFileName(FileName_);
  if (!State.Old.open(QIODevice::ReadOnly)) Raise(kCannotOpen.arg(FileName_));
}

// Appends one file's bytes to the new archive and fills Entry to match. An input that cannot be
// read gives false with nothing left behind in the output, so the caller may go on with the next
// file. A failed write to the archive raises instead, because the whole rewrite is then lost.
bool TZLBArc2::AddOneFile(TWriteState& State, const QString& FilePath, bool Encrypt, TZLBEntry& Entry) {
  QFile in(FilePath);
  if (!in.open(QIODevice::ReadOnly)) return false;
  const std::int64_t sizeAtOpen = in.size();
  Entry = TZLBEntry();
  Entry.Name = QFileInfo(FilePath).fileName();
  Entry.Folder = StoredFolderOf(FilePath);
  Entry.Offset = static_cast<std::uint64_t>(State.Out.Size() - State.Start);
  const std::int64_t entryStart = State.Out.Size();
  const std::uint32_t crcBefore = State.Crc;
  const QString text = QStringLiteral("Updating %1").arg(Entry.Name);
  // Takes the output and its running CRC back to where this file began; restoring one without the
  // other would make the trailer's CRC wrong.
  const auto rollBack = [&] {
    if (!State.Out.CutTo(entryStart)) Raise(kCannotOpen.arg(FileName_));
    State.Crc = crcBefore;
  };
  const auto writeFailed = [&] { Raise(kCannotOpen.arg(FileName_)); };

  if (Encrypt && OnEncryptStream) {
    // This branch holds the whole file in memory, so larger ones are turned down. The limit is in
    // MiB: 16 allows 16777216 bytes. The product is taken in 64 bits.
    if (sizeAtOpen > std::int64_t{MaxMemoryUsage} * 1024 * 1024) return false;
    QByteArray plain = in.readAll();
    if (in.error() != QFileDevice::NoError) return false;
    Entry.UncompressedSize = static_cast<std::uint64_t>(plain.size());
    // The CRC is of the plain bytes, matching ExtractToStream, which checks after decrypting and
    // inflating.
    Entry.Crc = UpdateCrc32(0, plain.constData(), static_cast<std::size_t>(plain.size()));
    QByteArray packed(static_cast<qsizetype>(compressBound(static_cast<uLong>(plain.size()))), '\0');
    uLongf packedSize = static_cast<uLongf>(packed.size());
    // Compression has to come before encryption, since encrypted bytes hardly shrink. compress2
    // takes the buffer's capacity in packedSize and puts the real length there. The packed form
    // counts only if it is strictly smaller.
    const bool smaller = CompressionLevel != TFileCompressionLevel::fcNone &&
                         compress2(reinterpret_cast<Bytef*>(packed.data()), &packedSize,
                                   reinterpret_cast<const Bytef*>(plain.constData()), static_cast<uLong>(plain.size()),
                                   ZlibLevel(CompressionLevel)) == Z_OK &&
                         packedSize < static_cast<uLongf>(plain.size());
    packed.truncate(static_cast<qsizetype>(packedSize));
    QBuffer source(smaller ? &packed : &plain);
    QByteArray sealed;
    QBuffer dest(&sealed);
    source.open(QIODevice::ReadOnly);
    dest.open(QIODevice::WriteOnly);
    OnEncryptStream(source, dest, Password);
    // An empty result is taken as a failed encryption, and nothing has been written at this point.
    if (sealed.isEmpty()) return false;
    Entry.Mode = smaller ? smCompressedEncrypted : smStoredEncrypted;
    Entry.Level = smaller ? static_cast<std::uint8_t>(CompressionLevel) : 0;
    // For stored data the size is left at 0; extraction then goes by UncompressedSize.
    Entry.CompressedSize = smaller ? packedSize : 0;
    Entry.EncryptedSize = static_cast<std::uint64_t>(sealed.size());
    if (!State.Put(sealed.constData(), static_cast<std::size_t>(sealed.size()))) writeFailed();
    State.Done += sizeAtOpen;
    Progress(text, State.Done);
    return true;
  }

  std::vector<char> chunk(kCopyChunk);
  std::vector<char> packed(kCopyChunk);
  const std::int64_t doneBefore = State.Done;
  // An empty file skips deflate, which could only make it longer, and is stored with no bytes at
  // all.
  if (CompressionLevel != TFileCompressionLevel::fcNone && sizeAtOpen > 0) {
    // Deflate straight into the archive; should the result not come out
    // smaller than the file, it is cut off again and the bytes stored.
    z_stream stream{};
    if (deflateInit(&stream, ZlibLevel(CompressionLevel)) != Z_OK) Raise(kCannotOpen.arg(FileName_));
    std::unique_ptr<z_stream, int (*)(z_stream*)> guard(&stream, deflateEnd);
    std::uint32_t crc = 0;
    std::int64_t read = 0;
    std::uint64_t produced = 0;
    bool readFailed = false;
    bool tooLarge = false;
    // Each pass feeds one chunk. A read of 0 switches to Z_FINISH, and that pass, which drains
    // what deflate still holds, is the last.
    for (int flush = Z_NO_FLUSH; flush != Z_FINISH && !tooLarge;) {
      const qint64 got = in.read(chunk.data(), kCopyChunk);
      if (got < 0) {
        readFailed = true;
        break;
      }
      if (got == 0) flush = Z_FINISH;
      crc = UpdateCrc32(crc, chunk.data(), static_cast<std::size_t>(got));
      read += got;
      stream.next_in = reinterpret_cast<Bytef*>(chunk.data());
      stream.avail_in = static_cast<uInt>(got);
      int result = Z_OK;
      // One input chunk may fill the output buffer several times. Without Z_FINISH the loop ends
      // when the input is taken; with it, only at Z_STREAM_END.
      do {
        stream.next_out = reinterpret_cast<Bytef*>(packed.data());
        stream.avail_out = static_cast<uInt>(packed.size());
        result = deflate(&stream, flush);
        const std::size_t have = packed.size() - stream.avail_out;
        produced += have;
        if (have > 0 && !State.Put(packed.data(), have)) writeFailed();
        // Gives up once nothing can be gained: a 100-byte file whose output reaches 100 bytes is
        // stored instead. The larger of the two sizes is used in case the file has grown since it
        // was opened.
        if (produced >= static_cast<std::uint64_t>(std::max(sizeAtOpen, read))) tooLarge = true;
      } while (!tooLarge && (stream.avail_in > 0 || (flush == Z_FINISH && result != Z_STREAM_END)));
      State.Done = doneBefore + read;
      Progress(text, State.Done);
    }
    if (readFailed) {
      rollBack();
      return false;
    }
    // Compared with the bytes really read, since the file may have become shorter than sizeAtOpen.
    if (!tooLarge && produced < static_cast<std::uint64_t>(read)) {
      Entry.Mode = smCompressed;
      Entry.Level = static_cast<std::uint8_t>(CompressionLevel);
      Entry.UncompressedSize = static_cast<std::uint64_t>(read);
      Entry.CompressedSize = produced;
      Entry.Crc = crc;
      return true;
    }
    rollBack();
    // The deflate pass has moved the read position, so storing must begin again at the front.
    if (!in.seek(0)) return false;
  }
  std::uint32_t crc = 0;
  std::int64_t read = 0;
  for (;;) {
    const qint64 got = in.read(chunk.data(), kCopyChunk);
    if (got < 0) {
      rollBack();
      return false;
    }
    if (got == 0) break;
    crc = UpdateCrc32(crc, chunk.data(), static_cast<std::size_t>(got));
    if (!State.Put(chunk.data(), static_cast<std::size_t>(got))) writeFailed();
    read += got;
    // Counted from doneBefore, so a second pass over the same file does not add its bytes twice.
    State.Done = doneBefore + read;
    Progress(text, State.Done);
  }
  Entry.Mode = smStored;
  Entry.Level = 0;
  Entry.UncompressedSize = static_cast<std::uint64_t>(read);
  Entry.Crc = crc;
  return true;
}

// Copies a range of the old archive unchanged, compressed or encrypted as it is. From is a
// position in the file, so callers add Start_ to an entry's offset. A range that cannot be read
// closes the archive as corrupted.
void TZLBArc2::CopyOld(TWriteState& State, std::int64_t From, std::uint64_t Count) {
  if (!State.Old.seek(From)) Corrupted();
  std::vector<char> chunk(kCopyChunk);
  for (std::uint64_t left = Count; left > 0;) {
    const qint64 step = static_cast<qint64>(std::min<std::uint64_t>(kCopyChunk, left));
    if (!ReadFully(State.Old, chunk.data(), step)) Corrupted();
    if (!State.Put(chunk.data(), static_cast<std::size_t>(step))) Raise(kCannotOpen.arg(FileName_));
    left -= static_cast<std::uint64_t>(step);
    State.Done += step;
    Progress(State.Text, State.Done);
  }
}

// Completes the new file in the order the reader expects: registry after the data, trailer last.
// Then it replaces the old archive and loads the result.
void TZLBArc2::FinishRewrite(TWriteState& State) {
  const auto fail = [&] { Raise(kCannotOpen.arg(FileName_)); };
  TZLBTrailer trailer;
  trailer.Count = static_cast<std::uint32_t>(State.Entries.size());
  // Must be taken before the registry is written, or the registry would be counted as entry data.
  trailer.DataSize = static_cast<std::uint64_t>(State.Out.Size() - State.Start);
  QByteArray raw;
  raw.reserve(static_cast<qsizetype>(State.Entries.size()) * kZLBEntrySize);
  for (const TZLBEntry& entry : State.Entries) raw += EncodeEntry(entry);
  Progress(QStringLiteral("Writing archive registry"), 0);
  QByteArray packed(static_cast<qsizetype>(compressBound(static_cast<uLong>(raw.size()))), '\0');
  uLongf packedSize = static_cast<uLongf>(packed.size());
  if (compress2(reinterpret_cast<Bytef*>(packed.data()), &packedSize, reinterpret_cast<const Bytef*>(raw.constData()),
                static_cast<uLong>(raw.size()), ZlibLevel(CompressionLevel)) == Z_OK) {
    packed.truncate(static_cast<qsizetype>(packedSize));
    // Set even when the packed registry came out no smaller; the flag tells the format, not a
    // gain. The raw form serves when compress2 fails.
    trailer.RegistryCompressed = true;
  } else {
    packed = raw;
  }
  trailer.RegistrySize = static_cast<std::uint32_t>(packed.size());
  if (!State.Put(packed.constData(), static_cast<std::size_t>(packed.size()))) fail();
  // Read after the registry has gone through Put, so that the CRC includes it.
  trailer.Crc = State.Crc;
  const QByteArray tail = EncodeTrailer(trailer);
  if (!State.Out.Write(tail.constData(), static_cast<std::size_t>(tail.size()))) fail();
  if (OnProgress && !Destroying_) OnProgress(QStringLiteral("Moving and renaming the temporary file"), 0);
  State.Old.close();
  if (!State.Out.Commit()) fail();
  // OpenArchive first clears FileName_, so it is given a copy of the name.
  const QString name = FileName_;
  New_ = false;
  OpenArchive(name);
}

// Keeps the existing entries and appends the new ones behind the old data, where the old registry
// used to be. Files that cannot be read are logged and left out, and the rest are still added.
void TZLBArc2::AddFiles(const QStringList& Files, bool Encrypt) {
  CheckWritable();
  const QStringList files = ExpandFolders(Files);
  TWriteState state;
  BeginRewrite(state);
  Total_ = 0;
  for (const QString& file : files) Total_ += std::max<std::int64_t>(0, QFileInfo(file).size());
  // The old offsets stay valid, because the leading bytes and the data are copied to the same
  // positions.
  state.Entries = Entries_;
  // The bytes before the registry stay as they are.
  if (!New_) CopyOld(state, 0, static_cast<std::uint64_t>(Start_) + Trailer_.DataSize);
  // Copying has advanced the counter, while Total_ covers just the files to be added.
  state.Done = 0;
  for (const QString& file : files) {
    TZLBEntry entry;
    const QString stored = StoredFolderOf(file) + QFileInfo(file).fileName();
    const bool known = std::any_of(state.Entries.begin(), state.Entries.end(), [&](const TZLBEntry& e) {
      return (e.Folder + e.Name).compare(stored, Qt::CaseInsensitive) == 0;
    });
    if (known && OnErrorLogged && !Destroying_) OnErrorLogged(QStringLiteral("%1 already exists in the archive").arg(stored));
    if (!AddOneFile(state, file, Encrypt, entry)) {
      if (OnErrorLogged && !Destroying_) OnErrorLogged(kCannotOpen.arg(file));
      continue;
    }
    state.Entries.push_back(entry);
    if (OnFileAddUpdate && !Destroying_) OnFileAddUpdate();
  }
  FinishRewrite(state);
}

// Replaces entries that are already in the archive and keeps their order; given files without a
// matching entry are ignored. Unlike AddFiles, it raises when a matched file cannot be read, and
// since nothing has been committed, the old archive stays.
void TZLBArc2::UpdateFiles(const QStringList& Files, bool Encrypt) {
  CheckWritable();
  const QStringList files = ExpandFolders(Files);
  TWriteState state;
  BeginRewrite(state);
  state.Text = QStringLiteral("Updating %1").arg(QFileInfo(FileName_).fileName());
  Total_ = 0;
  for (const TZLBEntry& entry : Entries_) Total_ += static_cast<std::int64_t>(entry.StoredSize());
  // The bytes before the archive stay as they are.
  if (!New_) CopyOld(state, 0, static_cast<std::uint64_t>(Start_));
  state.Done = 0;
  for (const TZLBEntry& old : Entries_) {
    const auto match = std::find_if(files.begin(), files.end(), [&](const QString& file) {
      return (StoredFolderOf(file) + QFileInfo(file).fileName()).compare(old.Folder + old.Name, Qt::CaseInsensitive) ==
             0;
    });
    if (match == files.end()) {
      TZLBEntry copied = old;
      // Replaced entries before this one may have changed size. If the first entry shrinks from
      // 100 bytes to 60, the second moves from offset 100 to 60.
      copied.Offset = static_cast<std::uint64_t>(state.Out.Size() - state.Start);
      CopyOld(state, Start_ + static_cast<std::int64_t>(old.Offset), old.StoredSize());
      state.Entries.push_back(copied);
      continue;
    }
    TZLBEntry entry;
    if (!AddOneFile(state, *match, Encrypt, entry)) Raise(kCannotOpen.arg(*match));
    state.Entries.push_back(entry);
    if (OnFileAddUpdate && !Destroying_) OnFileAddUpdate();
  }
  FinishRewrite(state);
}

// ------------------------------------------------------------- extracting

bool TZLBArc2::ExtractToStream(int Index, QIODevice& Dest, QIODevice* ArchiveStream) {
  TZLBEntry entry;
  GetEntry(Index, entry);
  QFile own;
  QIODevice* source = ArchiveStream;
  // Without a stream from the caller the archive is opened for this one call.
  if (source == nullptr) {
    own.setFileName(FileName_);
    if (!own.open(QIODevice::ReadOnly)) Raise(kCannotOpen.arg(FileName_));
    source = &own;
  }
  if (!source->seek(Start_ + static_cast<std::int64_t>(entry.Offset))) Raise(kCorrupted);
  std::uint64_t stored = entry.StoredSize();

  // Encrypted entries are first decrypted into a temporary file, which is
  // then read as the entry's stored bytes.
  std::unique_ptr<QFile> decrypted;
  if (entry.Mode == smCompressedEncrypted || entry.Mode == smStoredEncrypted) {
    if (Password.isEmpty()) Raise(QStringLiteral("No password given for encrypted file"));
    if (!OnDecryptStream) Raise(QStringLiteral("No decryption algorithm found"));
    QString temporary;
    GetTempFileName(temporary);
    decrypted = std::make_unique<QFile>(temporary);
    const auto remove = [&] { QFile::remove(temporary); };
    if (!decrypted->open(QIODevice::ReadWrite)) {
      remove();
      Raise(kCannotOpen.arg(temporary));
    }
    try {
      OnDecryptStream(*source, *decrypted, Password, static_cast<std::int64_t>(stored));
    } catch (...) {
      // The file would otherwise stay behind, since GetTempFileName switches automatic removal
      // off.
      remove();
      throw;
    }
    remove();  // the open handle keeps it readable
    // From here on the length is that of the decrypted bytes, no longer of the encrypted ones.
    // Anything but an exact match with the registry is refused.
    stored = entry.Mode == smCompressedEncrypted ? entry.CompressedSize : entry.UncompressedSize;
    if (static_cast<std::uint64_t>(decrypted->size()) != stored || !decrypted->seek(0)) Raise(kCorrupted);
    source = decrypted.get();
  }

  const QString text = QStringLiteral("Extracting %1").arg(entry.Name);
  Total_ = static_cast<std::int64_t>(entry.UncompressedSize);
  std::uint32_t crc = 0;
  std::vector<char> in(kCopyChunk);
  if (entry.Mode == smStored || entry.Mode == smStoredEncrypted) {
    for (std::uint64_t left = stored, done = 0; left > 0;) {
      const qint64 step = static_cast<qint64>(std::min<std::uint64_t>(kCopyChunk, left));
      if (!ReadFully(*source, in.data(), step)) Raise(kCorrupted);
      crc = UpdateCrc32(crc, in.data(), static_cast<std::size_t>(step));
      if (!WriteFully(Dest, in.data(), step)) Raise(QStringLiteral("Error extracting file %1").arg(entry.Name));
      left -= static_cast<std::uint64_t>(step);
      done += static_cast<std::uint64_t>(step);
      Progress(text, static_cast<std::int64_t>(done));
    }
  } else {
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK) Raise(kCorrupted);
    std::unique_ptr<z_stream, int (*)(z_stream*)> guard(&stream, inflateEnd);
    char out[kInflateChunk];
    std::uint64_t left = stored;
    std::uint64_t produced = 0;
    int result = Z_OK;
    // Inflate exactly the uncompressed size; then the stream must end with
    // no byte more and no stored byte left over.
    while (result != Z_STREAM_END) {
      if (stream.avail_in == 0) {
        if (left == 0) Raise(kCorrupted);
        const qint64 step = static_cast<qint64>(std::min<std::uint64_t>(kCopyChunk, left));
        if (!ReadFully(*source, in.data(), step)) Raise(kCorrupted);
        left -= static_cast<std::uint64_t>(step);
        stream.next_in = reinterpret_cast<Bytef*>(in.data());
        stream.avail_in = static_cast<uInt>(step);
      }
      const std::uint64_t room = entry.UncompressedSize - produced;
      // One byte of room past the end shows a stream that runs on.
      const auto want = static_cast<uInt>(std::min<std::uint64_t>(sizeof out, room == 0 ? 1 : room));
      stream.next_out = reinterpret_cast<Bytef*>(out);
      stream.avail_out = want;
      result = inflate(&stream, Z_NO_FLUSH);
      // Z_BUF_ERROR just says that no progress was possible, for instance for want of input, and
      // the next pass supplies more.
      if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR) Raise(kCorrupted);
      const uInt have = want - stream.avail_out;
      // With 5000 bytes expected the calls offer at most 4096, then 904, then 1; a byte that lands
      // in that last one is too many.
      if (have > room) Raise(kCorrupted);
      // Input is at hand and yet nothing moves; without this check the loop would never end.
      if (result == Z_BUF_ERROR && have == 0 && stream.avail_in > 0) Raise(kCorrupted);
      crc = UpdateCrc32(crc, out, have);
      if (have > 0 && !WriteFully(Dest, out, have)) Raise(QStringLiteral("Error extracting file %1").arg(entry.Name));
      produced += have;
      Progress(text, static_cast<std::int64_t>(produced));
    }
    if (produced != entry.UncompressedSize || left != 0 || stream.avail_in != 0) Raise(kCorrupted);
  }
  if (VerifyFileCRC && crc != entry.Crc) Raise(QStringLiteral("%1 failed CRC check").arg(entry.Name));
  if (OnStreamExtracted && !Destroying_) OnStreamExtracted();
  Idle();
  return true;
}

// Resolves the target folder, asks about an existing file, and lets ExtractToStream fill a
// temporary one. The rename comes after all checks, so a damaged entry leaves an existing file as
// it was.
void TZLBArc2::WriteEntryTo(int Index, const QString& Folder) {
  TZLBEntry entry;
  GetEntry(Index, entry);
  // Doubled delimiters reduced, the trailing one removed.
  QString base = QString(Folder).replace(u'\\', u'/');
  while (base.contains(QLatin1String("//"))) base.replace(QLatin1String("//"), QLatin1String("/"));
  while (base.size() > 1 && base.endsWith(u'/')) base.chop(1);
  QString folder;
  // A missing target folder is made for the owner alone (its parents as
  // usual).
  if (!QFileInfo(base).isDir() && QDir().mkpath(QFileInfo(base).absolutePath())) {
    ::mkdir(Native(base).constData(), 0700);
  }
  if (!QFileInfo(base).isDir() ||
      !MakeFolderInside(base, ExtractWithPath ? entry.Folder : QString(), folder)) {
    Raise(QStringLiteral("Error extracting file to %1").arg(base));
  }
  const QString target = folder + entry.Name;
  if (EntryExists(target)) {
    // Without a handler an existing file is replaced.
    bool replace = true;
    if (OnReplaceFile && !Destroying_) OnReplaceFile(target, replace);
    if (!replace) return;
  }
  TReplacingDevice out;
  if (!out.Begin(target)) Raise(QStringLiteral("Error extracting file to %1").arg(folder));
  ExtractToStream(Index, out);
  if (!out.Commit()) Raise(QStringLiteral("Error extracting file to %1").arg(folder));
  if (OnFileExtracted && !Destroying_) OnFileExtracted(folder + entry.Name);
}

// One failing entry does not stop the others. Failures of this class are passed to OnErrorLogged
// and not to the caller; other exceptions end the loop.
void TZLBArc2::ExtractAll(const QString& Folder) {
  CheckOpen();
  for (int i = 0; i < static_cast<int>(Entries_.size()); ++i) {
    try {
      WriteEntryTo(i, Folder);
    } catch (const EZLBArchiveError& error) {
      if (OnErrorLogged && !Destroying_) OnErrorLogged(QString::fromStdString(error.what()));
    }
  }
}

void TZLBArc2::ExtractFile(const QString& Folder, int Index) {
  CheckOpen();
  WriteEntryTo(Index, Folder);
}

// --------------------------------------------------------------- progress

void TZLBArc2::Progress(const QString& Text, std::int64_t Done) {
  if (!OnProgress || Destroying_) return;
  // Done may exceed Total_, for example when an updated file has more bytes than its old stored
  // form, so it is capped: 50 of 200 gives 25, and 300 of 200 gives 100. With nothing to do the
  // answer is 100.
  const int percent = Total_ <= 0 ? 100 : static_cast<int>(std::min<std::int64_t>(Done, Total_) * 100 / Total_);
  OnProgress(Text, percent);
}

// Sets a progress display back to 0 with the archive's name after an operation.
void TZLBArc2::Idle() {
  if (OnProgress && !Destroying_) OnProgress(FileName_, 0);
}

}  // namespace vl
