// Free routines over the file system: file times and sizes, folder listing,
// sizes, deletion and copying, unique temporary files and folders, numbered
// file names, environment variables in paths and human-readable sizes.
//
// Paths: "/" and "\" are both accepted as delimiters ("\" is taken as "/").
// Folder arguments may end with a delimiter or not.  Entries "." and ".." are
// never listed.  Symbolic links are never followed into folders: a link is
// removed or counted as an entry, never descended.
//
// Temporary files and folders are made only inside GetTempDir() (a private
// folder of the user, mode 0700), always created exclusively (O_EXCL, no
// following of links), files with mode 0600 and folders with 0700.  Prefixes,
// names and extensions must be plain names (no delimiter, not "." or "..");
// otherwise, and when the private folder is unavailable or creation fails for
// any reason but an existing name, the result is empty text.  The counting
// search stops after kMaxTempTries names.
//
// Failures: GetFileDateTime and GetFileSize64 throw std::system_error with the
// system's error code; the others report through their result.
#pragma once

#include <cstdint>
#include <functional>

#include <QString>
#include <QStringList>

namespace vl {

inline constexpr int kMaxTempTries = 100000;

// 100-ns units since 1601-01-01 (UTC) -> days since 1899-12-30; no time-zone
// conversion.  0 gives -109205.0, 116444736000000000 gives 25569.0.
double FileTimeToDateTime(std::int64_t fileTime);

// The file's creation time (its birth time; the last modification time where
// the file system keeps none), as UTC days since 1899-12-30.
double GetFileDateTime(const QString& fileName);

std::int64_t GetFileSize64(const QString& fileName);

// Sum of the sizes of the regular files in the folder, with Recursive also
// of every subfolder (links to folders are not followed).
std::int64_t GetFolderSize(const QString& folder, bool recursive);

// Appends every entry's name, or folder + name with fullPaths.
void ListFolder(const QString& folder, QStringList& list, bool fullPaths);

// True when the folder has no entry, and when it cannot be listed at all.
bool IsDirectoryEmpty(const QString& folder);

// Creates, closes and removes a probe file of a unique name in the folder;
// true when that worked.  No existing file is touched.
bool IsDirectoryWritable(const QString& folder);

// A new empty file "tmp" + random characters in GetTempDir().
QString CreateTempFileName();

// The first GetTempDir() + prefix + n + "." + extension, n = 0, 1, 2 ...
// (decimal, no padding) that could be created; the file is left empty.
QString CreateUniqueTempFile(const QString& prefix, const QString& extension);

// The first folder GetTempDir() + name + n that could be created, with "/".
QString CreateUniqueTempDir(const QString& name);

// The first n from 1 for which prefix + n (at least 8 digits, zero-padded) +
// extension names no entry; extension includes its dot.  -1 when none.
int FindFreeFileNumber(const QString& prefix, const QString& extension);

// The same naming; the first free n greater than start.  fileName is empty
// when no number is left.
void NextFreeNumberedFileName(const QString& prefix, const QString& extension, int start, QString& fileName);

// Removes every file (or link) of the folder whose name matches the mask
// ("*" and "?", case-insensitive; "*.*" matches every name).  Failures are
// ignored.  Folders are never removed.
void DeleteFilesByMask(const QString& folder, const QString& mask);

// Deletes the folder's files; with Recursive also the contents of its
// subfolders, then the emptied subfolders.  Stops with false at the first
// file that cannot be deleted; true when the folder cannot be listed.  The
// folder itself stays.
bool DeleteDirectoryFiles(const QString& folder, bool recursive);

// Progress of CopyDirectory: "Kopiowanie <file name>" and a percentage of the
// bytes of the current folder level (see CopyDirectory).
using TCopyProgressEvent = std::function<void(const QString& text, int percent)>;

// Copies the files of source into dest (created with missing parents), with
// Recursive also the subfolders.  Existing files are never overwritten: such
// a file stops the copy with false.  After each file, copied grows by its
// size and OnProgress gets round(copied * 100 / total), total being the size
// of the files directly in this folder level (100 when that is 0; it may pass
// 100 after subfolders).  Stops at the first failure, leaving what was copied.
bool CopyDirectory(const QString& source, const QString& dest, bool recursive, const TCopyProgressEvent& onProgress,
                   std::int64_t& copied);

// Expands one variable: the text between the last odd-numbered and the last
// even-numbered '%' (when the first lies before the second) is looked up in
// the environment, and when set the "%NAME%" is replaced by its value.  Any
// other path is returned unchanged.
QString ExpandEnvironmentVars(const QString& path);

// "999 Bajtów", "1 KB" (size / 1024 below 1000), "12 MB", "1.00 GB": whole
// KB and MB and hundredths of GB rounded half away from zero; decimal point.
QString FormatFileSize(std::int64_t size);

}  // namespace vl
