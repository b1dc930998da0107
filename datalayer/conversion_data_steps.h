// The data steps of the 2.0 conversion: what each restructured table's rows
// need beyond their new layout.
//
// - accounts: `password_in` and `password_out`, and safe: `password`, from
//   the legacy codec to the current one.
// - appointments and tasks (`description`, subject limit 256) and notes
//   (`note`, limit 100): the text conversion.  The first line becomes the
//   subject (cut to the limit); a text of one line within the limit leaves
//   the body empty; the body becomes the HTML document the body composer
//   makes of the remaining lines as plain text in Arial, size 2.
// - mail_folders: the local folder "Spam" (parent 2, picture 6) when no
//   folder bears that name.
// - mail_messages: `uid` cut before its first ",S=", `recipient_sort` the
//   display name (else the address) of the first recipient; mail_synchronize:
//   `uid` cut the same way.
//
// Contract: Table is the open table of that name (other tables: nothing to
// do); rows are changed in place through it; Now stamps a new folder.
// Failures propagate.
#pragma once

#include <QByteArray>
#include <QList>

#include "dbengine/sql/table_component.h"

namespace vl {

void FillConvertedTable(orvane::TORVANETable& Table, double Now);

// The lines of a stored text: broken at CR LF, LF or CR; a break at the end
// makes no empty last line.
QList<QByteArray> SplitStoredLines(const QByteArray& Text);

}  // namespace vl
