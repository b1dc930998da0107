// The deployment switches file "Velmo.ini": installation-wide switches and web
// addresses in the folder of the program's executable.  The program only reads
// it and never writes it.
//
// Format: Windows INI.  Sections "[name]", lines "key=value"; section and key
// names match case-insensitively, the first occurrence wins; values are
// trimmed and lose one pair of enclosing quotes; lines starting with ';' or
// '#' are comments.  The file is read as UTF-8, or as Windows-1250 when it is
// not valid UTF-8.
//
// Every read opens the file anew, so a change takes effect at the next read.
// A missing or unreadable file, or one larger than 1 MiB, reads as empty.
//   ReadBool:   the value as a decimal 32-bit integer, 0 false, anything else
//               true; a missing key or a value that is not an integer ("yes")
//               is false.
//   ReadString: the value; a missing key gives the default (empty unless given).
#pragma once

#include <QString>

namespace vl {

class VelmoIniFile {
 public:
  explicit VelmoIniFile(QString path) : path_(std::move(path)) {}

  // "Velmo.ini" in the folder of the running executable.
  static VelmoIniFile BesideProgram();

  const QString& Path() const { return path_; }

  bool ReadBool(const QString& section, const QString& key) const;
  QString ReadString(const QString& section, const QString& key, const QString& defaultValue = {}) const;

 private:
  QString path_;
};

// The two reads on the file beside the program.
bool ReadVelmoIniBool(const QString& section, const QString& key);
QString ReadVelmoIniString(const QString& section, const QString& key);

}  // namespace vl
