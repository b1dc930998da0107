// The XML library's reader and DOM build against Qt's QXmlStreamReader, in
// one process on the same 10 MB RSS feed held in memory (items with
// attributes, entities, CDATA descriptions and namespaced elements).
//
// Step: parse_10mb_feed: read the whole feed into a tree of elements,
// attributes and texts.  The XML library builds its reference-counted DOM
// (texts as bytes, the five entities decoded, white space that spans lines
// dropped); the Qt side builds a plain tree of the same shape from
// QXmlStreamReader's tokens (texts as QString, the same white-space rule).
// Both count the elements and attributes they built, which must agree.
//
// What each side is given: the same bytes in memory, read through a QBuffer;
// one thread; each repetition makes both sides afresh, and a side's tree
// lives until the side is destroyed, outside the timing, so neither pays
// for releasing it.  The order of the sides rotates with the repetition.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

#include <QBuffer>
#include <QByteArray>
#include <QString>
#include <QXmlStreamReader>

#include "bench/side_by_side.h"
#include "organizer/xml_dom.h"

namespace {

using namespace orvane::bench;

const QByteArray& Feed() {
  static const QByteArray feed = [] {
    std::mt19937 random(7);
    QByteArray text =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<rss version=\"2.0\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
        "xmlns:atom=\"http://www.w3.org/2005/Atom\">\n<channel>\n  <title>Wiadomo\xC5\x9B\x63i</title>\n"
        "  <link>https://news.example/</link>\n"
        "  <atom:link href=\"https://news.example/rss\" rel=\"self\" type=\"application/rss+xml\"/>\n";
    for (int item = 0; text.size() < 10 * 1000 * 1000; ++item) {
      const QByteArray number = QByteArray::number(item);
      QByteArray words;
      for (int w = 0; w < 40; ++w) words += QByteArray::number(random() % 100000) + (w % 7 == 0 ? " &amp; " : " ");
      text += "  <item>\n    <title>Wiadomo\xC5\x9B\xC4\x87 nr " + number + " &quot;z\xC5\x82ota&quot;</title>\n"
              "    <link>https://news.example/item/" + number + "?a=1&amp;b=2</link>\n"
              "    <guid isPermaLink=\"false\">item-" + number + "</guid>\n"
              "    <pubDate>Mon, 21 Mar 2026 10:00:00 +0100</pubDate>\n"
              "    <dc:creator>Redakcja</dc:creator>\n"
              "    <category domain=\"https://news.example/c\">Kraj</category>\n"
              "    <description><![CDATA[<p>Opis <b>" + number + "</b> " + words + "</p>]]></description>\n"
              "    <enclosure url=\"https://news.example/i/" + number + ".jpg\" length=\"1000\" type=\"image/jpeg\"/>\n"
              "  </item>\n";
    }
    return text + "</channel>\n</rss>\n";
  }();
  return feed;
}

class TLibrarySide : public TSide {
 public:
  TOutcome Run(std::size_t) override {
    QByteArray bytes = Feed();
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    Document_.Assign(new vl::TXmlDDocument());
    Document_->LoadXML(&buffer);
    TOutcome outcome;
    Count(*Document_, outcome);
    return outcome;
  }

 private:
  static void Count(const vl::TXmlDNode& node, TOutcome& outcome) {
    for (int i = 0; i < node.ChildCount(); ++i) {
      const vl::TXmlDNode& child = *node.Child(i);
      if (child.NodeType() != vl::ntElement) continue;
      ++outcome.Rows;
      outcome.Checksum += child.AttributeCount();
      Count(child, outcome);
    }
  }

  vl::TRef<vl::TXmlDDocument> Document_;
};

class TQtSide : public TSide {
 public:
  TOutcome Run(std::size_t) override {
    QByteArray bytes = Feed();
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QXmlStreamReader reader(&buffer);
    Root_ = std::make_unique<TNode>();
    std::vector<TNode*> open{Root_.get()};
    TOutcome outcome;
    while (!reader.atEnd()) {
      switch (reader.readNext()) {
        case QXmlStreamReader::StartElement: {
          auto element = std::make_unique<TNode>();
          element->Name = reader.qualifiedName().toString();
          // Namespace declarations are attributes of the tree too.
          for (const QXmlStreamNamespaceDeclaration& declaration : reader.namespaceDeclarations())
            element->Attributes.push_back({QStringLiteral("xmlns:") + declaration.prefix().toString(),
                                           declaration.namespaceUri().toString()});
          for (const QXmlStreamAttribute& attribute : reader.attributes())
            element->Attributes.push_back({attribute.qualifiedName().toString(), attribute.value().toString()});
          ++outcome.Rows;
          outcome.Checksum += static_cast<std::int64_t>(element->Attributes.size());
          TNode* raw = element.get();
          open.back()->Children.push_back(std::move(element));
          open.push_back(raw);
          break;
        }
        case QXmlStreamReader::EndElement:
          open.pop_back();
          break;
        case QXmlStreamReader::Characters: {
          if (open.size() < 2) break;
          if (reader.isWhitespace() && reader.text().contains(u'\n')) break;
          auto text = std::make_unique<TNode>();
          text->Text = reader.text().toString();
          open.back()->Children.push_back(std::move(text));
          break;
        }
        case QXmlStreamReader::Comment:
        case QXmlStreamReader::ProcessingInstruction: {
          auto other = std::make_unique<TNode>();
          other->Text = reader.text().toString();
          open.back()->Children.push_back(std::move(other));
          break;
        }
        default:
          break;
      }
    }
    if (reader.hasError()) outcome.Rows = -1;
    return outcome;
  }

 private:
  struct TNode {
    QString Name;
    std::vector<std::pair<QString, QString>> Attributes;
    QString Text;
    std::vector<std::unique_ptr<TNode>> Children;
  };
  std::unique_ptr<TNode> Root_;
};

const bool kRegistered = [] {
  RegisterSteps("XmlReaderVsQXmlStreamReader", {"parse_10mb_feed"}, [] {
    TComparison spec;
    spec.Title = "XML library (reader and DOM build) against QXmlStreamReader building an equal tree";
    spec.Given = {
        "both: the same " + std::to_string(Feed().size()) + " bytes of RSS in memory through a QBuffer, one thread",
        "XML library: its DOM of bytes, the five entities decoded",
        "QXmlStreamReader: a plain tree of QString names, attributes and texts",
        "each tree lives until its side is destroyed, outside the timing"};
    spec.SideNames = {"xml_library", "qxmlstreamreader"};
    spec.StepNames = {"parse_10mb_feed"};
    spec.MakeSide = EngineAndPeer<TLibrarySide, TQtSide>();
    spec.Repetitions = RepetitionsFromEnvironment(9);
    return spec;
  });
  return true;
}();

}  // namespace
