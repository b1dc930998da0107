// The reference-counted document object model of the XML library.
//
// Every node and node list is a TRefObject (xml_ref_object.h) and lives as
// long as a counted reference holds it: a list holds its members, a node its
// child list and attribute map, a caller its document (TRef).  Parent and
// sibling links are plain pointers that the lists keep right: a node taken
// out of a list loses them, and a node's destruction empties its lists.
// Hold a new node in a TRef until a list has taken it: a node that a list
// refuses stays the caller's.
//
// Texts are bytes as the document holds them; attribute values and texts are
// kept unescaped (XmlUnescape), and XML escapes them again.
//
// Node types and their names: 0 "element", 1 "attribute", 2 "text",
// 3 "cdatasection", 4 "entityreference", 5 "entity", 6
// "processinginstruction", 7 "comment", 8 "document", 9 "documenttype",
// 10 "documentfragment", 11 "notation".
//
// InsertChild checks the pair of types first: an element or document
// fragment refuses attribute, entity, document, document type, notation and
// unknown types; a document takes only element, processing instruction,
// comment, document type and document fragment; entity references, entities
// and document types take everything; attribute, text, CDATA, processing
// instruction, comment and notation nodes take nothing.  A node is never
// inserted into itself or below itself.  An accepted node is first removed
// from its current parent; a document fragment gives its children instead,
// in their order.  Refusals raise EXmlError with the library's messages.
//
// LoadXML reads a document (xml_reader.h) into the node after clearing its
// children and attributes.  At the top level it keeps processing
// instructions, document types (their names only), comments and elements;
// inside elements also attributes, CDATA sections and texts (a text of white
// space that spans lines is dropped unless the document preserves white
// space).  An error leaves the part of the tree built before it.
#pragma once

#include <cstdint>

#include <QByteArray>

#include "organizer/xml_ref_object.h"

class QIODevice;

namespace vl {

enum TXmlNodeType : std::uint8_t {
  ntElement = 0,
  ntAttribute = 1,
  ntText = 2,
  ntCDATASection = 3,
  ntEntityReference = 4,
  ntEntity = 5,
  ntProcessingInstruction = 6,
  ntComment = 7,
  ntDocument = 8,
  ntDocumentType = 9,
  ntDocumentFragment = 10,
  ntNotation = 11,
};

// "element", "attribute", ...; empty for an unknown type.
const char* XmlNodeTypeName(std::uint8_t type);

class TXmlDNode;
class TXmlDAttribute;

class TXmlDNodeList : public TRefObject {
 public:
  explicit TXmlDNodeList(TXmlDNode* owner) : Owner_(owner) {}
  ~TXmlDNodeList() override;

  TXmlDNode* Owner() const { return Owner_; }
  // Every list sets the parent and sibling links of its members.
  bool Linked() const { return true; }
  TXmlDNode* Items(int index) const;
  int Count() const { return Nodes_.Count(); }
  // Inserts before index (-1 appends); the node's parent becomes the owner.
  // A node that already has a parent raises.
  void Insert(TXmlDNode* node, int index);
  void Delete(int index);
  void Clear();
  int IndexOf(const TXmlDNode* node) const;
  // The first node whose name is exactly name, with its index (-1 and
  // nullptr when none).
  TXmlDNode* FindByName(const QByteArray& name, int& index) const;
  // For the owner's destruction: empties the list and forgets the owner.
  void Orphan();

 private:
  friend class TXmlDNode;
  TXmlDNode* Owner_;
  TRefObjectList Nodes_;
};

// The attributes of an element (and the maps of a document type).
class TXmlDNamedNodeMap : public TXmlDNodeList {
 public:
  using TXmlDNodeList::TXmlDNodeList;
};

class TXmlDNode : public TRefObject {
 public:
  ~TXmlDNode() override;

