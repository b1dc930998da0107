/*
 * Keeps a tree of reference-counted XML nodes and writes it back as text. Changes made through a
 * node first pass CheckAccepts, then Detach frees the node from its old parent, and TXmlDNodeList
 * sets the parent and sibling links. Those links are plain pointers, so they must be cleared
 * before the nodes they point to go away; the destructors do this through Orphan. Writing starts
 * in XML, which passes one buffer down the tree through WriteXML.
 */
#include "organizer/xml_dom.h"

#include <string>

#include "organizer/xml_errors.h"
#include "organizer/xml_escape.h"

namespace vl {
namespace {

using namespace xml_messages;

// Gives the head of an error message up to the type name; the caller adds the rest, including the
// closing quote.
std::string NodeNamed(std::uint8_t type) { return std::string(kNodePrefix) + XmlNodeTypeName(type); }

}  // namespace

const char* XmlNodeTypeName(std::uint8_t type) {
  // The type value is the index, so the order here must match the node type constants. Values from
  // 12 up give an empty string.
  static constexpr const char* kNames[] = {
      "element", "attribute", "text", "cdatasection", "entityreference", "entity", "processinginstruction",
      "comment", "document", "documenttype", "documentfragment", "notation",
  };
  return type < std::size(kNames) ? kNames[type] : "";
}

// ---- TXmlDNodeList ----------------------------------------------------------

TXmlDNodeList::~TXmlDNodeList() { Clear(); }

TXmlDNode* TXmlDNodeList::Items(int index) const { return static_cast<TXmlDNode*>(Nodes_.Items(index)); }

int TXmlDNodeList::IndexOf(const TXmlDNode* node) const { return Nodes_.IndexOf(node); }

void TXmlDNodeList::Insert(TXmlDNode* node, int index) {
  // A node has room for one parent and one pair of siblings, so a second list would overwrite the
  // links of the first.
  if (node->Parent_ != nullptr) throw EXmlError(kNodeInTwoLists);
  // A negative index or one past the end appends: with 3 nodes, both -1 and 7 become 3.
  const int at = index < 0 || index > Count() ? Count() : index;
  Nodes_.Insert(at, node);
  node->Parent_ = Owner_;
  // The neighbours are looked up after the insertion, so the node that stood at this index is now
  // found at index + 1.
  node->Previous_ = at > 0 ? Items(at - 1) : nullptr;
  node->Next_ = at + 1 < Count() ? Items(at + 1) : nullptr;
  if (node->Previous_ != nullptr) node->Previous_->Next_ = node;
  if (node->Next_ != nullptr) node->Next_->Previous_ = node;
}

void TXmlDNodeList::Delete(int index) {
  TXmlDNode* node = Items(index);
  // All links are cut before the list lets go of the node, because the list may hold the last
  // reference to it.
  if (node->Previous_ != nullptr) node->Previous_->Next_ = node->Next_;
  if (node->Next_ != nullptr) node->Next_->Previous_ = node->Previous_;
  node->Parent_ = nullptr;
  node->Previous_ = nullptr;
  node->Next_ = nullptr;
  Nodes_.Delete(index);
}

// Going from the end avoids shifting the remaining nodes, and using Delete clears the links of
// nodes that someone else still holds.
void TXmlDNodeList::Clear() {
  while (Count() > 0) Delete(Count() - 1);
}

// For a list whose owner is being destroyed: the list may be referenced elsewhere and must not
// keep a pointer to a dead node.
void TXmlDNodeList::Orphan() {
  Clear();
  Owner_ = nullptr;
}

TXmlDNode* TXmlDNodeList::FindByName(const QByteArray& name, int& index) const {
  for (index = 0; index < Count(); ++index)
    if (Items(index)->NodeName() == name) return Items(index);
  index = -1;
  return nullptr;
}

// ---- TXmlDNode --------------------------------------------------------------

TXmlDNode::~TXmlDNode() {
  if (Children_) Children_->Orphan();
  if (Attributes_) Attributes_->Orphan();
}

// These four are the defaults for kinds without a value or text: reading gives an empty result and
// writing raises an error.
QByteArray TXmlDNode::NodeValue() const { return QByteArray(); }
void TXmlDNode::SetNodeValue(const QByteArray&) { RefuseValue(); }
QByteArray TXmlDNode::Text() const { return QByteArray(); }
void TXmlDNode::SetText(const QByteArray&) { RefuseText(); }

void TXmlDNode::RefuseValue() const { throw EXmlError(std::string(kValueReadOnly) + NodeTypeName() + "\""); }
void TXmlDNode::RefuseText() const { throw EXmlError(std::string(kTextReadOnly) + NodeTypeName() + "\""); }

QByteArray TXmlDNode::XML() const {
  QByteArray out;
  WriteXML(out);
  return out;
}

void TXmlDNode::WriteChildrenXML(QByteArray& out) const {
  for (int i = 0; i < ChildCount(); ++i) Child(i)->WriteXML(out);
}

// Comments and instructions are left out: an element holding a, a comment and a child element with
// the text b gives ab.
QByteArray TXmlDNode::ChildrenText() const {
  QByteArray text;
  for (int i = 0; i < ChildCount(); ++i) {
    const TXmlDNode* child = Child(i);
    if (child->NodeType() == ntElement || child->NodeType() == ntText || child->NodeType() == ntCDATASection)
      text += child->Text();
  }
  return text;
}

// Splits at the first colon: dc:creator gives dc here and creator in LocalName. Without a colon
// the prefix is empty and the local name is the whole name.
QByteArray TXmlDNode::Prefix() const {
  const qsizetype colon = Name_.indexOf(':');
  return colon < 0 ? QByteArray() : Name_.left(colon);
}

QByteArray TXmlDNode::LocalName() const {
  const qsizetype colon = Name_.indexOf(':');
  return colon < 0 ? Name_ : Name_.mid(colon + 1);
}

// The list is created on first use, so Children_ may be null and the other methods test it before
// reading.
TXmlDNodeList& TXmlDNode::ChildNodes() {
  if (!Children_) Children_.Assign(new TXmlDNodeList(this));
  return *Children_;
}

TXmlDNamedNodeMap& TXmlDNode::Attributes() {
  if (!Attributes_) Attributes_.Assign(new TXmlDNamedNodeMap(this));
  return *Attributes_;
}

// Raises an error unless this node may take the child. It changes nothing, so callers can run it
// before they touch the tree.
void TXmlDNode::CheckAccepts(const TXmlDNode& child) const {
  const std::uint8_t type = child.NodeType();
  bool accepted = false;
  switch (Type_) {
    case ntElement:
    case ntDocumentFragment:
      accepted = type <= ntNotation && type != ntAttribute && type != ntEntity && type != ntDocument &&
                 type != ntDocumentType && type != ntNotation;
      break;
    case ntDocument:
      accepted = type == ntElement || type == ntProcessingInstruction || type == ntComment ||
                 type == ntDocumentType || type == ntDocumentFragment;
      break;
    case ntEntityReference:
    case ntEntity:
    case ntDocumentType:
      // Any type passes here, but the check for cycles below still applies.
      accepted = true;
      break;
    case ntAttribute:
    case ntText:
    case ntCDATASection:
    case ntProcessingInstruction:
    case ntComment:
    case ntNotation:
      throw EXmlError(NodeNamed(Type_) + kNoChildrenAllowed);
    default:
      break;
  }
  // A node never goes below itself: the tree would hold itself.  Only a
  // node with children can be an ancestor of another.
  accepted = accepted && &child != this;
  // Walks from this node to the root looking for the child. If inner lies below e, adding e to
  // inner meets e at the first step and is refused. A child without children skips the walk, which
  // keeps building a deep tree from the top down cheap.
  for (const TXmlDNode* above = Parent_; accepted && child.HasChildNodes() && above != nullptr;
       above = above->Parent_)
    accepted = above != &child;
  if (!accepted) throw EXmlError(NodeNamed(Type_) + kChildRefused + child.NodeTypeName() + "\"");
}

// The parent link doesn't say whether the node is a child or an attribute, so both lists are
// searched.
void TXmlDNode::Detach() {
  if (Parent_ == nullptr) return;
  TXmlDNode* parent = Parent_;
  if (parent->Children_) {
    const int index = parent->Children_->IndexOf(this);
    // Returns at once, since the deletion may have freed this very node; a caller who still needs
    // it must hold a reference.
    if (index >= 0) return parent->Children_->Delete(index);
  }
  if (parent->Attributes_) {
    const int index = parent->Attributes_->IndexOf(this);
    if (index >= 0) return parent->Attributes_->Delete(index);
  }
}

void TXmlDNode::InsertChild(TXmlDNode* node, int index) {
  // Checked before detaching, so a refused node stays where it was.
  CheckAccepts(*node);
  const TRef<TXmlDNode> keep(node);  // its old parent may hold the only reference
  node->Detach();
  if (node->NodeType() == ntDocumentFragment) {
    // Fixed once before the loop, because the child count grows with each insertion and an append
    // would otherwise change its target.
    const int at = index < 0 || index > ChildCount() ? ChildCount() : index;
    while (node->ChildCount() > 0) {
      // Taking the last child first and inserting at the same index keeps the order: x and y going
      // to index 1 between a and z give a, y, z and then a, x, y, z. The reference keeps the child
      // alive between the two lists.
      const TRef<TXmlDNode> child(node->LastChild());
      node->Children_->Delete(node->ChildCount() - 1);
      InsertChild(child.Get(), at);
    }
    return;
  }
  // The index counts the children as they are after detaching: moving a to index 1 within a, b, c
  // gives b, a, c.
  ChildNodes().Insert(node, index);
}

void TXmlDNode::RemoveChild(TXmlDNode* node) {
  const int index = Children_ ? Children_->IndexOf(node) : -1;
  if (index < 0) throw EXmlError(kChildNotFound);
  Children_->Delete(index);
}

void TXmlDNode::ClearChildren() {
  if (Children_) Children_->Clear();
}

void TXmlDNode::ClearAttributes() {
  if (Attributes_) Attributes_->Clear();
}

// The setting lives on the document at the root, so a subtree that hangs in no document answers
// false.
bool TXmlDNode::PreservesWhitespace() const {
  const TXmlDNode* root = this;
  while (root->Parent_ != nullptr) root = root->Parent_;
  // The type test must come first, as it is what makes the cast valid.
  return root->NodeType() == ntDocument && static_cast<const TXmlDDocument*>(root)->PreserveWhitespace();
}

// ---- the node classes -------------------------------------------------------

TRef<TXmlDNode> TXmlDDocument::CloneNode() const {
  auto* copy = new TXmlDDocument();
  copy->SetPreserveWhitespace(PreserveWhitespace_);
  return TRef<TXmlDNode>(copy);
}

TXmlDDocumentType::TXmlDDocumentType(QByteArray name)
    : TXmlDNode(ntDocumentType, std::move(name)),
      Entities_(new TXmlDNamedNodeMap(this)),
      Notations_(new TXmlDNamedNodeMap(this)) {}

TXmlDDocumentType::~TXmlDDocumentType() {
  // The base destructor orphans only the child list and the attributes, so these two maps need it
  // here.
  Entities_->Orphan();
  Notations_->Orphan();
}

TRef<TXmlDNode> TXmlDDocumentType::CloneNode() const { return TRef<TXmlDNode>(new TXmlDDocumentType(NodeName())); }

void TXmlDDocumentType::WriteXML(QByteArray& out) const {
  // The brackets are written even when there is nothing between them.
  out += "<!DOCTYPE " + NodeName() + " [";
  WriteChildrenXML(out);
  out += "]>";
}

// An empty text still adds a text node, so the element is then written with a start and an end tag
// instead of the short form.
void TXmlDElement::SetText(const QByteArray& text) {
  ClearChildren();
  const TRef<TXmlDNode> node(new TXmlDText(text));
  ChildNodes().Insert(node.Get(), -1);
}

TRef<TXmlDNode> TXmlDElement::CloneNode() const { return TRef<TXmlDNode>(new TXmlDElement(NodeName())); }

// An existing attribute keeps its place and only its value changes, so this method adds no second
// one of the same name.
void TXmlDElement::SetAttribute(const QByteArray& name, const QByteArray& value) {
  if (TXmlDAttribute* attribute = GetAttributeNode(name)) return attribute->SetNodeValue(value);
  const TRef<TXmlDNode> attribute(new TXmlDAttribute(name, value));
  Attributes().Insert(attribute.Get(), -1);
}

TXmlDAttribute* TXmlDElement::GetAttributeNode(const QByteArray& name) const {
  for (int i = 0; i < AttributeCount(); ++i)
    if (Attribute(i)->NodeName() == name) return static_cast<TXmlDAttribute*>(Attribute(i));
  return nullptr;
}

void TXmlDElement::WriteXML(QByteArray& out) const {
  out += '<';
  out += NodeName();
  for (int i = 0; i < AttributeCount(); ++i) {
    out += ' ';
    out += Attribute(i)->XML();
  }
  // An element without children takes the short form; both forms end with a line feed.
  if (!HasChildNodes()) {
    out += "/>\n";
    return;
  }
  out += '>';
  WriteChildrenXML(out);
  out += "</" + NodeName() + ">\n";
}

TRef<TXmlDNode> TXmlDAttribute::CloneNode() const { return TRef<TXmlDNode>(new TXmlDAttribute(NodeName(), Value_)); }

// Value_ is kept decoded, so the escaping happens only here; a quote inside the value would
// otherwise end it early.
void TXmlDAttribute::WriteXML(QByteArray& out) const { out += NodeName() + "=\"" + XmlEscape(Value_) + '"'; }

TRef<TXmlDNode> TXmlDComment::CloneNode() const { return TRef<TXmlDNode>(new TXmlDComment(Data())); }

void TXmlDComment::WriteXML(QByteArray& out) const { out += "<!--" + Data() + "-->"; }

TRef<TXmlDNode> TXmlDText::CloneNode() const { return TRef<TXmlDNode>(new TXmlDText(Data())); }

void TXmlDText::WriteXML(QByteArray& out) const { out += XmlEscape(Data()); }

TRef<TXmlDNode> TXmlDCDATASection::CloneNode() const { return TRef<TXmlDNode>(new TXmlDCDATASection(Data())); }

void TXmlDCDATASection::WriteXML(QByteArray& out) const { out += "<![CDATA[" + Data() + "]]>"; }

TRef<TXmlDNode> TXmlDProcessingInstruction::CloneNode() const {
  return TRef<TXmlDNode>(new TXmlDProcessingInstruction(NodeName(), Data_));
}

void TXmlDProcessingInstruction::WriteXML(QByteArray& out) const { out += "<?" + NodeName() + ' ' + Data_ + "?>"; }

}  // namespace vl
