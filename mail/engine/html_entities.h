// HTML entities of mail text.
//
// One table of 24 pairs (entity, character), in this order: "&nbsp;" blank,
// "&amp;" &, "&copy;" ©, "&euro;" €, "&gt;" >, "&lt;" <, "&para;" ¶,
// "&micro;" µ, "&brvbar;" ¦, "&plusmn;" ±, "&quot;" ", "&reg;" ®, "&sect;" §,
// "&trade;" ™, "&laquo;" «, "&raquo;" », "&#34;" ", "&#160;" blank,
// "&#8217;" ’, "&#8221;" ”, "&#8222;" „, "&#8230;" the three characters
// "...", "&#8364;" €, "&#8482;" ™.
//
// Texts are Unicode; an entity stands for a Unicode character.
#pragma once

#include <QString>

namespace vl {

// For the pairs 2 to 24 in order, every occurrence of the character becomes
// the entity ('&' first, so nothing is encoded twice; a later pair whose
// character is already replaced changes nothing; every blank becomes
// "&#160;").
QString EncodeHtmlEntities(const QString& text);

// A text that is exactly "&nbsp" becomes one blank.  Otherwise each '&' up to
// the next ';' is an entity (the scan stops at an '&' without a later ';'; an
// '&' followed by another '&' before the ';' is text):
// one of the table (case-sensitive) becomes its character; "&#" + decimal
// number + ";" (more than three characters) becomes the Unicode character of
// that number; a number that is 0, beyond U+10FFFF, a surrogate or not a
// number leaves the entity as written; other entities stay as written.
QString DecodeHtmlEntities(const QString& text);

// The four characters that end a text or an attribute value, & < > and ",
// as entities; everything else as it is.  Safe for element text and for
// double-quoted attribute values.
QString EscapeHtml(const QString& text);

}  // namespace vl
