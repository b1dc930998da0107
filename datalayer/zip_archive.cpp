/*
 * Wraps one libzip handle, which the adding, listing, testing and extracting methods share and
 * need open. Additions are queued on the handle, and file contents are read and compressed when
 * CloseArchive runs. Extraction goes in two passes: the first checks the matching entries and sums
 * their sizes, the second writes them one by one through a replacing file. An abort asked for in
 * the overall progress event is kept in a member flag, which both the close and the extraction
 * loop look at.
 */
#include "datalayer/zip_archive.h"

#include <fnmatch.h>
#include <sys/stat.h>
#include <zip.h>

#include <memory>
#include <vector>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "datalayer/replacing_file.h"

namespace vl {
namespace {

constexpr std::size_t kCopyChunk = 64 * 1024;

QByteArray Native(const QString& Path) { return QFile::encodeName(Path); }

QString StoredName(const char* Name) { return QString::fromUtf8(Name).replace(u'\\', u'/'); }

bool MaskMatches(const QString& Mask, const QString& StoredPath) {
  if (Mask == QLatin1String("*.*") || Mask == QLatin1String("*")) return !StoredPath.endsWith(u'/');
  const QString subject = Mask.contains(u'/') ? StoredPath : StoredPath.section(u'/', -1);
  return ::fnmatch(Mask.toUtf8().constData(), subject.toUtf8().constData(), FNM_CASEFOLD) == 0;
}

// The stored path as a path below the base folder, or empty text when it is
// absolute or climbs out of it.
QString SafeRelativePath(const QString& StoredPath) {
  // A colon is refused along with a leading slash, so a drive prefix such as "C:" does not get
  // through.
  if (StoredPath.isEmpty() || StoredPath.startsWith(u'/') || StoredPath.contains(u':')) return QString();
  // The path is rebuilt from its parts, which drops empty and "." ones: "a/./b//c.txt" becomes
  // "a/b/c.txt".
  QStringList parts;
  for (const QString& part : StoredPath.split(u'/', Qt::SkipEmptyParts)) {
    if (part == QLatin1String("..")) return QString();
    if (part != QLatin1String(".")) parts.append(part);
  }
  if (parts.isEmpty()) return QString();
  QString path = parts.join(u'/');
  // The closing slash was lost in the split and is put back, because ExtractFiles knows a folder
  // entry by it.
  if (StoredPath.endsWith(u'/')) path += u'/';
  return path;
}

// An empty folder stays empty; adding a slash would turn it into the root folder.
QString WithSlash(const QString& Folder) {
  return Folder.isEmpty() || Folder.endsWith(u'/') ? Folder : Folder + u'/';
}

// Whether the entry's stored attributes (Unix ones) say link, device or
// anything else that is neither a file nor a folder.
bool StoredAsSpecial(zip* Archive, zip_uint64_t Index) {
  zip_uint8_t system = 0;
  zip_uint32_t attributes = 0;
  // Attributes that cannot be read count as special, so ExtractFiles refuses the entry.
  if (zip_file_get_external_attributes(Archive, Index, 0, &system, &attributes) != 0) return true;
  if (system != ZIP_OPSYS_UNIX) return false;
  // The Unix mode sits in the upper 16 bits. For 0xA1FF0000 the shift gives 0xA1FF, and the mask
  // leaves 0xA000, a symbolic link. A type of 0 means none was recorded and passes as ordinary.
  const mode_t type = static_cast<mode_t>(attributes >> 16) & S_IFMT;
  return type != 0 && type != S_IFREG && type != S_IFDIR;
}

// Makes the folders of Relative below Base (mode 0700), refusing a link or a
// file among them.
bool MakeFoldersBelow(const QString& Base, const QString& Relative) {
  QString folder = WithSlash(Base);
  for (const QString& part : Relative.split(u'/', Qt::SkipEmptyParts)) {
    folder += part;
    struct stat info {};
    const QByteArray path = Native(folder);
    // The path has no trailing slash yet; with one, lstat would follow a link and report the
    // folder behind it.
    if (::lstat(path.constData(), &info) != 0) {
      if (::mkdir(path.constData(), 0700) != 0) return false;
    } else if (!S_ISDIR(info.st_mode)) {
      return false;
    }
    folder += u'/';
  }
  return true;
}

}  // namespace

TVlZipArchive::~TVlZipArchive() {
  if (Archive_ != nullptr) zip_discard(Archive_);
}

void TVlZipArchive::OpenArchive(const QString& FileName) { Open(FileName, 0); }

void TVlZipArchive::CreateArchive(const QString& FileName) { Open(FileName, ZIP_CREATE | ZIP_TRUNCATE); }

void TVlZipArchive::Open(const QString& FileName, int Flags) {
  // Closing writes what is pending in the previous archive, so this can raise before the new file
  // is touched.
  if (Archive_ != nullptr) CloseArchive();
  int error = 0;
  zip* archive = zip_open(Native(FileName).constData(), Flags, &error);
  if (archive == nullptr) {
    zip_error_t details;
    zip_error_init_with_code(&details, error);
    const QString text = QString::fromUtf8(zip_error_strerror(&details));
    zip_error_fini(&details);
    throw EZipArchiveError(QStringLiteral("%1: %2").arg(FileName, text).toStdString());
  }
  // The members change only once zip_open has succeeded. The abort flag is cleared here and
  // nowhere else, so an abort lasts until the next open.
  Archive_ = archive;
  FileName_ = FileName;
  Aborted_ = false;
}

void TVlZipArchive::CloseArchive() {
  if (Archive_ == nullptr) return;
  // The callbacks are registered just before zip_close, which does the actual writing. 0.01 asks
  // for steps of one percent; adding 0.5 rounds, so 0.456 is reported as 46.
  zip_register_progress_callback_with_state(
      Archive_, 0.01,
      [](zip*, double Progress, void* State) {
        static_cast<TVlZipArchive*>(State)->ReportOverall(static_cast<int>(Progress * 100 + 0.5));
      },
      nullptr, this);
  // A nonzero answer makes zip_close give up, and the abort then leaves through the error path
  // below.
  zip_register_cancel_callback_with_state(
      Archive_, [](zip*, void* State) { return static_cast<TVlZipArchive*>(State)->Aborted_ ? 1 : 0; }, nullptr,
      this);
  if (zip_close(Archive_) == 0) {
    Archive_ = nullptr;
    return;
  }
  // A failed zip_close keeps the handle alive. Its message belongs to the handle, so the text is
  // copied before zip_discard frees it.
  const QString text = QString::fromUtf8(zip_strerror(Archive_));
  zip_discard(Archive_);
  Archive_ = nullptr;
  throw EZipArchiveError(QStringLiteral("%1: %2").arg(FileName_, text).toStdString());
}

void TVlZipArchive::CheckActive() const {
  if (Archive_ == nullptr) throw EZipArchiveError("No archive is open");
}

void TVlZipArchive::Fail(const QString& What) const {
  throw EZipArchiveError(QStringLiteral("%1: %2").arg(FileName_, What).toStdString());
}

void TVlZipArchive::ReportOverall(int Percent) {
  if (!OnOverallProgress || Aborted_) return;
  bool abort = false;
  OnOverallProgress(Percent, abort);
  // The flag is only ever raised here; a later event that leaves abort false cannot take an abort
  // back.
  if (abort) Aborted_ = true;
}

int TVlZipArchive::AddFiles(const QString& Mask) {
  CheckActive();
  int added = 0;
  AddFolder(WithSlash(BaseDir), QString(), Mask, added);
  return added;
}

// Walks one folder level and calls itself for subfolders. Prefix is the stored path so far, empty
// or ending in a slash, so file "x.txt" under prefix "a/b/" is stored as "a/b/x.txt".
void TVlZipArchive::AddFolder(const QString& Folder, const QString& Prefix, const QString& Mask, int& Added) {
  const QDir dir(Folder.isEmpty() ? QStringLiteral(".") : Folder);
  const auto entries = dir.entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
  for (const QFileInfo& entry : entries) {
    const QString stored = Prefix + entry.fileName();
    // Linked folders are not entered, which keeps a link to a parent from recursing without end.
    // They are no regular files either, so the check below drops them.
    if (entry.isDir() && !entry.isSymLink()) {
      if (!Recurse) continue;
      if (StoreFolders && zip_dir_add(Archive_, (stored + u'/').toUtf8().constData(), ZIP_FL_ENC_UTF_8) < 0) {
        Fail(QString::fromUtf8(zip_strerror(Archive_)));
      }
      AddFolder(WithSlash(entry.filePath()), stored + u'/', Mask, Added);
      continue;
    }
    if (!entry.isFile() || !MaskMatches(Mask, stored)) continue;
    // Start 0 and length -1 mean the whole file. The contents are read during CloseArchive, so the
    // file must stay in place until then.
    zip_source_t* source = zip_source_file_create(Native(entry.filePath()).constData(), 0, -1, nullptr);
    if (source == nullptr) Fail(QStringLiteral("cannot read %1").arg(entry.filePath()));
    const zip_int64_t index =
        zip_file_add(Archive_, stored.toUtf8().constData(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
    if (index < 0) {
      // The archive takes over the source only on success; after a failure it still belongs to
      // this method.
      zip_source_free(source);
      Fail(QString::fromUtf8(zip_strerror(Archive_)));
    }
    const bool store = CompressionLevel == TZipCompression::zcNone;
    zip_set_file_compression(Archive_, static_cast<zip_uint64_t>(index), store ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 0);
    ++Added;
  }
}

bool TVlZipArchive::FileExists(const QString& Name) const {
  CheckActive();
  const QString wanted = QString(Name).replace(u'\\', u'/');
  return zip_name_locate(Archive_, wanted.toUtf8().constData(), ZIP_FL_NOCASE | ZIP_FL_ENC_GUESS) >= 0;
}

QStringList TVlZipArchive::FileNames() const {
  CheckActive();
  QStringList names;
  const zip_int64_t count = zip_get_num_entries(Archive_, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* name = zip_get_name(Archive_, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_GUESS);
    if (name == nullptr) continue;
    const QString stored = StoredName(name);
    if (!stored.endsWith(u'/')) names.append(stored);
  }
  return names;
}

// Builds the whole name list at each call, so a loop should keep the result.
int TVlZipArchive::FileCount() const { return static_cast<int>(FileNames().size()); }

// The first loop only collects and checks, so a refused entry stops the work while the disk is
// still unchanged. Failures in the second loop leave the files written before them in place.
int TVlZipArchive::ExtractFiles(const QString& Mask) {
  CheckActive();
  const QString base = WithSlash(BaseDir.isEmpty() ? QDir::currentPath() : BaseDir);
  struct TEntry {
    zip_int64_t Index;
    QString Path;
    zip_uint64_t Size;
  };
  std::vector<TEntry> entries;
  zip_uint64_t total = 0;
  const zip_int64_t count = zip_get_num_entries(Archive_, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t stat;
    if (zip_stat_index(Archive_, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_GUESS, &stat) != 0 ||
        (stat.valid & ZIP_STAT_NAME) == 0) {
      Fail(QString::fromUtf8(zip_strerror(Archive_)));
    }
    const QString stored = StoredName(stat.name);
    // MaskMatches turns folder entries down for "*.*"; the second condition lets them in, so that
    // empty folders are made too. With "*" they stay out.
    if (!MaskMatches(Mask, stored) && !(stored.endsWith(u'/') && Mask == QLatin1String("*.*"))) continue;
    const QString relative = SafeRelativePath(stored);
    if (relative.isEmpty()) Fail(QStringLiteral("entry %1 lies outside the target folder").arg(stored));
    if (StoredAsSpecial(Archive_, static_cast<zip_uint64_t>(i))) {
      Fail(QStringLiteral("entry %1 is neither a file nor a folder").arg(stored));
    }
    // The size serves progress alone, so an unknown one may count as 0.
    const zip_uint64_t size = (stat.valid & ZIP_STAT_SIZE) != 0 ? stat.size : 0;
    entries.push_back({i, relative, size});
    total += size;
  }
  int written = 0;
  zip_uint64_t done = 0;
  for (const TEntry& entry : entries) {
    const QString target = base + entry.Path;
    if (!QDir().mkpath(base)) Fail(QStringLiteral("cannot create %1").arg(base));
    if (entry.Path.endsWith(u'/')) {
      if (!MakeFoldersBelow(base, entry.Path)) Fail(QStringLiteral("cannot create %1").arg(target));
      continue;
    }
    if (QFileInfo::exists(target)) {
      // With zoConfirm and no handler the answer stays false and the existing file is kept.
      bool overwrite = OverwriteMode == TZipOverwrite::zoAlways;
      if (OverwriteMode == TZipOverwrite::zoConfirm && OnConfirmOverwrite) OnConfirmOverwrite(entry.Path, overwrite);
      if (!overwrite) continue;
    }
    // Everything before the last slash: "a/b/c.txt" gives "a/b", and "c.txt" gives empty text, for
    // which no folder is made.
    if (!MakeFoldersBelow(base, entry.Path.section(u'/', 0, -2))) Fail(QStringLiteral("cannot create %1").arg(target));
    ExtractEntry(entry.Index, target);
    ++written;
    done += entry.Size;
    if (OnFileProgress) {
      bool abort = false;
      OnFileProgress(entry.Path, 100, abort);
      if (abort) Fail(QStringLiteral("extraction aborted"));
    }
    // An extraction of empty files has a total of 0, which must not become a divisor.
    ReportOverall(total == 0 ? 100 : static_cast<int>(done * 100 / total));
    if (Aborted_) Fail(QStringLiteral("extraction aborted"));
  }
  return written;
}

void TVlZipArchive::ExtractEntry(long long Index, const QString& Target) {
  TReplacingFile out;
  if (!out.Begin(Target, 0600)) Fail(QStringLiteral("cannot write %1").arg(Target));
  std::unique_ptr<zip_file_t, int (*)(zip_file_t*)> in(zip_fopen_index(Archive_, static_cast<zip_uint64_t>(Index), 0),
                                                       zip_fclose);
  if (!in) Fail(QString::fromUtf8(zip_strerror(Archive_)));
  std::vector<char> chunk(kCopyChunk);
  for (;;) {
    const zip_int64_t read = zip_fread(in.get(), chunk.data(), chunk.size());
    // libzip also reports a CRC mismatch as a failed read at the end of the data. Commit has not
    // run by then, so the target keeps its old contents.
    if (read < 0) Fail(QStringLiteral("damaged entry for %1").arg(Target));
    if (read == 0) break;
    if (!out.Write(chunk.data(), static_cast<std::size_t>(read))) Fail(QStringLiteral("cannot write %1").arg(Target));
  }
  if (!out.Commit()) Fail(QStringLiteral("cannot write %1").arg(Target));
}

void TVlZipArchive::TestFiles() {
  CheckActive();
  std::vector<char> chunk(kCopyChunk);
  const zip_int64_t count = zip_get_num_entries(Archive_, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    std::unique_ptr<zip_file_t, int (*)(zip_file_t*)> in(zip_fopen_index(Archive_, static_cast<zip_uint64_t>(i), 0),
                                                         zip_fclose);
    if (!in) Fail(QString::fromUtf8(zip_strerror(Archive_)));
    // The data is thrown away, but it has to be read to the end, since the CRC is compared there.
    for (;;) {
      const zip_int64_t read = zip_fread(in.get(), chunk.data(), chunk.size());
      if (read < 0) Fail(QStringLiteral("damaged entry %1").arg(i));
      if (read == 0) break;
    }
  }
}

}  // namespace vl