  std::uint8_t NodeType() const { return Type_; }
  const char* NodeTypeName() const { return XmlNodeTypeName(Type_); }
  virtual QByteArray NodeName() const { return Name_; }
  virtual QByteArray NodeValue() const;
  virtual void SetNodeValue(const QByteArray& value);
  virtual QByteArray Text() const;
  virtual void SetText(const QByteArray& text);
  QByteArray XML() const;
  virtual TRef<TXmlDNode> CloneNode() const = 0;

  // The name split at its first ":"; without one the prefix is empty and
  // the local name is the whole name.
  QByteArray Prefix() const;
  QByteArray LocalName() const;

  TXmlDNodeList& ChildNodes();
  TXmlDNamedNodeMap& Attributes();
  int ChildCount() const { return Children_ ? Children_->Count() : 0; }
  TXmlDNode* Child(int index) const { return Children_->Items(index); }
  int AttributeCount() const { return Attributes_ ? Attributes_->Count() : 0; }
  TXmlDNode* Attribute(int index) const { return Attributes_->Items(index); }
  TXmlDNode* ParentNode() const { return Parent_; }
  TXmlDNode* PreviousSibling() const { return Previous_; }
  TXmlDNode* NextSibling() const { return Next_; }
  TXmlDNode* FirstChild() const { return ChildCount() > 0 ? Child(0) : nullptr; }
  TXmlDNode* LastChild() const { return ChildCount() > 0 ? Child(ChildCount() - 1) : nullptr; }
  bool HasChildNodes() const { return ChildCount() > 0; }

  void InsertChild(TXmlDNode* node, int index);
  void AppendChild(TXmlDNode* node) { InsertChild(node, -1); }
  void RemoveChild(TXmlDNode* node);
  void ClearChildren();
  void ClearAttributes();

  // Reads from the stream (not taken over) or from the text.
  void LoadXML(QIODevice* stream);
  void LoadXML(const QByteArray& text);

 protected:
  TXmlDNode(std::uint8_t type, QByteArray name) : Type_(type), Name_(std::move(name)) {}
  virtual void WriteXML(QByteArray& out) const = 0;
  void WriteChildrenXML(QByteArray& out) const;
  // The texts of the element, text and CDATA children, joined.
  QByteArray ChildrenText() const;
  [[noreturn]] void RefuseValue() const;
  [[noreturn]] void RefuseText() const;

 private:
  friend class TXmlDNodeList;
  void CheckAccepts(const TXmlDNode& child) const;
  void Detach();
  bool PreservesWhitespace() const;

  std::uint8_t Type_;
  QByteArray Name_;
  TRef<TXmlDNodeList> Children_;
  TRef<TXmlDNamedNodeMap> Attributes_;
  TXmlDNode* Parent_ = nullptr;
  TXmlDNode* Previous_ = nullptr;
  TXmlDNode* Next_ = nullptr;
};

class TXmlDDocument : public TXmlDNode {
 public:
  TXmlDDocument() : TXmlDNode(ntDocument, "#document") {}
  bool PreserveWhitespace() const { return PreserveWhitespace_; }
  void SetPreserveWhitespace(bool value) { PreserveWhitespace_ = value; }

  QByteArray Text() const override { return ChildrenText(); }
  void SetText(const QByteArray&) override { RefuseText(); }
  TRef<TXmlDNode> CloneNode() const override;

 protected:
  void WriteXML(QByteArray& out) const override { WriteChildrenXML(out); }

 private:
  bool PreserveWhitespace_ = false;
};

class TXmlDDocumentType : public TXmlDNode {
 public:
  explicit TXmlDDocumentType(QByteArray name);
  ~TXmlDDocumentType() override;
  TXmlDNamedNodeMap& Entities() { return *Entities_; }
  TXmlDNamedNodeMap& Notations() { return *Notations_; }
  TRef<TXmlDNode> CloneNode() const override;

 protected:
  void WriteXML(QByteArray& out) const override;

