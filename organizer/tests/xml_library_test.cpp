// The XML library: the reader's tokens and errors, the DOM built from them
// and written back, the type rules and links of the tree, reference counting
// (this executable runs under AddressSanitizer, whose leak check fails it
// when a node survives its tree), and the reader's limits on hostile input.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <QBuffer>

#include "organizer/xml_dom.h"
#include "organizer/xml_errors.h"
#include "organizer/xml_escape.h"
#include "organizer/xml_reader.h"

namespace vl {
namespace {

using namespace xml_messages;

// The document sits in a TRef before parsing starts, so a throw from LoadXML still releases the
// partly built tree.
TRef<TXmlDDocument> Load(const QByteArray& text) {
  TRef<TXmlDDocument> document(new TXmlDDocument());
  document->LoadXML(text);
  return document;
}

// "kind:name=value" of every token up to the end.
std::vector<std::string> Tokens(const QByteArray& text) {
  // QBuffer works on a pointer to a byte array that it doesn't copy, so this one must be
  // modifiable and outlive the buffer.
  QByteArray copy = text;
  QBuffer buffer(&copy);
  buffer.open(QIODevice::ReadOnly);
  TXmlReader reader;
  reader.SetInput(&buffer, false);
  std::vector<std::string> tokens;
  while (reader.Read() != xtEnd)
    tokens.push_back(std::to_string(reader.TokenKind()) + ":" + reader.Name().toStdString() + "=" +
                     reader.Value().toStdString());
  return tokens;
}

// The message and whether the error is the reader's own class.
std::pair<std::string, bool> ErrorOf(const std::function<void()>& action) {
  // The handler for EXmlReader stands first, so the flag stays true even where that class derives
  // from EXmlError. Other exception types pass through and fail the test.
  try {
    action();
  } catch (const EXmlReader& e) {
    return {e.what(), true};
  } catch (const EXmlError& e) {
    return {e.what(), false};
  }
  // An empty message means that nothing was thrown.
  return {"", false};
}

// The reader hands text over raw, so &amp; is still encoded in its token. An empty element gives a
// start and an end token, as a does with 4 and 5. The input also covers unquoted and single-quoted
// values, blanks around the equals sign, and a CDATA end with a blank before its last character.
TEST(XmlReaderTest, TokensOfADocument) {
  const QByteArray text =
      "<?xml version=\"1.0\" encoding='iso-8859-2'?>\n<!DOCTYPE rss [<!ENTITY a \"b\">]>\n<!-- note -->"
      "<rss v=2 w='x y'>  <a/>te&amp;xt<![CDATA[<raw>]] >\n<b k = \"1\" /></rss>";
  const std::vector<std::string> expected = {
      "0:xml=version=\"1.0\" encoding='iso-8859-2'",
      "1:rss=[<!ENTITY a \"b\">]",
      "2:= note ",
      "4:rss=",
      "6:v=2",
      "6:w=x y",
      "7:=  ",
      "4:a=",
      "5:a=",
      "7:=te&amp;xt",
      "3:=<raw>",
      "7:=\n",
      "4:b=",
      "6:k=1",
      "5:b=",
      "5:rss=",
  };
  EXPECT_EQ(Tokens(text), expected);
}

// A wrong end tag gives no token and no error; it acts as the end of input, so the c after it is
// never reported. Input that stops inside an open element also ends without an error.
TEST(XmlReaderTest, AMismatchedEndTagEndsTheDocumentQuietly) {
  EXPECT_EQ(Tokens("<a><b>x</a><c/>"), (std::vector<std::string>{"4:a=", "4:b=", "7:=x"}));
  EXPECT_EQ(Tokens("</a>"), std::vector<std::string>{});
  EXPECT_EQ(Tokens("<a>x"), (std::vector<std::string>{"4:a=", "7:=x"}));
}

TEST(XmlReaderTest, MalformedConstructsRaiseTheirMessages) {
  struct TCase {
    const char* Text;
    const char* Message;
    bool ReaderClass;
  };
  // ReaderClass is false where the plain EXmlError is expected. The instruction without a name is
  // written as two adjacent literals because the joined characters would contain a trigraph, which
  // some language modes replace.
  const TCase cases[] = {
      {"<", kUnexpectedEnd, false},
      {"<!x>", kUnknownSpecial, true},
      {"<a", kStartTagNotClosed, true},
      {"<>", kStartTagWithoutName, true},
      {"<a /x>", kEmptyElementNotClosed, true},
      {"<a b>", kAttributeWithoutEquals, true},
      {"<a =\"1\">", kAttributeWithoutName, true},
      {"<a b=", kAttributeWithoutValue, true},
      {"<a b=\"1", kAttributeExpected, true},
      {"<a b=\"1\"", kAttributeExpected, true},
      {"<?" "?>", kInstructionWithoutName, true},
      {"<?x data", kInstructionNotClosed, true},
      {"<!DOCTYPE >", kDocTypeWithoutName, true},
      {"<!DOCTYPE x [<y>", kDocTypeNotClosed, true},
      {"<!-- x -", kCommentNotClosed, true},
      {"<a><![CDATA[x]", kCDataNotClosed, false},
      {"<a><![CDATA[x]]", kCDataNotClosed, false},
  };
  for (const TCase& c : cases) {
    // Names the input in a failure message, since all cases share one expectation.
    SCOPED_TRACE(c.Text);
    EXPECT_EQ(ErrorOf([&] { Tokens(c.Text); }), std::make_pair(std::string(c.Message), c.ReaderClass));
  }
}

// A million open elements must stop at the depth limit with a message. One opening less than the
// limit is not enough of a check, so the second half loads exactly the limit.
TEST(XmlReaderTest, DeepNestingIsAClearErrorNotAStackOverflow) {
  QByteArray deep;
  for (int i = 0; i < 1000000; ++i) deep += "<a>";
  EXPECT_EQ(ErrorOf([&] { Load(deep); }), std::make_pair(std::string(kNestedTooDeep), true));
  // Each opening tag is 3 bytes, so 3 * kMaxDepth bytes hold exactly kMaxDepth tags and cut none
  // in half.
  QByteArray allowed = deep.left(3 * TXmlReader::kMaxDepth);
  const TRef<TXmlDDocument> document = Load(allowed);
  int depth = 0;
  // The walk starts at the document, which isn't counted itself: each step down to a first child
  // adds one.
  for (const TXmlDNode* node = document.Get(); node->HasChildNodes(); node = node->FirstChild()) ++depth;
  EXPECT_EQ(depth, TXmlReader::kMaxDepth);
}

// Entities declared in the document type, external ones and numeric references all stay as
// written. Only &lt; is decoded here, being one of the five built-in names.
TEST(XmlReaderTest, NoEntityIsExpandedAndNothingOutsideIsRead) {
  const TRef<TXmlDDocument> document = Load(
      "<!DOCTYPE r [<!ENTITY big \"xxxxxxxxxx\"><!ENTITY file SYSTEM \"file:///etc/passwd\">]>"
      "<r a=\"&big;\">&file;&big;&#65;&#x42;&lt;</r>");
  const TXmlDNode* root = document->LastChild();
  EXPECT_EQ(root->Text(), "&file;&big;&#65;&#x42;<");
  EXPECT_EQ(static_cast<const TXmlDElement*>(root)->GetAttributeNode("a")->NodeValue(), "&big;");
  EXPECT_EQ(document->FirstChild()->NodeName(), "r");
  // The declarations inside the brackets don't become child nodes of the document type.
  EXPECT_FALSE(document->FirstChild()->HasChildNodes());
}

TEST(XmlEscapeTest, FiveEntitiesEachDecodedOnce) {
  EXPECT_EQ(XmlEscape("a&b<c>d\"e'f"), "a&amp;b&lt;c&gt;d&quot;e&apos;f");
  EXPECT_EQ(XmlUnescape("a&amp;b&lt;c&gt;d&quot;e&apos;f"), "a&b<c>d\"e'f");
  // Decoding makes a single pass: &amp;lt; turns into &lt; and must not go on to become a bare
  // less-than sign. Numeric references, unknown names and stray ampersands are left alone.
  EXPECT_EQ(XmlUnescape("&amp;lt; &amp;amp; &#38; &nbsp; & &"), "&lt; &amp; &#38; &nbsp; & &");
  EXPECT_EQ(XmlUnescape("plain"), "plain");
}

// The end tag of a arrives while b is still open, which ends the input. The tree keeps a with b
// below it, and c is never built.
TEST(XmlDomTest, AnUnclosedChildEndsTheDocumentAtItsParentsEndTag) {
  const TRef<TXmlDDocument> document = Load("<a><b>text</a><c/>");
  ASSERT_EQ(document->ChildCount(), 1);
  const TXmlDNode* a = document->FirstChild();
  ASSERT_EQ(a->ChildCount(), 1);
  EXPECT_EQ(a->FirstChild()->NodeName(), "b");
  EXPECT_EQ(a->Text(), "text");
}

// The tree holds decoded values and writing escapes them again, so 2 &amp; 3 becomes 2 & 3 in the
// node and returns to its first form in the output.
TEST(XmlDomTest, AnEmptyElementWithMixedQuotesWritesDoubleQuotes) {
  const TRef<TXmlDDocument> document = Load("<item one=1 two='2 &amp; 3'/>");
  const auto* item = static_cast<const TXmlDElement*>(document->FirstChild());
  EXPECT_FALSE(item->HasChildNodes());
  ASSERT_EQ(item->AttributeCount(), 2);
  EXPECT_EQ(item->GetAttributeNode("two")->NodeValue(), "2 & 3");
  // An attribute has its element as parent although it isn't among the child nodes.
  EXPECT_EQ(item->GetAttributeNode("two")->ParentNode(), item);
  EXPECT_EQ(document->XML(), "<item one=\"1\" two=\"2 &amp; 3\"/>\n");
}

// Blanks that contain a line break are dropped, while the three spaces before c stay as a text
// node. That leaves a, b, the spaces, c and the CDATA section: 5 children, or 6 when white space
// is preserved.
TEST(XmlDomTest, WhiteSpaceSpanningLinesIsDroppedUnlessPreserved) {
  const QByteArray text = "<r><a/>  \n  <b/>   <c/><![CDATA[x]]></r>";
  const TRef<TXmlDDocument> document = Load(text);
  const TXmlDNode* r = document->FirstChild();
  ASSERT_EQ(r->ChildCount(), 5);
  EXPECT_EQ(r->Child(1)->NodeName(), "b");
  EXPECT_EQ(r->Child(2)->NodeType(), ntText);
  EXPECT_EQ(r->Child(2)->NodeValue(), "   ");
  EXPECT_EQ(r->Child(4)->NodeType(), ntCDATASection);

  TRef<TXmlDDocument> preserving(new TXmlDDocument());
  // The setting has to come before LoadXML, because it decides which nodes get built during the
  // load.
  preserving->SetPreserveWhitespace(true);
  preserving->LoadXML(text);
  EXPECT_EQ(preserving->FirstChild()->ChildCount(), 6);

  const TRef<TXmlDDocument> cdata = Load("<x><![CDATA[only]]></x>");
  ASSERT_EQ(cdata->FirstChild()->ChildCount(), 1);
  EXPECT_EQ(cdata->FirstChild()->FirstChild()->NodeType(), ntCDATASection);
  EXPECT_EQ(cdata->FirstChild()->Text(), "only");
}

// The output isn't identical to the input: a document type gains an empty pair of brackets, and a
// line feed follows each element.
TEST(XmlDomTest, EveryNodeKindWritesItsXmlAndClones) {
  const QByteArray text =
      "<?xml version=\"1.0\"?><!-- c --><!DOCTYPE d><r x=\"&quot;\">a&lt;b<![CDATA[<c>]]><e/><?pi go?></r>";
  const TRef<TXmlDDocument> document = Load(text);
  EXPECT_EQ(document->XML(),
            "<?xml version=\"1.0\"?><!-- c --><!DOCTYPE d []><r x=\"&quot;\">a&lt;b<![CDATA[<c>]]><e/>\n<?pi go?></r>\n");
  EXPECT_EQ(document->FirstChild()->NodeValue(), "version=\"1.0\"");
  // Comments, instructions and the document type add nothing to the text, so a<b from the text
  // node and <c> from the CDATA section are all that remains.
  EXPECT_EQ(document->Text(), "a<b<c>");
  for (int i = 0; i < document->ChildCount(); ++i) {
    const TXmlDNode* node = document->Child(i);
    // A clone is shallow: it keeps type, name and value but has neither children nor a parent.
    const TRef<TXmlDNode> copy = node->CloneNode();
    EXPECT_EQ(copy->NodeType(), node->NodeType());
    EXPECT_EQ(copy->NodeName(), node->NodeName());
    EXPECT_EQ(copy->NodeValue(), node->NodeValue());
    EXPECT_FALSE(copy->HasChildNodes());
    EXPECT_EQ(copy->ParentNode(), nullptr);
  }
}

TEST(XmlDomTest, ValuesAndTextsThatCannotChangeRaise) {
  const TRef<TXmlDDocument> document = Load("<!DOCTYPE d><r>x<s>y</s></r>");
  auto* r = static_cast<TXmlDElement*>(document->LastChild());
  EXPECT_EQ(ErrorOf([&] { r->SetNodeValue("v"); }).first, "XML: Нельзя изменять значение узла \"element\"");
  EXPECT_EQ(ErrorOf([&] { document->SetText("v"); }).first, "XML: Нельзя изменять текст узла \"document\"");
  EXPECT_EQ(ErrorOf([&] { document->FirstChild()->SetText("v"); }).first,
            "XML: Нельзя изменять текст узла \"documenttype\"");
  // Both the text x and the element s give way to a single new text node.
  r->SetText("new");
  EXPECT_EQ(r->ChildCount(), 1);
  EXPECT_EQ(r->XML(), "<r>new</r>\n");
  EXPECT_EQ(r->Prefix(), "");
  EXPECT_EQ(r->LocalName(), "r");
  const TRef<TXmlDNode> prefixed(new TXmlDElement("dc:creator"));
  EXPECT_EQ(prefixed->Prefix(), "dc");
  EXPECT_EQ(prefixed->LocalName(), "creator");
}

// Each refusal must leave the tree usable, since the later steps go on with the same nodes.
TEST(XmlDomTest, TypeRulesOfChildren) {
  const TRef<TXmlDDocument> document(new TXmlDDocument());
  const TRef<TXmlDNode> text(new TXmlDText("t"));
  const TRef<TXmlDNode> attribute(new TXmlDAttribute("a", "1"));
  const TRef<TXmlDNode> element(new TXmlDElement("e"));
  EXPECT_EQ(ErrorOf([&] { document->AppendChild(text.Get()); }).first,
            "XML: узел \"document\" не может содержать подузел \"text\"");
  EXPECT_EQ(ErrorOf([&] { element->AppendChild(attribute.Get()); }).first,
            "XML: узел \"element\" не может содержать подузел \"attribute\"");
  // A text node accepts no child of any type, so its message names no child type, unlike the two
  // above.
  EXPECT_EQ(ErrorOf([&] { text->AppendChild(element.Get()); }).first,
            "XML: узел \"text\" не может содержать подузлы");
  document->AppendChild(element.Get());
  element->AppendChild(text.Get());
  // The type would be allowed here; what is refused is a node placed below itself. The case with
  // inner is the same cycle one level further down.
  EXPECT_EQ(ErrorOf([&] { element->AppendChild(element.Get()); }).first,
            "XML: узел \"element\" не может содержать подузел \"element\"");
  const TRef<TXmlDNode> inner(new TXmlDElement("inner"));
  element->AppendChild(inner.Get());
  EXPECT_EQ(ErrorOf([&] { inner->AppendChild(element.Get()); }).first,
            "XML: узел \"element\" не может содержать подузел \"element\"");
  // The text lies below element, and RemoveChild looks only at direct children.
  EXPECT_EQ(ErrorOf([&] { document->RemoveChild(text.Get()); }).first, kChildNotFound);
  const TRef<TXmlDNode> doctype(new TXmlDDocumentType("d"));
  doctype->AppendChild(attribute.Get());
  EXPECT_EQ(attribute->ParentNode(), doctype.Get());
}

TEST(XmlDomTest, SiblingLinksFollowInsertsMovesAndDeletes) {
  const TRef<TXmlDDocument> document = Load("<r><a/><b/><c/></r><!--x-->");
  TXmlDNode* r = document->FirstChild();
  TXmlDNode* a = r->Child(0);
  TXmlDNode* b = r->Child(1);
  TXmlDNode* c = r->Child(2);
  EXPECT_EQ(a->NextSibling(), b);
  EXPECT_EQ(c->PreviousSibling(), b);
  // Without this reference, removing b from its parent could free it, and the checks below would
  // read a dead node.
  const TRef<TXmlDNode> held(b);
  r->RemoveChild(b);
  EXPECT_EQ(a->NextSibling(), c);
  EXPECT_EQ(c->PreviousSibling(), a);
  EXPECT_EQ(b->ParentNode(), nullptr);
  EXPECT_EQ(b->NextSibling(), nullptr);
  r->InsertChild(b, 0);
  EXPECT_EQ(r->FirstChild(), b);
  EXPECT_EQ(b->NextSibling(), a);
  EXPECT_EQ(a->PreviousSibling(), b);

  // A node appended elsewhere moves there; a raw list refuses a node that
  // still has a parent.
  a->AppendChild(c);
  // At this point r held b, a and c; moving c below a leaves b and a.
  EXPECT_EQ(r->ChildCount(), 2);
  EXPECT_EQ(c->ParentNode(), a);
  EXPECT_EQ(a->NextSibling(), nullptr);
  // Unlike AppendChild, inserting straight into a list doesn't detach the node first, so the node
  // must be free already.
  EXPECT_EQ(ErrorOf([&] { b->ChildNodes().Insert(c, -1); }).first, kNodeInTwoLists);
  int index = 0;
  EXPECT_EQ(r->ChildNodes().FindByName("a", index), a);
  EXPECT_EQ(index, 1);
  EXPECT_EQ(r->ChildNodes().FindByName("zz", index), nullptr);
  // A failed search sets the index to -1, so the 1 from the search before doesn't linger.
  EXPECT_EQ(index, -1);
}

// A document fragment of the test's own: its children go into the parent in
// their order, at the index given.
class TTestFragment : public TXmlDNode {
 public:
  TTestFragment() : TXmlDNode(ntDocumentFragment, "#document-fragment") {}
  TRef<TXmlDNode> CloneNode() const override { return TRef<TXmlDNode>(new TTestFragment()); }

