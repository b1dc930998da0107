// PrintStrings: lines of plain text as one print job.
//
// Every line is printed in order, in the system's fixed-pitch font at 10
// points, from the top of the first page; a line wider than the page
// continues on the next printed line (broken at a blank where it can be,
// else anywhere), so no text is cut off, and an empty line prints as an
// empty line.  A full page goes on on the next one.  An empty list starts and
// ends a job of one empty page.
//
// True when the job was finished; false when there is no default printer,
// when the printer cannot start the job or a new page, or when it reports an
// error (a partial job may have reached the printer then).  Main thread only.
#pragma once

#include <QStringList>

class QPrinter;

namespace vl {

// To the default printer.
bool PrintStrings(const QStringList& lines);
// To printer as it is set up (a PDF file, for instance).
bool PrintStrings(const QStringList& lines, QPrinter& printer);

}  // namespace vl
