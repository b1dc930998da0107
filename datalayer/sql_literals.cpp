/*
 * Builds SQL text from values in two layers: LikeEscaped neutralises wildcards, then SqlString
 * quotes the finished pattern. The Like helpers add their own "%" after escaping, so only that one
 * acts as a wildcard.
 */
#include "datalayer/sql_literals.h"

namespace vl {

namespace {

bool IsControl(QChar Character) { return Character.unicode() < 32 || Character.unicode() == 127; }

}  // namespace

QString SqlString(const QString& Text) {
  QString quoted;
  quoted.reserve(Text.size() + 2);
  quoted += u'\'';
  for (const QChar character : Text) {
    if (IsControl(character)) continue;
    // The quote is written twice: O'Neil becomes 'O''Neil'.
    if (character == u'\'') quoted += u'\'';
    quoted += character;
  }
  quoted += u'\'';
  return quoted;
}

QString LikeEscaped(const QString& Text) {
  QString escaped;
  escaped.reserve(Text.size());
  for (const QChar character : Text) {
    if (character == u'\\' || character == u'%' || character == u'_') escaped += u'\\';
    escaped += character;
  }
  return escaped;
}

QString SqlLike(const QString& Subject, const QString& Pattern, bool IgnoreCase) {
  const QString escape = QStringLiteral(" ESCAPE '\\'");
  // Both arguments are substituted in one pass, so a "%1" inside the pattern is not taken for a
  // placeholder.
  if (IgnoreCase) return QStringLiteral("UPPER(%1) LIKE UPPER(%2)").arg(Subject, SqlString(Pattern)) + escape;
  return Subject + QStringLiteral(" LIKE ") + SqlString(Pattern) + escape;
}

QString SqlLikeContaining(const QString& Subject, const QString& Text, bool IgnoreCase) {
  // The text 5% becomes the pattern %5\%%.
  return SqlLike(Subject, u'%' + LikeEscaped(Text) + u'%', IgnoreCase);
}

QString SqlLikeStartingWith(const QString& Subject, const QString& Text, bool IgnoreCase) {
  return SqlLike(Subject, LikeEscaped(Text) + u'%', IgnoreCase);
}

QString SqlInteger(std::int64_t Value) { return QString::number(Value); }

QString SqlDate(const QDate& Day) {
  // NULL stands unquoted, so it is no string.
  if (!Day.isValid()) return QStringLiteral("NULL");
  return u'\'' + Day.toString(QStringLiteral("yyyy-MM-dd")) + u'\'';
}

}  // namespace vl
