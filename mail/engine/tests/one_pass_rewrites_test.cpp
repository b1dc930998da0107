// The routines that read received HTML and subjects in one pass, against
// their earlier forms (a search from the start, or over every inline part,
// for each tag) kept here as oracles: on random texts built from the pieces
// that matter to each, both must answer the same, to the character.
#include <gtest/gtest.h>

#include <random>

#include <QList>
#include <QString>
#include <QStringList>

#include "foundation/tests/qt_printers.h"
#include "foundation/text_routines.h"
#include "mail/engine/html_tags.h"
#include "mail/engine/inline_part_finder.h"
#include "mail/engine/mail_text_routines.h"

namespace vl {
namespace {

using namespace Qt::StringLiterals;

// ---- the earlier forms

void OracleRemoveIFrames(QString& html) {
  static const QString kClose = QStringLiteral("</IFRAME>");
  QString result;
  qsizetype pos = 0;
  bool changed = false;
  for (THtmlTagSpan span = FindHTMLTag(QStringLiteral("IFRAME"), html); span.start >= 0;
       span = FindHTMLTag(QStringLiteral("IFRAME"), html, pos)) {
    result += QStringView(html).mid(pos, span.start - pos);
    // The search for the closing tag starts after the opening one. Without a closing tag only the
    // opening tag goes: "a<iframe src=x>b" gives "ab", whereas with </IFRAME> and a "c" behind it
    // the content goes too and "ac" remains.
    const qsizetype close = html.indexOf(kClose, span.end, Qt::CaseInsensitive);
    pos = close < 0 ? span.end : close + kClose.size();
    changed = true;
  }
  if (!changed) return;
  result += QStringView(html).mid(pos);
  html = result;
}

void OracleRemoveLinkTargets(QStringList& lines) {
  // Joining the lines first lets a tag that is split over two lines be found as one.
  QString text = lines.join(QStringLiteral("\r\n"));
  qsizetype position = 0;
  QString tagText;
  while (FindNextTag(QStringLiteral("A"), text, position, tagText)) {
    QStringList items;
    SplitTagItems(tagText, u' ', items);
    const QString name = items.isEmpty() ? QString() : items.takeFirst();
    const qsizetype before = items.size();
    items.removeIf([](const QString& item) {
      QString itemName;
      QString value;
      SplitAttribute(item, itemName, value);
      return itemName.compare(u"target", Qt::CaseInsensitive) == 0;
    });
    // The tag text comes without its angle brackets, hence the 2.
    const qsizetype length = tagText.size() + 2;
    // Only a tag that really lost an attribute is rebuilt; the others keep their blanks as they
    // were.
    if (items.size() != before) {
      const QString rebuilt = u'<' + JoinTagItems(name, items) + u'>';
      text.replace(position, length, rebuilt);
      // The step uses the new length, because the text behind the tag has already moved by the
      // difference.
      position += rebuilt.size();
    } else {
      position += length;
    }
  }
  lines = text.split(QStringLiteral("\r\n"));
}

QString OracleStripReplyPrefixes(const QString& subject) {
  static const char16_t* const kPrefixes[] = {u"RE:", u"FW:", u"FWD:", u"ODP:", u"PD:"};
  QString rest = TrimBlanks(subject);
  for (;;) {
    qsizetype cut = -1;
    for (const char16_t* prefix : kPrefixes) {
      if (rest.startsWith(QStringView(prefix), Qt::CaseInsensitive)) {
        cut = QStringView(prefix).size();
        break;
      }
    }
    if (cut < 0 && (rest.startsWith(u"RE[", Qt::CaseInsensitive) || rest.startsWith(u"RE [", Qt::CaseInsensitive))) {
      // The first "]:" anywhere ends the prefix and what lies before it is not checked, so "Re[x
      // y]: z" is cut down to "z".
      const qsizetype close = rest.indexOf(u"]:");
      if (close >= 0) cut = close + 2;
    }
    // Every round that continues cuts at least three characters, so the loop ends.
    if (cut < 0) return rest;
    rest = TrimBlanks(rest.mid(cut));
  }
}

bool OracleIsIdChar(QChar ch) { return ch.isLetterOrNumber() || QStringView(u"!#$%&*+-/=?^_`{|}~.@").contains(ch); }

int OracleContentIdAt(const QList<TInlinePart>& parts, const QString& text, qsizetype from) {
  // The first part in list order wins, even if a later id is longer. The character after the id
  // must not be able to continue it, which keeps "part1" from matching inside "part10".
  for (int i = 0; i < int(parts.size()); ++i) {
    const qsizetype end = from + parts[i].ContentId.size();
    if (QStringView(text).mid(from, parts[i].ContentId.size()).compare(parts[i].ContentId, Qt::CaseInsensitive) != 0 ||
        (end < text.size() && OracleIsIdChar(text[end]))) {
      continue;
    }
    return i;
  }
  return -1;
}

int OracleNamedBy(const QList<TInlinePart>& parts, const QString& value) {
  // All forms are tried for one part before the next, so an earlier part named by its path wins
  // over a later one that matches exactly.
  for (int i = 0; i < int(parts.size()); ++i) {
    for (const QString& name : {QStringLiteral("cid:") + parts[i].ContentId, parts[i].ContentId, parts[i].File}) {
      if (value.compare(name, Qt::CaseInsensitive) == 0 || value.compare(u'"' + name + u'"', Qt::CaseInsensitive) == 0) {
        return i;
      }
    }
    if (value.contains(u'\\' + parts[i].File, Qt::CaseInsensitive)) return i;
  }
  return -1;
}

// ---- random texts

class Pieces {
 public:
  // Only a reference to the generator is kept: it must outlive this object, and the test's own
  // draws share the same sequence.
  Pieces(std::mt19937& random, QStringList pieces) : random_(random), pieces_(std::move(pieces)) {}

