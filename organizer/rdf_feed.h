// TRDF: one information feed (RSS 2.0, RSS 1.0 in RDF form, or Atom) and its
// HTML fragment for the summary page.
//
// Retrieve fetches Location().URL in a THTTPThread (GET, lower priority) and,
// when the fetch succeeds, takes the body as XML and rebuilds HTML; either
// way OnRetrieve fires afterwards (from the event loop).  A fetch already
// running makes Retrieve do nothing.  Valid is false from the start of a
// fetch until a build succeeds; a failed fetch keeps XML and HTML.
// Destroying the feed while it fetches detaches the thread, which stops and
// frees itself.
//
// BuildHTML reads XML with the XML library (xml_dom.h):
//  - Encoding: from the first node's value (an XML declaration's
//    'encoding="…"'), lower case.  Texts of a document in another encoding
//    than UTF-8 are decoded from it; UTF-8 texts (and those of the one
//    built-in feed known to declare a wrong encoding) have their HTML
//    entities decoded.
//  - Header: at each element named "channel" or "feed" (searched through
//    the tree, not below such an element) HTML starts afresh with the feed's
//    name (Location().Name), linked to the channel's image link, with the
//    favicon or the channel's picture when asked for; with UseLayer the name
//    opens and closes a layer (a DIV whose id is the feed's URL).
//  - Items: every element named "item" or "entry", in document order, until
//    MaxCount are written: its title linked to its link (the text of "link",
//    or its "href"), with its "description" (else "summary") below when
//    IncludeDescription.  An item without a title, and one whose link is
//    already in HTML, is left out; OnReadInfo may leave it out too.
//  - Valid: true when the document has a node; an error makes it false and
//    leaves HTML as far as it was written.
// The page links its own commands with "velmo:": nothing of a feed may make
// a link or markup of its own.  Titles and the feed's name are escaped; only
// http and https links are written (another link is written empty); the
// description is reduced to text, paragraphs, line breaks, emphasis and web
// links (feed_html_filter.h).  HTML is Unicode text (the page is UTF-8).
#pragma once

#include <functional>

#include <QByteArray>
#include <QString>

#include "foundation/settings_types.h"
#include "organizer/xml_dom.h"

namespace vl {

class THTTPThread;

// The feed whose documents declare an encoding other than their real UTF-8.
inline constexpr const char* kUtf8FeedURL = "https://www.pap.pl/rss.xml";

class TRDFLocation {
 public:
  // The feed's display name, its address, the address of a small picture
  // shown before the name (may be empty).
  QString Name;
  QString URL;
  QString FavIcon;
};

class TRDF {
 public:
  using TReadInfoEvent = std::function<void(TRDF& sender, const QString& title, const QString& url, bool& read)>;
  using TNotifyEvent = std::function<void(TRDF& sender)>;

  TRDF() = default;
  TRDF(const TRDF&) = delete;
  TRDF& operator=(const TRDF&) = delete;
  ~TRDF();

  // The HTML font size of descriptions.
  int DescrSize() const { return DescrSize_; }
  void SetDescrSize(int value) { DescrSize_ = value; }
  // The document's declared encoding, lower case (set by BuildHTML).
  const QByteArray& Encoding() const { return Encoding_; }
  void SetEncoding(const QByteArray& value) { Encoding_ = value; }
  // The layer starts open.
  bool Expand() const { return Expand_; }
  void SetExpand(bool value) { Expand_ = value; }
  const QString& HTML() const { return HTML_; }
  // The channel's picture instead of its name.
  bool Images() const { return Images_; }
  void SetImages(bool value) { Images_ = value; }
  bool IncludeDescription() const { return IncludeDescription_; }
  void SetIncludeDescription(bool value) { IncludeDescription_ = value; }
  TRDFLocation& Location() { return Location_; }
  const TRDFLocation& Location() const { return Location_; }
  // The most items written.
  int MaxCount() const { return MaxCount_; }
  void SetMaxCount(int value) { MaxCount_ = value; }
  // The items in a collapsible layer.
  bool UseLayer() const { return UseLayer_; }
  void SetUseLayer(bool value) { UseLayer_ = value; }
  bool Valid() const { return Valid_; }
  const QByteArray& XML() const { return XML_; }
  TVlProxySettings Proxy;

  // Title and URL of an item about to be written; Read starts true, false
  // leaves the item out.
  TReadInfoEvent OnReadInfo;
  // After each fetch, successful or not.
  TNotifyEvent OnRetrieve;

  void Retrieve();
  bool Fetching() const { return Thread_ != nullptr; }
  // XML := the file's bytes (at most THTTPThread::kMaxResponseSize), then
  // BuildHTML; false, changing nothing, when it cannot be read.
  bool LoadXMLFromFile(const QString& fileName);
  // Writes XML to the file (replacing it whole); false when it cannot.
  bool SaveXMLToFile(const QString& fileName) const;
  void BuildHTML();

  // The text of the last direct child of node named name (prefix included):
  // the value of its first child node, or, for a child without children, its
  // attribute attributeName when given and present.
  static QByteArray ChildText(const TXmlDNode& node, const QByteArray& name, const QByteArray& attributeName = {});

 private:
  void ThreadDone(THTTPThread& thread);
  void ReadEncoding(const TXmlDNode& document);
  void WriteHeader(const TXmlDNode& node);
  void WriteItems(const TXmlDNode& node);
  // Converting decodes the text from a declared encoding other than UTF-8;
  // otherwise the text is UTF-8 and its HTML entities are decoded.
  bool Converts() const;
  QString ConvertText(const QByteArray& text) const;
  // A text of the document as the reader is to see it.
  QString PlainText(const QByteArray& text) const;
  // A link of the document when it is a web link, else empty.
  static QString WebLink(const QByteArray& link);

  int DescrSize_ = 0;
  QByteArray Encoding_;
  bool Expand_ = true;
  QString HTML_;
  bool Images_ = false;
  bool IncludeDescription_ = true;
  TRDFLocation Location_;
  int MaxCount_ = 10;
  bool UseLayer_ = false;
  bool Valid_ = false;
  QByteArray XML_;
  THTTPThread* Thread_ = nullptr;
  int ItemCount_ = 0;
};

}  // namespace vl
