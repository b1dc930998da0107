// A Windows-style INI file held in memory in file order: "[section]" lines,
// "key=value" lines, comments (';' or '#') and blank lines kept as they were.
//
// Section and key names match case-insensitively, as the Windows profile
// service matches them; a read finds the first matching key.  Keys are
// trimmed; values are trimmed and lose one pair of enclosing double quotes.
// Lines without "=" outside a section header are kept but carry no value.
//
// Files are read as UTF-8, or as Windows-1250 when they are not valid UTF-8,
// and written as UTF-8 (LF line ends) atomically, creating missing folders.
// Files larger than 1 MiB are not read.  A key that is empty, contains "=" or
// a control character, or starts with '[', ';' or '#', and a value with a
// control character cannot be written (WriteString answers false).
#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

namespace vl {

class TVlIniDocument {
 public:
  // A missing file gives an empty document and true; a file that cannot be
  // read gives an empty document and false.
  bool Load(const QString& fileName);
  // False when the file could not be written; Error() tells why.
  bool Save(const QString& fileName);
  const QString& Error() const { return error_; }

  bool HasKey(const QString& section, const QString& key) const;
  QString ReadString(const QString& section, const QString& key, const QString& defaultValue = {}) const;
  bool WriteString(const QString& section, const QString& key, const QString& value);
  void DeleteKey(const QString& section, const QString& key);
  // The names of the sections in the order of their first headers, each once.
  QStringList Sections() const;
  // Every key=value of the section in file order (duplicates included).
  QList<QPair<QString, QString>> Entries(const QString& section) const;
  // Replaces the section's entries (the section is appended when missing;
  // comments inside it are dropped).  False, changing nothing, when one of
  // the entries cannot be written.
  bool ReplaceSection(const QString& section, const QList<QPair<QString, QString>>& entries);
  void EraseSection(const QString& section);

  static bool IsWritableKey(const QString& key);
  static bool IsWritableValue(const QString& value);

 private:
  struct Line {
    QString Section;  // the section the line belongs to ("" before any)
    QString Text;     // the raw line (headers and comments)
    QString Key;      // empty for headers, comments and blank lines
    QString Value;
    bool IsHeader = false;
  };
  qsizetype FindKey(const QString& section, const QString& key) const;
  qsizetype SectionEnd(const QString& section) const;
  bool HasSection(const QString& section) const;

  QList<Line> lines_;
  QString error_;
};

}  // namespace vl