  QString Text(int most) {
    QString text;
    const int count = std::uniform_int_distribution<int>(0, most)(random_);
    for (int i = 0; i < count; ++i) text += pieces_[Pick(pieces_.size())];
    return text;
  }

  // Both ends of the distribution are included, hence size - 1; size must be at least 1.
  qsizetype Pick(qsizetype size) { return std::uniform_int_distribution<qsizetype>(0, size - 1)(random_); }

 private:
  std::mt19937& random_;
  QStringList pieces_;
};

// Letters in both cases (Polish ones and the Kelvin sign among them),
// characters outside the Basic Multilingual Plane in both cases, lone
// surrogates, blanks, quotes, backslashes and the characters that end a
// Content-ID.
const QStringList kNamePieces{u"a"_s,      u"A"_s,      u"ł"_s,      u"Ł"_s,         u"k"_s,         u"\u212A"_s,
                              u"\U00010400"_s, u"\U00010428"_s, QString(QChar(0xD801)), QString(QChar(0xDC28)),
                              u"."_s,      u"@"_s,      u" "_s,      u"\""_s,        u"\\"_s,        u":"_s,
                              u"cid:"_s,   u"CID:"_s,   u"ß"_s,      u"x"_s};

constexpr int kRounds = 3000;

TEST(OnePassRewrites, RemoveIFramesAnswersAsTheSearchFromEachFrame) {
  // A fixed seed makes the same texts appear on each run with the same library, so a failing round
  // can be repeated.
  std::mt19937 random(75);
  // The pieces include an unfinished closing tag, stray brackets and a tag whose name merely
  // starts with IFRAME, so that near misses come up as often as real frames.
  Pieces pieces(random, {u"<IFRAME"_s, u"<iframe src=x>"_s, u"</IFRAME>"_s, u"</iframe>"_s, u"</IFRAME"_s, u">"_s,
                         u"<"_s, u"x"_s, u"ł"_s, u" "_s, u"\r\n"_s, u"<IFRAMEX>"_s});
  for (int round = 0; round < kRounds; ++round) {
    const QString html = pieces.Text(40);
    QString expected = html;
    OracleRemoveIFrames(expected);
    QString actual = html;
    RemoveIFrames(actual);
    ASSERT_EQ(actual, expected) << html.toStdString();
  }
}

TEST(OnePassRewrites, RemoveLinkTargetsAnswersAsTheRewriteInPlace) {
  std::mt19937 random(76);
  Pieces pieces(random, {u"<a"_s, u"<A"_s, u"<abbr"_s, u" target=x"_s, u" TARGET=\"_blank\""_s, u" href=y"_s,
                         u" href=\"a b\""_s, u" "_s, u">"_s, u"</a>"_s, u"\r\n"_s, u"\r"_s, u"\n"_s, u"\""_s, u"="_s,
                         u"x"_s, u"target"_s, u"/"_s});
  for (int round = 0; round < kRounds; ++round) {
    QStringList lines;
    // At least one line is needed: joining and splitting an empty list would give the oracle one
    // empty line.
    const int count = std::uniform_int_distribution<int>(1, 4)(random);
    for (int i = 0; i < count; ++i) lines << pieces.Text(12);
    QStringList expected = lines;
    OracleRemoveLinkTargets(expected);
    QStringList actual = lines;
    RemoveLinkTargets(actual);
    ASSERT_EQ(actual, expected) << lines.join(u'|').toStdString();
  }
}

TEST(OnePassRewrites, StripReplyPrefixesAnswersAsTheCopyAfterEachPrefix) {
  std::mt19937 random(77);
  Pieces pieces(random, {u"Re:"_s, u"RE:"_s, u"fw:"_s, u"Fwd:"_s, u"Odp:"_s, u"PD:"_s, u"Re["_s, u"RE ["_s, u"]:"_s,
                         u"2"_s, u"]"_s, u" "_s, u"\t"_s, u"\x01"_s, u"x"_s, u"ß"_s, u":"_s});
  for (int round = 0; round < kRounds; ++round) {
    const QString subject = pieces.Text(12);
    ASSERT_EQ(StripReplyPrefixes(subject), OracleStripReplyPrefixes(subject)) << subject.toStdString();
  }
}

TEST(OnePassRewrites, InlinePartFinderAnswersAsTheSearchOverEveryPart) {
  std::mt19937 random(78);
  Pieces names(random, kNamePieces);
  for (int round = 0; round < kRounds; ++round) {
    QList<TInlinePart> parts;
    const int count = std::uniform_int_distribution<int>(1, 6)(random);
    for (int i = 0; i < count; ++i) {
      QString id = names.Text(4);
      // An empty id would match at every position, so it is replaced.
      if (id.isEmpty()) id = u"a"_s;
      // Some parts share their names with an earlier one, in another case.
      QString file = names.Text(3).remove(u'\\');
      // About a quarter of the later parts repeat an earlier one in another letter case, which
      // tests that the lowest index is returned. The values are copied before the append, which
      // may move the list's storage and leave the reference dangling.
      if (!parts.isEmpty() && names.Pick(4) == 0) {
        const TInlinePart& earlier = parts[names.Pick(parts.size())];
        id = earlier.ContentId.toUpper();
        file = earlier.File.toLower();
      }
      parts.append({file.isEmpty() ? u"f"_s : file, id, QString::number(i)});
    }
    const TInlinePartFinder finder(parts);
    // References built from the parts' own names, cut and joined at random.
    QStringList texts{names.Text(8)};
    for (int i = 0; i < 4; ++i) {
      const TInlinePart& part = parts[names.Pick(parts.size())];
      const QString name = names.Pick(2) == 0 ? part.ContentId : u"C:\\"_s + part.File;
      texts << names.Text(2) + (names.Pick(2) == 0 ? name.toUpper() : name) + names.Text(2);
      // A name cut short and followed by random pieces yields the near misses at which a prefix
      // search could go wrong.
      texts << name.left(names.Pick(name.size() + 1)) + names.Text(3);
    }
    for (const QString& text : texts) {
      ASSERT_EQ(finder.NamedBy(text), OracleNamedBy(parts, text)) << text.toStdString();
      // The last position is the end of the text, where nothing can match because the ids are
      // never empty.
      for (qsizetype from = 0; from <= text.size(); ++from) {
        ASSERT_EQ(finder.ContentIdAt(text, from), OracleContentIdAt(parts, text, from)) << text.toStdString() << " at " << from;
      }
    }
  }
}

}  // namespace
}  // namespace vl
