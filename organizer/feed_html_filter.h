// What a feed may put into the summary page, whose own links run program
// commands ("velmo:"): only web links, and descriptions reduced to a small
// safe subset of HTML.
#pragma once

#include <QString>

namespace vl {

// The trimmed address when it is an http or https address with a host and
// holds no blank, control character, "<", ">", '"' or "\"; empty otherwise.
QString SafeWebLink(const QString& link);

// The description as HTML of text, paragraphs (P), line breaks (BR),
// emphasis (B, STRONG, I, EM, U) and links (A with an href that SafeWebLink
// accepts, which stays its only attribute).  Every other tag and attribute is
// dropped; the contents of SCRIPT and STYLE elements, comments and
// declarations go entirely; text is entity-decoded and escaped again; the
// tags left open are closed at the end, and end tags without a start tag are
// dropped.  Tags come out lower case.
QString FilterFeedHtml(const QString& html);

}  // namespace vl
