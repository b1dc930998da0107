// The identity template: the files of the 32 empty identity tables packed as
// the ZIP archive "Velmo.new", and the file lists "Velmo3.lst" and
// "Velmo2.lst" that tell an identity folder of format 3.0 or 2.0 by its
// files.  The build makes all three (make_identity_template); a new identity
// unpacks the archive into its folder.
//
// Contract:
// - CreateIdentityTables creates every identity table (identity_schema.h) in
//   the database that DatabaseName names, through the session SessionName.
// - A table's files are its data and index files, and its BLOB file when it
//   has memo or BLOB columns (the engine makes none for the others).
// - IdentityFileList(3): "velmo_db.dat" and the files of every identity
//   table but `spam_log` (which is made at open when missing, and which
//   backups add on their own when present).
//   IdentityFileList(2): "velmo_db" (the 2.0 descriptor, which no 3.0 folder
//   holds) and the files of the tables a 2.0 identity already had: every
//   table but `spam_log`, `signatures` and `safe_categories`, which the
//   conversion makes anew, in their 2.0 layout (previous_schema.h: a table
//   whose only memo column came with 3.0 has no BLOB file).
// - WriteIdentityTemplate makes the tables in a scratch folder inside
//   OutputFolder (through the process's engine component and its default
//   session), packs their files into OutputFolder/Velmo.new, writes both
//   lists there (one name a line) and removes the scratch folder; it raises
//   on any failure.
#pragma once

#include <string>

#include <QString>
#include <QStringList>

namespace vl {

inline constexpr char kTemplateArchiveName[] = "Velmo.new";
inline constexpr char kFileList3Name[] = "Velmo3.lst";
inline constexpr char kFileList2Name[] = "Velmo2.lst";

void CreateIdentityTables(const std::string& DatabaseName, const std::string& SessionName);
QStringList IdentityFileList(int Version);
void WriteIdentityTemplate(const QString& OutputFolder);

}  // namespace vl
