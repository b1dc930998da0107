/*
 * Turns HTML into plain text in one forward pass. HtmlBodyToPlainText finds tags and source line
 * breaks and feeds them to PlainTextWalk, which collects raw text and decodes entities only when a
 * tag or the end flushes it, so a decoded "&lt;" is not read as a tag.
 */
#include "mail/engine/html_to_plain.h"

#include <algorithm>

#include "foundation/text_routines.h"
#include "mail/engine/html_entities.h"

namespace vl {
namespace {

// Cutting at the blank and dropping a final '/' makes "br /", "BR/" and "br clear=all" all compare
// as "BR".
bool EndsLine(const QString& tagText) {
  QString name = TrimBlanks(tagText).toUpper();
  const qsizetype blank = name.indexOf(u' ');
  if (blank >= 0) name.truncate(blank);
  if (name.endsWith(u'/') && name.size() > 1) name.chop(1);
  return name == u"BR" || name == u"/DIV" || name == u"/P" || name == u"/TR";
}

bool IsSpace(QChar ch) { return ch == u' ' || ch == u'\t' || ch == u'\r' || ch == u'\n'; }

class PlainTextWalk {
 public:
  void Text(QChar ch) {
    if (pendingBreak_ && !IsSpace(ch)) {
      const QChar last = LastChar();
      if (!last.isNull() && !IsSpace(last)) collected_ += u' ';
    }
    pendingBreak_ = false;
    collected_ += ch;
  }

  void LineBreak() { pendingBreak_ = true; }

  void Tag(const QString& tagText) {
    Flush();
    if (EndsLine(tagText)) {
      output_ += QStringLiteral("\r\n");
      pendingBreak_ = false;
    }
  }

  QString Finish() {
    Flush();
    return output_;
  }

 private:
  void Flush() {
    output_ += DecodeHtmlEntities(collected_);
    collected_.clear();
  }

  QChar LastChar() const {
    if (!collected_.isEmpty()) return collected_.back();
    // After a flush the last character is in output_, so "a<b>", a line break and "c" still give
    // "a c".
    return output_.isEmpty() ? QChar() : output_.back();
  }

  QString output_;
  QString collected_;
  bool pendingBreak_ = false;
};

}  // namespace

QString HtmlBodyToPlainText(const QString& html) {
  PlainTextWalk walk;
  bool tagsEnded = false;  // no '>' left: every further '<' is text
  qsizetype pos = std::max<qsizetype>(html.indexOf(u"<BODY", 0, Qt::CaseInsensitive), 0);
  while (pos < html.size()) {
    const QChar ch = html[pos];
    if (ch == u'<' && !tagsEnded) {
      const qsizetype close = html.indexOf(u'>', pos);
      if (close >= 0) {
        walk.Tag(html.mid(pos + 1, close - pos - 1));
        pos = close + 1;
        continue;
      }
      // Without this flag, each later '<' would search the rest of the text again.
      tagsEnded = true;
    }
    if (ch == u'\r' || ch == u'\n') {
      walk.LineBreak();
    } else {
      walk.Text(ch);
    }
    ++pos;
  }
  return walk.Finish();
}

}  // namespace vl
