/*
 * Turns the bytes of a feed document into an HTML fragment, taking them from a background HTTP
 * fetch or from a file. Both sources store XML_ and then run BuildHTML, which parses it, reads the
 * declared encoding and walks the tree twice, first for the header and then for the items. The
 * encoding has to be known before the items, whose texts are decoded by it. The header walk has to
 * precede the item walk, because it starts HTML_ afresh and sets the item count to zero.
 */
#include "organizer/rdf_feed.h"

#include <exception>
#include <optional>

#include <QFile>
#include <QSaveFile>

#include "foundation/charset_routines.h"
#include "foundation/named_charset.h"
#include "mail/engine/html_entities.h"
#include "organizer/feed_html_filter.h"
#include "organizer/http_thread.h"

namespace vl {
namespace {

const QString kBullet = QStringLiteral("<FONT face=\"Webdings\" size=2>4</FONT>");
const QString kLineEnd = QStringLiteral("\n\r");

// The feed's address as the layer's id and as the text of the script call
// that opens it.
QString LayerId(const QString& url) { return EscapeHtml(url); }
// Two levels of quoting, innermost first: the script string, then the HTML attribute around it.
// Backslashes are doubled before quotes get theirs; in the other order the backslash put before a
// quote would itself be doubled and the quote would end the string.
QString LayerScriptArgument(const QString& url) {
  QString text = url;
  text.replace(u'\\', QStringLiteral("\\\\")).replace(u'\'', QStringLiteral("\\'"));
  return EscapeHtml(text);
}

// The HTML inside a link element (tag "a" or "A") to link, or alone when
// there is no link to give.
QString Linked(const QString& tag, const QString& link, const QString& html) {
  if (link.isEmpty()) return html;
  return QStringLiteral("<%1 href=\"%2\">%3</%1>").arg(tag, link, html);
}

}  // namespace

TRDF::~TRDF() {
  // The callback captures this, so it is removed before the thread is told to stop. The thread is
  // not deleted here, since Retrieve made it free itself.
  if (Thread_ != nullptr) {
    Thread_->OnTerminate = nullptr;
    Thread_->Terminate();
  }
}

void TRDF::Retrieve() {
  if (Thread_ != nullptr) return;
  Valid_ = false;
  Thread_ = new THTTPThread();
  // The thread deletes itself after its end, so Thread_ is only a borrowed pointer and ThreadDone
  // must clear it.
  Thread_->FreeOnTerminate = true;
  Thread_->ThreadPriority = QThread::LowPriority;
  Thread_->URL = Location_.URL;
  Thread_->Proxy = Proxy;
  Thread_->OnTerminate = [this](THTTPThread& thread) { ThreadDone(thread); };
  Thread_->Resume();
}

void TRDF::ThreadDone(THTTPThread& thread) {
  // Cleared before the handler runs, so that the handler sees Fetching() as false and can start
  // the next Retrieve, which would otherwise return at once.
  Thread_ = nullptr;
  if (!thread.Failed()) {
    XML_ = thread.Response();
    BuildHTML();
  }
  if (OnRetrieve) {
    // Calling a copy keeps the function object alive if the handler assigns OnRetrieve or destroys
    // the feed. No member is touched after the call.
    const TNotifyEvent handler = OnRetrieve;
    handler(*this);
  }
}

bool TRDF::LoadXMLFromFile(const QString& fileName) {
  QFile file(fileName);
  if (!file.open(QIODevice::ReadOnly) || file.size() > THTTPThread::kMaxResponseSize) return false;
  const QByteArray text = file.readAll();
  if (file.error() != QFileDevice::NoError) return false;
  // XML_ is replaced only after an error-free read, so a failed load leaves the previous document
  // and its HTML in place.
  XML_ = text;
  BuildHTML();
  return true;
}

bool TRDF::SaveXMLToFile(const QString& fileName) const {
  QSaveFile file(fileName);
  // QSaveFile replaces the target only on commit, so a failed or short write leaves an existing
  // file as it was.
  return file.open(QIODevice::WriteOnly) && file.write(XML_) == XML_.size() && file.commit();
}

void TRDF::BuildHTML() {
  try {
    const TRef<TXmlDDocument> document(new TXmlDDocument());
    document->LoadXML(XML_);
    ReadEncoding(*document);
    for (int i = 0; i < document->ChildCount(); ++i) WriteHeader(*document->Child(i));
    if (UseLayer_) {
      HTML_ += QStringLiteral("<DIV id=\"") + LayerId(Location_.URL) +
               (Expand_ ? QStringLiteral("\" style=\"display: block\">") : QStringLiteral("\" style=\"display: none\">"));
    }
    for (int i = 0; i < document->ChildCount(); ++i) WriteItems(*document->Child(i));
    if (UseLayer_) HTML_ += QStringLiteral("</DIV>");
    Valid_ = document->HasChildNodes();
  } catch (const std::exception&) {
    Valid_ = false;
  }
}

void TRDF::ReadEncoding(const TXmlDNode& document) {
  Encoding_.clear();
  if (!document.HasChildNodes()) return;
  const QByteArray declaration = document.FirstChild()->NodeValue();
  const qsizetype at = declaration.indexOf("encoding=");
  if (at < 0) return;
  // The 9 skips "encoding=" itself. From encoding="ISO-8859-2" the value starts at the quote, the
  // closing quote is found at index 11, and the 10 characters between them are kept. Without a
  // closing quote the length -1 takes the rest.
  QByteArray value = declaration.mid(at + 9).trimmed();
  if (!value.isEmpty() && (value[0] == '"' || value[0] == '\'')) {
    const qsizetype close = value.indexOf(value[0], 1);
    value = value.mid(1, close < 0 ? -1 : close - 1);
  }
  Encoding_ = value.toLower();
}

// The loop does not stop at a match, so a later child of the same name replaces the text of an
// earlier one. A match with neither children nor the attribute leaves the earlier text standing.
QByteArray TRDF::ChildText(const TXmlDNode& node, const QByteArray& name, const QByteArray& attributeName) {
  QByteArray text;
  for (int i = 0; i < node.ChildCount(); ++i) {
    const TXmlDNode* child = node.Child(i);
    if (child->NodeName() != name) continue;
    if (child->HasChildNodes()) {
      text = child->FirstChild()->NodeValue();
    } else if (!attributeName.isEmpty() && child->NodeType() == ntElement) {
      if (const TXmlDAttribute* attribute = static_cast<const TXmlDElement*>(child)->GetAttributeNode(attributeName))
        text = attribute->NodeValue();
    }
  }
  return text;
}

bool TRDF::Converts() const {
  return Location_.URL != QLatin1String(kUtf8FeedURL) && !Encoding_.isEmpty() && Encoding_ != "utf-8";
}

// Entities are decoded here only when no conversion applies; converted text keeps them for the
// caller. An encoding name that NamedCharset does not find falls back to lenient UTF-8.
QString TRDF::ConvertText(const QByteArray& text) const {
  if (!Converts()) return DecodeHtmlEntities(LenientUtf8Decode(text));
  const std::optional<NamedCharset> charset = NamedCharset::Find(Encoding_);
  if (!charset) return LenientUtf8Decode(text);
  return CharsetToWideStringSafe(Encoding_, text);
}

QString TRDF::PlainText(const QByteArray& text) const {
  const QString converted = ConvertText(text);
  // ConvertText has already decoded the entities of unconverted text; a second pass would strip
  // another level from text that was escaped twice.
  return Converts() ? DecodeHtmlEntities(converted) : converted;
}

QString TRDF::WebLink(const QByteArray& link) { return SafeWebLink(LenientUtf8Decode(link)); }

// Descends until it meets a channel or feed element and does not look below it for another. A
// second such element elsewhere in the tree would discard the header written for the first.
void TRDF::WriteHeader(const TXmlDNode& node) {
  const QByteArray name = node.NodeName();
  if (name != "channel" && name != "feed") {
    for (int i = 0; i < node.ChildCount(); ++i) WriteHeader(*node.Child(i));
    return;
  }
  ItemCount_ = 0;
  const QString title = EscapeHtml(Location_.Name);
  QString imageLink;
  QString imageURL;
  for (int i = 0; i < node.ChildCount(); ++i) {
    const TXmlDNode& image = *node.Child(i);
    if (image.NodeName() != "image") continue;
    imageURL = EscapeHtml(WebLink(ChildText(image, "url", "href")));
    imageLink = EscapeHtml(WebLink(ChildText(image, "link", "href")));
  }
  // The layer header ends here without any image or link. BuildHTML then opens the DIV whose id is
  // the same URL that the script call passes.
  if (UseLayer_) {
    HTML_ = QStringLiteral("<DIV style=\"cursor: hand;\">") + kBullet + QStringLiteral("<a onclick=\"rolldown('") +
            LayerScriptArgument(Location_.URL) + QStringLiteral("');\"><B>") + title + QStringLiteral("</B></a>") +
            kLineEnd + QStringLiteral("</DIV>");
    return;
  }
  HTML_ = QStringLiteral("<FONT face=\"Tahoma\" size=2>") + kBullet;
  // The choice runs from the favicon to the channel's picture, which needs both its link and its
  // address, then to the linked name and last to the bare name.
  const QString favIcon = EscapeHtml(SafeWebLink(Location_.FavIcon));
  if (!favIcon.isEmpty()) {
    HTML_ += Linked(QStringLiteral("a"), imageLink, QStringLiteral("<img src=\"%1\" align=\"center\" border=0/>").arg(favIcon)) +
             QStringLiteral("&nbsp;") + Linked(QStringLiteral("a"), imageLink, QStringLiteral("<b>%1</b>").arg(title)) +
             QStringLiteral("<br>");
  } else if (Images_ && !imageLink.isEmpty() && !imageURL.isEmpty()) {
    HTML_ += QStringLiteral("<a href=\"%1\"><img src=\"%2\"></a><BR>").arg(imageLink, imageURL);
  } else if (!imageLink.isEmpty()) {
    HTML_ += QStringLiteral("<a href=\"%1\"><B>%2</B></a><BR>").arg(imageLink, title);
  } else {
    HTML_ += QStringLiteral("<B>") + title + QStringLiteral("</B><BR>");
  }
  HTML_ += kLineEnd + QStringLiteral("</FONT>");
}

void TRDF::WriteItems(const TXmlDNode& node) {
  const QByteArray name = node.NodeName();
  if ((name == "item" || name == "entry") && ItemCount_ < MaxCount_) {
    const QString plainTitle = PlainText(ChildText(node, "title"));
    const QString plainLink = WebLink(ChildText(node, "link", "href"));
    const QString title = EscapeHtml(plainTitle);
    const QString link = EscapeHtml(plainLink);
    QString description = ConvertText(ChildText(node, "description").trimmed());
    if (description.isEmpty()) description = ConvertText(ChildText(node, "summary").trimmed());
    // The link is looked up in its escaped form because that is how HTML_ holds it. An empty link
    // skips this test, so items without links are not taken for duplicates of each other.
    if ((link.isEmpty() || !HTML_.contains(link)) && !title.isEmpty()) {
      bool read = true;
      if (OnReadInfo) {
        // The handler receives the unescaped title and link, not the forms written into HTML_.
        const TReadInfoEvent handler = OnReadInfo;
        handler(*this, plainTitle, plainLink, read);
      }
      if (read) {
        const QString underlined = QStringLiteral("<U>") + title + QStringLiteral("</U>");
        if (!IncludeDescription_) {
          HTML_ += kBullet + Linked(QStringLiteral("A"), link, title) + QStringLiteral("<BR>") + kLineEnd;
        } else if (!description.isEmpty()) {
          HTML_ += QStringLiteral("<FONT face=\"Tahoma\" size=2>") + kBullet + Linked(QStringLiteral("A"), link, underlined) +
                   QStringLiteral("<BR></FONT>") + kLineEnd + QStringLiteral("<FONT face=\"Tahoma\" size=%1>").arg(DescrSize_) +
                   FilterFeedHtml(description) + QStringLiteral("<BR><BR></FONT>") + kLineEnd;
        } else {
          HTML_ += kBullet + Linked(QStringLiteral("A"), link, underlined) + QStringLiteral("<BR>") + kLineEnd;
        }
        // Counts written items only; those left out for a missing title, a repeated link or the
        // handler's refusal do not use up MaxCount_.
        ++ItemCount_;
      }
    }
  }
  // The walk goes on below every node, so items are found both inside the channel and beside it,
  // as in RSS 1.0.
  for (int i = 0; i < node.ChildCount(); ++i) WriteItems(*node.Child(i));
}

}  // namespace vl
