// Content lines of an iCalendar text (RFC 5545), meant to be written as
// UTF-8: every line ends with CR LF, and a line longer than 75 octets of
// UTF-8 is folded: cut at character boundaries into pieces of at most 75
// octets, each further piece on a line of its own that starts with one
// blank (which counts toward its 75).
#pragma once

#include <QString>

namespace vl {

// A text value with the characters that TEXT escapes escaped: "\" as "\\",
// ";" as "\;", "," as "\,", and each line break (CR LF, CR or LF) as "\n".
QString EscapeICalText(const QString& text);

class TICalLines {
 public:
  // One content line, folded.
  void Add(const QString& line);
  // "name:value" with value escaped as TEXT.
  void AddText(const QString& name, const QString& value);
  // "name:value" with the line breaks of a value that is not TEXT (an
  // address, a rule) turned into blanks, so that it stays one line.
  void AddValue(const QString& name, const QString& value);
  // Lines given whole, as they are (their line breaks made CR LF).
  void AddVerbatim(const QString& lines);

  const QString& Text() const { return Text_; }

 private:
  QString Text_;
};

}  // namespace vl
