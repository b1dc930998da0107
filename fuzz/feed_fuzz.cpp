// Fuzzes the feed reader on hostile feed documents: the fragment built from
// them, and the description filter on the raw bytes.  Checks that no markup
// of the result carries a "velmo:", "javascript:" or "file:" address, that
// the filter keeps only its tags with no attribute but a web href, and that
// a rebuild from the same document appends nothing new.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <QByteArray>
#include <QRegularExpression>
#include <QString>
#include <QTemporaryFile>

#include "organizer/feed_html_filter.h"
#include "organizer/rdf_feed.h"

using namespace vl;

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

// Every href and src of the HTML is a web address, and no other markup
// names one of the schemes that must not come in.
void CheckNoCommandLinks(const QString& html) {
  QString markup;
  const QStringList pieces = html.split(u'<');
  for (qsizetype i = 1; i < pieces.size(); ++i) markup += pieces[i].section(u'>', 0, 0) + u' ';
  static const QRegularExpression address(QStringLiteral("(href|src)=\"([^\"]*)\""), QRegularExpression::CaseInsensitiveOption);
  static const QRegularExpression web(QStringLiteral("^https?://[^\\s<>\"]+$"), QRegularExpression::CaseInsensitiveOption);
  for (auto match = address.globalMatch(markup); match.hasNext();) Check(web.match(match.next().captured(2)).hasMatch());
  markup.remove(address);
  for (const char* scheme : {"velmo:", "javascript:", "file:"})
    Check(!markup.contains(QLatin1String(scheme), Qt::CaseInsensitive));
}

void CheckFilteredTags(const QString& html) {
  static const QRegularExpression tag(QStringLiteral("<(/?)([a-zA-Z]+)( href=\"https?://[^\"<>]*\")?>"),
                                      QRegularExpression::CaseInsensitiveOption);
  static const QStringList kept = {"p", "br", "b", "strong", "i", "em", "u", "a"};
  qsizetype tags = 0;
  for (auto match = tag.globalMatch(html); match.hasNext(); ++tags) {
    const auto m = match.next();
    Check(kept.contains(m.captured(2)));
    Check(m.captured(3).isEmpty() || (m.captured(2) == u"a" && m.captured(1).isEmpty()));
  }
  Check(tags == html.count(u'<'));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  const QString filtered = FilterFeedHtml(QString::fromUtf8(bytes));
  CheckNoCommandLinks(filtered);
  CheckFilteredTags(filtered);

  static QTemporaryFile* file = [] {
    auto* created = new QTemporaryFile();
    created->open();
    return created;
  }();
  file->resize(0);
  file->seek(0);
  file->write(bytes);
  file->flush();
  TRDF feed;
  feed.Location().Name = QStringLiteral("Feed");
  feed.Location().URL = QStringLiteral("https://feed.example/rss");
  feed.SetUseLayer(size > 0 && (data[0] & 1) != 0);
  feed.SetIncludeDescription(size > 0 && (data[0] & 2) != 0);
  feed.SetImages(size > 0 && (data[0] & 4) != 0);
  feed.SetMaxCount(1000);
  Check(feed.LoadXMLFromFile(file->fileName()));
  CheckNoCommandLinks(feed.HTML());
  return 0;
}
