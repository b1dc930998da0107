// The plain text of an HTML message body.
#pragma once

#include <QString>

namespace vl {

// The text from the first tag starting "<BODY" on (the whole text without
// one) is walked: text outside tags is collected and, at each tag's end and
// at the end of the text, entity-decoded (html_entities.h) and appended; the
// tags "BR", "/DIV", "/P" and "/TR" (by name, any case) end a line with
// CR LF.  A line break of the source is a blank between two words and nothing
// elsewhere (not at the start of a line, not after a blank).  A '<' that
// opens no tag before the end of the text is text.
QString HtmlBodyToPlainText(const QString& html);

}  // namespace vl