 protected:
  // Only the children are written, as a fragment has no tag of its own.
  void WriteXML(QByteArray& out) const override { WriteChildrenXML(out); }
};

TEST(XmlDomTest, AFragmentGivesItsChildrenInOrder) {
  const TRef<TXmlDDocument> document = Load("<r><a/><z/></r>");
  TXmlDNode* r = document->FirstChild();
  // The first round inserts at index 1, between a and z; the second passes -1, which appends. The
  // round number becomes part of the element names, so the output shows where each pair landed.
  for (const char* at : {"1", "2"}) {
    const TRef<TXmlDNode> fragment(new TTestFragment());
    for (const char* name : {"x", "y"}) {
      const TRef<TXmlDNode> child(new TXmlDElement(QByteArray(name) + at));
      fragment->AppendChild(child.Get());
    }
    r->InsertChild(fragment.Get(), at[0] == '1' ? 1 : -1);
    // The children are moved, not copied, so the fragment ends up empty.
    EXPECT_FALSE(fragment->HasChildNodes());
  }
  EXPECT_EQ(r->XML(), "<r><a/>\n<x1/>\n<y1/>\n<z/>\n<x2/>\n<y2/>\n</r>\n");
}

TEST(XmlDomTest, ReferencesKeepNodesAliveAndTreesOfAnyDepthGoAway) {
  TRef<TXmlDNode> survivor;
  {
    const TRef<TXmlDDocument> document = Load("<r><keep a=\"1\"><child/></keep><drop/></r>");
    survivor.Assign(document->FirstChild()->FirstChild());
    // One reference belongs to the child list of r, the other to survivor.
    EXPECT_EQ(survivor->RefCount(), 2);
  }
  // When the document goes, the node loses its parent link but keeps its own subtree, which the
  // written XML confirms.
  EXPECT_EQ(survivor->ParentNode(), nullptr);
  EXPECT_EQ(survivor->RefCount(), 1);
  EXPECT_EQ(survivor->XML(), "<keep a=\"1\"><child/>\n</keep>\n");
  TRef<TXmlDNode> same(survivor);
  // Assigning the node already held must not change the count or release it on the way: survivor
  // and same still make 2.
  same.Assign(survivor.Get());
  EXPECT_EQ(survivor->RefCount(), 2);
  same.Clear();
  survivor.Clear();

  // A chain far deeper than the reader allows is still released without
  // recursion.
  TRef<TXmlDNode> root(new TXmlDElement("deep"));
  // A plain pointer is enough here: the root is held by root, and each further node by the child
  // list of the one above it.
  TXmlDNode* tip = root.Get();
  for (int i = 0; i < 200000; ++i) {
    const TRef<TXmlDNode> child(new TXmlDElement("deep"));
    tip->AppendChild(child.Get());
    tip = child.Get();
  }
  // Dropping the single reference to the top releases the whole chain of 200000 elements, which
  // would exhaust the stack if each level called the next.
  root.Clear();
}

// The attribute value of b never ends, so parsing fails there. By then b already hangs in the
// tree, which is why r has 2 children, and the text of a is still readable.
TEST(XmlDomTest, AFailedLoadKeepsWhatWasBuilt) {
  TRef<TXmlDDocument> document(new TXmlDDocument());
  EXPECT_EQ(ErrorOf([&] { document->LoadXML("<r><a>one</a><b x=\"1></r>"); }).first, kAttributeExpected);
  ASSERT_EQ(document->ChildCount(), 1);
  EXPECT_EQ(document->FirstChild()->ChildCount(), 2);
  EXPECT_EQ(document->FirstChild()->Text(), "one");
  // This error comes from the type rules of the tree and not from the reader: the markup can be
  // read, but an element takes no document type.
  EXPECT_EQ(ErrorOf([&] { document->LoadXML("<r><!DOCTYPE x></r>"); }).first,
            "XML: узел \"element\" не может содержать подузел \"documenttype\"");
}

}  // namespace
}  // namespace vl