 private:
  TRef<TXmlDNamedNodeMap> Entities_;
  TRef<TXmlDNamedNodeMap> Notations_;
};

class TXmlDElement : public TXmlDNode {
 public:
  explicit TXmlDElement(QByteArray tagName) : TXmlDNode(ntElement, std::move(tagName)) {}
  QByteArray TagName() const { return NodeName(); }
  QByteArray Text() const override { return ChildrenText(); }
  // Replaces every child by one text node.
  void SetText(const QByteArray& text) override;
  TRef<TXmlDNode> CloneNode() const override;

  // Sets the value of the attribute of that name, appending one when none.
  void SetAttribute(const QByteArray& name, const QByteArray& value);
  TXmlDAttribute* GetAttributeNode(const QByteArray& name) const;

 protected:
  void WriteXML(QByteArray& out) const override;
};

class TXmlDAttribute : public TXmlDNode {
 public:
  TXmlDAttribute(QByteArray name, QByteArray value) : TXmlDNode(ntAttribute, std::move(name)), Value_(std::move(value)) {}
  QByteArray NodeValue() const override { return Value_; }
  void SetNodeValue(const QByteArray& value) override { Value_ = value; }
  QByteArray Text() const override { return Value_; }
  void SetText(const QByteArray& text) override { Value_ = text; }
  TRef<TXmlDNode> CloneNode() const override;

 protected:
  void WriteXML(QByteArray& out) const override;

 private:
  QByteArray Value_;
};

class TXmlDCharacterData : public TXmlDNode {
 public:
  QByteArray Data() const { return Data_; }
  QByteArray NodeValue() const override { return Data_; }
  void SetNodeValue(const QByteArray& value) override { Data_ = value; }
  QByteArray Text() const override { return Data_; }
  void SetText(const QByteArray& text) override { Data_ = text; }

 protected:
  TXmlDCharacterData(std::uint8_t type, QByteArray name, QByteArray data)
      : TXmlDNode(type, std::move(name)), Data_(std::move(data)) {}

 private:
  QByteArray Data_;
};

class TXmlDComment : public TXmlDCharacterData {
 public:
  explicit TXmlDComment(QByteArray data) : TXmlDCharacterData(ntComment, "#comment", std::move(data)) {}
  TRef<TXmlDNode> CloneNode() const override;

 protected:
  void WriteXML(QByteArray& out) const override;
};

class TXmlDText : public TXmlDCharacterData {
 public:
  explicit TXmlDText(QByteArray data) : TXmlDCharacterData(ntText, "#text", std::move(data)) {}
  TRef<TXmlDNode> CloneNode() const override;

 protected:
  TXmlDText(std::uint8_t type, QByteArray name, QByteArray data)
      : TXmlDCharacterData(type, std::move(name), std::move(data)) {}
  void WriteXML(QByteArray& out) const override;
};

class TXmlDCDATASection : public TXmlDText {
 public:
  explicit TXmlDCDATASection(QByteArray data) : TXmlDText(ntCDATASection, "#cdata-section", std::move(data)) {}
  TRef<TXmlDNode> CloneNode() const override;

 protected:
  void WriteXML(QByteArray& out) const override;
};

class TXmlDProcessingInstruction : public TXmlDNode {
 public:
  TXmlDProcessingInstruction(QByteArray target, QByteArray data)
      : TXmlDNode(ntProcessingInstruction, std::move(target)), Data_(std::move(data)) {}
  QByteArray Target() const { return NodeName(); }
  QByteArray NodeValue() const override { return Data_; }
  void SetNodeValue(const QByteArray& value) override { Data_ = value; }
  QByteArray Text() const override { return Data_; }
  void SetText(const QByteArray& text) override { Data_ = text; }
  TRef<TXmlDNode> CloneNode() const override;

 protected:
  void WriteXML(QByteArray& out) const override;

 private:
  QByteArray Data_;
};

}  // namespace vl
