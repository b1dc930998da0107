// Files for the archive and backup tests: writing and reading whole files,
// the state of a folder tree, and repeatable pseudo-random bytes.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>

#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>

namespace vl::testing {

// Writes the file, making its folders.
inline void WriteFile(const QString& Path, const QByteArray& Bytes) {
  QDir().mkpath(QFileInfo(Path).absolutePath());
  QFile file(Path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << Path.toStdString();
  ASSERT_EQ(file.write(Bytes), Bytes.size());
}

inline QByteArray ReadFile(const QString& Path) {
  QFile file(Path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Every entry below Root (links and folders included), relative, sorted.
inline QStringList ListTree(const QString& Root) {
  QStringList all;
  QDirIterator it(Root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) all.append(QDir(Root).relativeFilePath(it.next()));
  all.sort();
  return all;
}

// Every entry below Root with a digest of its content ("<dir>" for folders),
// by relative path.
inline std::map<std::string, std::string> TreeDigests(const QString& Root) {
  std::map<std::string, std::string> digests;
  for (const QString& relative : ListTree(Root)) {
    const QString path = QDir(Root).filePath(relative);
    digests[relative.toStdString()] =
        QFileInfo(path).isDir()
            ? std::string("<dir>")
            : QCryptographicHash::hash(ReadFile(path), QCryptographicHash::Sha1).toHex().toStdString();
  }
  return digests;
}

// Size bytes from a fixed seed; with Letters only 'a' to 'e' (compressible).
inline QByteArray SeededBytes(int Size, unsigned Seed, bool Letters = false) {
  std::mt19937 random(Seed);
  QByteArray bytes(Size, '\0');
  for (char& c : bytes) c = static_cast<char>(Letters ? 'a' + random() % 5 : random() & 0xFF);
  return bytes;
}

}  // namespace vl::testing
