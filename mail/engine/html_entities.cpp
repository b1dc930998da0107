/*
 * Translates between characters and HTML entities in single left-to-right passes.
 * EncodeHtmlEntities and DecodeHtmlEntities share one table, read by character in one direction
 * and by entity in the other, and decoding falls back to NumericEntity for numbers outside the
 * table. EscapeHtml is independent of the table and touches only markup characters.
 */
#include "mail/engine/html_entities.h"

#include <array>

namespace vl {
namespace {

struct EntityPair {
  const char16_t* entity;
  const char16_t* text;
};

// The order matters for encoding, where the first pair with a matching character wins: '"' becomes
// "&quot;" and not "&#34;", and U+20AC becomes "&euro;" and not "&#8364;".
constexpr std::array<EntityPair, 24> kEntities = {{
    {u"&nbsp;", u" "},        {u"&amp;", u"&"},         {u"&copy;", u"\u00A9"},  {u"&euro;", u"\u20AC"},
    {u"&gt;", u">"},          {u"&lt;", u"<"},          {u"&para;", u"\u00B6"},  {u"&micro;", u"\u00B5"},
    {u"&brvbar;", u"\u00A6"}, {u"&plusmn;", u"\u00B1"}, {u"&quot;", u"\""},      {u"&reg;", u"\u00AE"},
    {u"&sect;", u"\u00A7"},   {u"&trade;", u"\u2122"},  {u"&laquo;", u"\u00AB"}, {u"&raquo;", u"\u00BB"},
    {u"&#34;", u"\""},        {u"&#160;", u" "},        {u"&#8217;", u"\u2019"}, {u"&#8221;", u"\u201D"},
    {u"&#8222;", u"\u201E"},  {u"&#8230;", u"..."},     {u"&#8364;", u"\u20AC"}, {u"&#8482;", u"\u2122"},
}};

// The character of "&#" digits ";", or nothing.
bool NumericEntity(QStringView entity, QString& character) {
  if (entity.size() <= 3 || entity[1] != u'#') return false;
  // Drops "&#" and ";": "&#65;" has size 5, so the two characters "65" remain.
  const QStringView digits = entity.mid(2, entity.size() - 3);
  char32_t code = 0;
  for (QChar ch : digits) {
    if (ch < u'0' || ch > u'9') return false;
    code = code * 10 + (ch.unicode() - u'0');
    // Checked after each digit, so code cannot overflow however long the number is.
    if (code > 0x10FFFF) return false;
  }
  if (code == 0 || (code >= 0xD800 && code <= 0xDFFF)) return false;
  character = QString::fromUcs4(&code, 1);
  return true;
}

}  // namespace

QString EncodeHtmlEntities(const QString& text) {
  // One pass; the same as replacing pair by pair, since no entity holds a
  // character of a later pair.
  QString result;
  result.reserve(text.size());
  qsizetype pos = 0;
  while (pos < text.size()) {
    const QStringView rest = QStringView(text).mid(pos);
    const EntityPair* match = nullptr;
    // Starts at 1 to pass over "&nbsp;", which leaves the blank to the "&#160;" pair.
    for (std::size_t i = 1; i < kEntities.size() && match == nullptr; ++i) {
      if (rest.startsWith(QStringView(kEntities[i].text))) match = &kEntities[i];
    }
    if (match == nullptr) {
      result += text[pos++];
    } else {
      result += QStringView(match->entity);
      // A match may span several characters: "...." is written as "&#8230;" followed by one dot.
      pos += QStringView(match->text).size();
    }
  }
  return result;
}

QString DecodeHtmlEntities(const QString& text) {
  if (text == u"&nbsp") return QStringLiteral(" ");
  QString result;
  result.reserve(text.size());
  qsizetype pos = 0;
  while (pos < text.size()) {
    const qsizetype amp = text.indexOf(u'&', pos);
    if (amp < 0) break;
    const qsizetype semicolon = text.indexOf(u';', amp);
    if (semicolon < 0) break;
    const qsizetype nextAmp = text.indexOf(u'&', amp + 1);
    if (nextAmp >= 0 && nextAmp < semicolon) {  // a lone '&' does not hide the entity after it
      result += QStringView(text).mid(pos, nextAmp - pos);
      // In "a&b &lt;" the text "a&b " is copied as it is and the scan resumes at the second '&'.
      pos = nextAmp;
      continue;
    }
    result += QStringView(text).mid(pos, amp - pos);
    const QStringView entity = QStringView(text).mid(amp, semicolon - amp + 1);
    QString character;
    bool known = false;
    for (const EntityPair& pair : kEntities) {
      if (entity == QStringView(pair.entity)) {
        character = QString::fromUtf16(pair.text);
        known = true;
        break;
      }
    }
    // The table has priority over the number, so "&#8230;" yields three dots and not the single
    // character U+2026.
    if (!known) known = NumericEntity(entity, character);
    result += known ? QStringView(character) : entity;
    // Continues after the entity, so a decoded '&' is not read again: "&amp;lt;" becomes "&lt;"
    // and stays so.
    pos = semicolon + 1;
  }
  result += QStringView(text).mid(pos);
  return result;
}

QString EscapeHtml(const QString& text) {
  QString result;
  result.reserve(text.size());
  for (QChar ch : text) {
    switch (ch.unicode()) {
      case u'&':
        result += u"&amp;";
        break;
      case u'<':
        result += u"&lt;";
        break;
      case u'>':
        result += u"&gt;";
        break;
      case u'"':
        result += u"&quot;";
        break;
      default:
        result += ch;
    }
  }
  return result;
}

}  // namespace vl
