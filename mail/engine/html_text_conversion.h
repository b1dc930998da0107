// Whole texts through the body composer (msg_body.h) with its default
// options.
#pragma once

#include <QString>

namespace vl {

// The HTML text replaced by its plain text (html_to_plain.h); a plain text
// comes back unchanged in substance.
void HTMLToPlainText(QString& text);

// The plain text as an HTML document of generated lines, composed in
// "utf-8" (so the document's META names that charset); lines joined by CR LF.
QString PlainTextToHTML(const QString& text);

}  // namespace vl
