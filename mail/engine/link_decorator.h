// URLs and e-mail addresses in a plain text made into HTML links.
//
// Patterns (searched anywhere in the text; "\w" is ASCII only):
//  - URL: (?i)((FILE|FTP|GOPHER|HTTP|HTTPS)://|www\.)([\w\d\-]+(\.[\w\d\-]+)+)
//    (:\d\d?\d?\d?\d?)?(((/[%+\w\d\-\\\.~,]*)+)*)(\?[^\s]*)?(#[\w\d\-%+]+)?
//    groups: 1 scheme with "://" or "www.", 3 host, 5 port, 6 path, 9 query,
//    10 anchor;
//  - e-mail: [_a-zA-Z\d\-\.]+@[_a-zA-Z\d\-]+(\.[_a-zA-Z\d\-]+)+
//    (\?[^\s=&]+=[^\s=&]+(&[^\s=&]+=[^\s=&]+)*)?
//
// The input is plain text.  Every piece of it that reaches the result goes
// through the caller's escaper (the text between matches and each link
// text); targets always go through EscapeHtml, so no text leaves the href
// attribute.  An escaper must turn & < > and " into entities
// (EscapeHtml and EncodeHtmlEntities both do).
#pragma once

#include <QRegularExpression>
#include <QString>

namespace vl {

const QRegularExpression& URLPattern();
const QRegularExpression& EmailPattern();

using THtmlEscaper = QString (*)(const QString&);

// Pieces of the URL that make up the link text, in this order.
enum TLinkPiece : int {
  lpScheme = 1,  // "http://" for a "www." match, else group 1
  lpHost = 2,    // "www." + host for a "www." match, else group 3
  lpPort = 4,
  lpPath = 8,
  lpQuery = 32,
};

// Every URL match becomes "<a href=\"" + target + "\">" + link text + "</a>";
// the target is "http://" + the match for a "www." match, else the match.
// linked, when given, tells whether there was a match.
QString LinkifyURLs(const QString& text, int pieces, THtmlEscaper escape, bool* linked = nullptr);

// Every e-mail match becomes "<a href=\"mailto:" + match + "\">" + match + "</a>".
QString LinkifyEmails(const QString& text, THtmlEscaper escape, bool* linked = nullptr);

}  // namespace vl
