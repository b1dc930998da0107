// Texts as lines: a line ends at CR LF, at a lone CR or at a lone LF.
#pragma once

#include <QString>
#include <QStringList>

namespace vl {

// The lines of the text; what follows the last line break is the last line
// (empty when the text ends with a break), so an empty text is one empty
// line.
QStringList SplitTextLines(const QString& text);

// The text with each line break written as one blank.
QString JoinTextLines(const QString& text);

}  // namespace vl
