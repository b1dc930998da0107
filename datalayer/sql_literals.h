// Values written into the text of filters and SQL statements.  Every value
// the data layer and its callers put into such a text goes through one of
// these, so that no value can change what the text does: a string stays one
// string literal, a LIKE pattern matches its text literally, a number is a
// number.
//
// Contract:
// - SqlString: the text between single quotes, every single quote doubled
//   and every control character (below 32, and 127) removed; the result is
//   one string literal of the filter and SQL grammars whatever the text.
// - LikeEscaped: the text with "\", "%" and "_" each preceded by "\", for a
//   part of a LIKE pattern that must match literally.  SqlLike: the
//   condition "Subject LIKE 'Pattern' ESCAPE '\'" (its literal parts escaped
//   so), or with IgnoreCase "UPPER(Subject) LIKE UPPER('Pattern') ESCAPE
//   '\'"; Subject is the caller's column expression, never outside input.
//   SqlLikeContaining and SqlLikeStartingWith make the two patterns the
//   program uses: the text anywhere, and the text at the start.
// - SqlInteger: the decimal text of an integer; there is no overload for
//   text, so only integers become numbers.
// - SqlDate: a day as the short date 'yyyy-mm-dd' in quotes (the program's
//   fixed date format); an invalid day gives NULL.
#pragma once

#include <cstdint>

#include <QDate>
#include <QString>

namespace vl {

QString SqlString(const QString& Text);
QString LikeEscaped(const QString& Text);
QString SqlLike(const QString& Subject, const QString& Pattern, bool IgnoreCase);
QString SqlLikeContaining(const QString& Subject, const QString& Text, bool IgnoreCase);
QString SqlLikeStartingWith(const QString& Subject, const QString& Text, bool IgnoreCase);
QString SqlInteger(std::int64_t Value);
QString SqlDate(const QDate& Day);

}  // namespace vl
