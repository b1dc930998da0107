// TXmlDNode::LoadXML: a document's tokens (xml_reader.h) into the tree.
#include <vector>

#include <QBuffer>

#include "organizer/xml_dom.h"
#include "organizer/xml_escape.h"
#include "organizer/xml_reader.h"

namespace vl {
namespace {

// A text is kept unless it is white space only and spans lines.
bool KeepText(const QByteArray& text, bool preserveWhitespace) {
  if (preserveWhitespace) return true;
  bool spansLines = false;
  for (const char ch : text) {
    // One byte other than white space settles it: "\n  x" is kept and "\n  " is dropped, while "
    // " and an empty text are kept because they span no lines.
    if (!IsXmlWhitespace(static_cast<std::uint8_t>(ch))) return true;
    spansLines = spansLines || ch == '\r' || ch == '\n';
  }
  return !spansLines;
}

void Append(TXmlDNode& parent, TXmlDNode* node) {
  // Takes a counted reference first, so that a refusal raised by AppendChild frees the new node on
  // the way out; an accepted one lives on in the parent's list.
  const TRef<TXmlDNode> keep(node);
  parent.AppendChild(node);
}

}  // namespace

void TXmlDNode::LoadXML(const QByteArray& text) {
  // QBuffer works through a pointer to a non-const array; the local copy is declared before the
  // buffer so that it outlives it.
  QByteArray copy = text;
  QBuffer buffer(&copy);
  buffer.open(QIODevice::ReadOnly);
  LoadXML(&buffer);
}

void TXmlDNode::LoadXML(QIODevice* stream) {
  ClearChildren();
  ClearAttributes();
  const bool preserveWhitespace = PreservesWhitespace();
  TXmlReader reader;
  reader.SetInput(stream, false);
  // The elements open below this node; the innermost last.
  std::vector<TXmlDElement*> open;
  for (;;) {
    const TXmlTokenKind kind = reader.Read();
    TXmlDNode& parent = open.empty() ? *this : *open.back();
    switch (kind) {
      case xtEnd:
        return;
      case xtInstruction:
        Append(parent, new TXmlDProcessingInstruction(reader.Name(), reader.Value()));
        break;
      case xtDocType:
        Append(parent, new TXmlDDocumentType(reader.Name()));
        break;
      case xtComment:
        Append(parent, new TXmlDComment(reader.Value()));
        break;
      case xtStartTag: {
        auto* element = new TXmlDElement(reader.Name());
        Append(parent, element);
        // The plain pointer stays valid because the parent's list now holds the element.
        open.push_back(element);
        break;
      }
      case xtEndTag:
        if (!open.empty()) open.pop_back();
        break;
      case xtAttribute:
        // A name repeated within one tag overwrites the earlier value, so the last one stays.
        if (!open.empty()) open.back()->SetAttribute(reader.Name(), XmlUnescape(reader.Value()));
        break;
      case xtCData:
        // CDATA and text outside the elements opened by this load are dropped, even when this node
        // is itself an element.
        if (!open.empty()) Append(parent, new TXmlDCDATASection(reader.Value()));
        break;
      case xtText:
        if (!open.empty() && KeepText(reader.Value(), preserveWhitespace))
          Append(parent, new TXmlDText(XmlUnescape(reader.Value())));
        break;
    }
  }
}

}  // namespace vl
