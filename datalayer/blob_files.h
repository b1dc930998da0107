// Moving the content of a BLOB or memo field between the current row of an
// engine dataset and a file (attachment files of the identity folder).
//
// Contract:
// - SaveBlobToFile: an empty BLOB writes nothing (an existing file stays as
//   it is).  Otherwise the bytes go to a new temporary file beside FileName,
//   which is synced and renamed over it: the file is either the old one or
//   the whole new content, also after a crash.  A failure raises EVelmoError
//   (64229 when the disk is full, else 64230) and leaves the old file whole.
// - LoadBlobFromFile: the row must be in edit or insert state; the BLOB is
//   emptied and takes the file's bytes.  A file that can't be opened raises
//   EVelmoError (64283 with its name) before the BLOB is touched.
#pragma once

#include <QString>

#include "dbengine/sql/field.h"

namespace vl {

void SaveBlobToFile(orvane::TField& BlobField, const QString& FileName);
void LoadBlobFromFile(orvane::TField& BlobField, const QString& FileName);

}  // namespace vl
