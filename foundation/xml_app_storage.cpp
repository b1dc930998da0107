/*
 * Keeps a tree of named text nodes in memory and converts between it, an XML file and typed
 * values. Reload parses the file into a fresh tree; the Read and Write functions resolve a name
 * below the current path through Components; changes reach the disk when Flush writes the whole
 * tree. A node holds either text or children, and Parse, Ensure and the writers clear the one when
 * they set the other. A failed Reload leaves an empty tree and a flag that makes the next Flush
 * rename the old file before it writes.
 */
#include "foundation/xml_app_storage.h"

#include <cmath>
#include <limits>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace vl {

struct TVlXmlStorage::Node {
  QString Name;
  QString Text;
  // Children are held by pointer, so a node's address stays the same while this vector grows;
  // Parse keeps such addresses on its stack.
  std::vector<std::unique_ptr<Node>> Children;

  // Linear and case-sensitive; when a file repeats a name, the first element counts.
  Node* Child(const QString& name) const {
    for (const auto& child : Children)
      if (child->Name == name) return child.get();
    return nullptr;
  }
  Node* EnsureChild(const QString& name) {
    if (Node* found = Child(name)) return found;
    auto node = std::make_unique<Node>();
    node->Name = name;
    Children.push_back(std::move(node));
    return Children.back().get();
  }
};

namespace {

using Node = TVlXmlStorage::Node;

// 16,777,216 bytes; Reload accepts a file of exactly this size and refuses one that is a byte
// longer.
constexpr qint64 kMaxFileSize = 16 << 20;
// The root counts too: with 64 elements open, a further start tag is an error. This bounds the
// recursion of WriteNode and of Node's destructor over a parsed tree.
constexpr int kMaxDepth = 64;
const QString kRootName = QStringLiteral("Configuration");

bool IsNameStart(QChar ch) { return ch.isLetter() || ch == u'_'; }
bool IsNameChar(QChar ch) {
  return ch.isLetterOrNumber() || ch == u'_' || ch == u'-' || ch == u'.' || ch.category() == QChar::Mark_NonSpacing;
}

// Path "Settings\" and name "Fonts/Body" give Settings, Fonts, Body. Either slash separates and
// empty parts vanish, so an empty path with an empty name gives no parts and means the root.
QStringList Components(const QString& path, const QString& name) {
  QString full = path;
  if (!full.isEmpty() && !full.endsWith(u'\\') && !full.endsWith(u'/')) full += u'\\';
  full += name;
  QStringList result;
  for (const QString& part : full.replace(u'/', u'\\').split(u'\\', Qt::SkipEmptyParts))
    result.append(SanitizeXmlName(part));
  return result;
}

bool IsXmlChar(char16_t ch) { return ch >= 0x20 || ch == 0x09 || ch == 0x0A || ch == 0x0D; }

// Swaps each character XML 1.0 forbids for "?"; a control character such as 0x01 written as it is
// would make the file unreadable at the next load.
QString XmlSafe(const QString& text) {
  QString result = text;
  for (QChar& ch : result)
    if (!IsXmlChar(ch.unicode()) || ch.unicode() == 0xFFFE || ch.unicode() == 0xFFFF) ch = u'?';
  return result;
}

// Bit i stands for valueNames[i]: names A, B, C with mask 5 give "[A,C]". Bits without a name are
// dropped, and mask 0 gives "[]".
QString SetText(const QStringList& valueNames, std::uint32_t mask) {
  QStringList names;
  for (int i = 0; i < valueNames.size() && i < 32; ++i)
    if (mask & (1u << i)) names.append(valueNames[i]);
  return u'[' + names.join(u',') + u']';
}

void WriteNode(QXmlStreamWriter& writer, const Node& node) {
  writer.writeStartElement(node.Name);
  // An empty string becomes an element without content, which reads back as an empty string and
  // not as a missing value.
  if (node.Children.empty()) {
    // Carriage returns go as character references: a raw one would be read
    // back as a line feed.
    const QStringList pieces = XmlSafe(node.Text).split(u'\r');
    for (qsizetype i = 0; i < pieces.size(); ++i) {
      if (i > 0) writer.writeEntityReference(QStringLiteral("#13"));
      if (!pieces[i].isEmpty()) writer.writeCharacters(pieces[i]);
    }
  } else {
    for (const auto& child : node.Children) WriteNode(writer, *child);
  }
  writer.writeEndElement();
}

// Parses the document into root; empty text on success, else the reason.
QString Parse(const QByteArray& bytes, Node& root) {
  QXmlStreamReader reader(bytes);
  std::vector<Node*> stack;
  while (!reader.atEnd()) {
    switch (reader.readNext()) {
      case QXmlStreamReader::DTD:
        // Stopping here means that entities declared by the document are never expanded.
        return QStringLiteral("document type declarations are not accepted");
      case QXmlStreamReader::StartElement: {
        if (stack.empty()) {
          if (!root.Name.isEmpty()) return QStringLiteral("more than one root element");
          if (reader.name() != kRootName) return QStringLiteral("the root element is not Configuration");
          root.Name = kRootName;
          stack.push_back(&root);
          break;
        }
        if (static_cast<int>(stack.size()) >= kMaxDepth) return QStringLiteral("elements nested too deeply");
        Node* parent = stack.back();
        // What was collected before the first child is the indentation of the file; a node with
        // children carries no text.
        parent->Text.clear();
        auto node = std::make_unique<Node>();
        node->Name = reader.name().toString();
        parent->Children.push_back(std::move(node));
        stack.push_back(parent->Children.back().get());
        break;
      }
      case QXmlStreamReader::EndElement:
        if (!stack.empty()) stack.pop_back();
        break;
      case QXmlStreamReader::Characters:
        // Text may arrive in several pieces, so it is appended. Once the element has a child,
        // later text is skipped.
        if (!stack.empty() && stack.back()->Children.empty()) stack.back()->Text += reader.text();
        break;
      default:
        break;
    }
  }
  // atEnd() is also true after a syntax error, so the loop can end with a partly filled root; the
  // caller must drop it when a reason is returned.
  if (reader.hasError()) return reader.errorString();
  if (root.Name.isEmpty()) return QStringLiteral("no root element");
  return {};
}

}  // namespace

// Replaces characters without inserting: "2nd key" becomes "_nd_key". A colon becomes "_" too, so
// no name turns into a namespace prefix, which Parse would lose by reading local names.
QString SanitizeXmlName(const QString& name) {
  QString result = name;
  for (qsizetype i = 0; i < result.size(); ++i) {
    const QChar ch = result[i];
    if (i == 0 ? !IsNameStart(ch) : !IsNameChar(ch)) result[i] = u'_';
  }
  if (result.isEmpty()) result = QStringLiteral("_");
  return result;
}

TVlXmlStorage::TVlXmlStorage() : root_(std::make_unique<Node>()) { root_->Name = kRootName; }

TVlXmlStorage::TVlXmlStorage(const QString& fileName) : TVlXmlStorage() { SetFileName(fileName); }

TVlXmlStorage::~TVlXmlStorage() = default;

// Loads at once, so changes to the previous tree that were not flushed are gone.
void TVlXmlStorage::SetFileName(const QString& fileName) {
  fileName_ = QString(fileName).replace(u'\\', u'/');
  Reload();
}

bool TVlXmlStorage::FileExists() const { return !fileName_.isEmpty() && QFileInfo(fileName_).isFile(); }

// A missing file is no error: the tree is empty and the result true.
bool TVlXmlStorage::Reload() {
  root_ = std::make_unique<Node>();
  root_->Name = kRootName;
  loadError_.clear();
  keepUnreadable_ = false;
  if (!FileExists()) return true;
  QFile file(fileName_);
  QString error;
  if (!file.open(QIODevice::ReadOnly)) {
    error = file.errorString();
  } else if (file.size() > kMaxFileSize) {
    error = QStringLiteral("the file is larger than 16 MiB");
  } else {
    // Parsed into a separate tree, so that root_ stays empty if the document breaks off halfway.
    auto parsed = std::make_unique<Node>();
    error = Parse(file.read(kMaxFileSize), *parsed);
    if (error.isEmpty()) {
      parsed->Name = kRootName;
      root_ = std::move(parsed);
      return true;
    }
  }
  loadError_ = error;
  keepUnreadable_ = true;
  return false;
}

bool TVlXmlStorage::Flush() {
  flushError_.clear();
  if (fileName_.isEmpty()) {
    flushError_ = QStringLiteral("no file name");
    return false;
  }
  if (!QDir().mkpath(QFileInfo(fileName_).absolutePath())) {
    flushError_ = QStringLiteral("cannot create the folder of ") + fileName_;
    return false;
  }
  // After a failed load the tree lacks the file's content, so the file is renamed rather than
  // overwritten. The names tried are ".unreadable", then ".unreadable1" up to ".unreadable999"; if
  // none works, nothing is written.
  if (keepUnreadable_ && FileExists()) {
    bool kept = false;
    for (int n = 0; n < 1000 && !kept; ++n) {
      const QString aside = fileName_ + QStringLiteral(".unreadable") + (n == 0 ? QString() : QString::number(n));
      if (!QFileInfo::exists(aside)) kept = QFile::rename(fileName_, aside);
    }
    if (!kept) {
      flushError_ = QStringLiteral("cannot set the unreadable file aside: ") + fileName_;
      return false;
    }
  }
  // Cleared once the old file is out of the way, or the next Flush would set aside the file
  // written below.
  keepUnreadable_ = false;
  // QSaveFile writes to a temporary file and replaces the target in commit(); on an earlier return
  // the target stays as it was.
  QSaveFile file(fileName_);
  if (!file.open(QIODevice::WriteOnly)) {
    flushError_ = file.errorString();
    return false;
  }
  QXmlStreamWriter writer(&file);
  writer.setAutoFormatting(true);
  writer.setAutoFormattingIndent(2);
  writer.writeStartDocument();
  WriteNode(writer, *root_);
  writer.writeEndDocument();
  if (writer.hasError() || !file.commit()) {
    flushError_ = file.errorString();
    return false;
  }
  return true;
}

const Node* TVlXmlStorage::Find(const QString& name) const {
  const Node* node = root_.get();
  for (const QString& part : Components(path_, name)) {
    node = node->Child(part);
    if (node == nullptr) return nullptr;
  }
  return node;
}

Node* TVlXmlStorage::Ensure(const QString& name) {
  Node* node = root_.get();
  for (const QString& part : Components(path_, name)) {
    // Each node stepped through becomes a folder and loses its text; the last node is left for the
    // caller to fill.
    node->Text.clear();
    node = node->EnsureChild(part);
  }
  return node;
}

// A folder counts as missing here, so the scalar readers answer it with their default. The pointer
// leads into the tree and must not be kept across a change.
const QString* TVlXmlStorage::StoredText(const QString& name) const {
  const Node* node = Find(name);
  if (node == nullptr || !node->Children.empty()) return nullptr;
  return &node->Text;
}

// True for folders as well, unlike StoredText.
bool TVlXmlStorage::ValueStored(const QString& name) const { return Find(name) != nullptr; }

QStringList TVlXmlStorage::ValueNames(const QString& name) const {
  QStringList names;
  const Node* folder = Find(name);
  if (folder == nullptr) return names;
  for (const auto& child : folder->Children) {
    if (child->Children.empty()) names.append(child->Name);
  }
  return names;
}

// Removes a folder with all it contains. Parents are looked up with Child, not Ensure, so a
// missing path is not created.
void TVlXmlStorage::DeleteValue(const QString& name) {
  const QStringList parts = Components(path_, name);
  if (parts.isEmpty()) return;
  Node* parent = root_.get();
  for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
    parent = parent->Child(parts[i]);
    if (parent == nullptr) return;
  }
  auto& children = parent->Children;
  for (auto it = children.begin(); it != children.end(); ++it) {
    if ((*it)->Name == parts.back()) {
      children.erase(it);
      return;
    }
  }
}

bool TVlXmlStorage::ReadBoolean(const QString& name, bool defaultValue) const {
  const QString* text = StoredText(name);
  if (text == nullptr) return defaultValue;
  const QString value = text->trimmed().toUpper();
  if (value == u"TRUE" || value == u"YES" || value == u"Y") return true;
  if (value == u"FALSE" || value == u"NO" || value == u"N") return false;
  // Anything else, "1" and "0" included, yields the default.
  return defaultValue;
}

void TVlXmlStorage::WriteBoolean(const QString& name, bool value) {
  WriteString(name, value ? QStringLiteral("TRUE") : QStringLiteral("FALSE"));
}

std::int64_t TVlXmlStorage::ReadInteger(const QString& name, std::int64_t defaultValue) const {
  const QString* text = StoredText(name);
  if (text == nullptr) return defaultValue;
  bool ok = false;
  const qlonglong value = text->trimmed().toLongLong(&ok, 10);
  return ok ? value : defaultValue;
}

void TVlXmlStorage::WriteInteger(const QString& name, std::int64_t value) { WriteString(name, QString::number(value)); }

double TVlXmlStorage::ReadFloat(const QString& name, double defaultValue) const {
  const QString* text = StoredText(name);
  if (text == nullptr) return defaultValue;
  bool ok = false;
  const double value = text->trimmed().toDouble(&ok);
  return ok && std::isfinite(value) ? value : defaultValue;
}

void TVlXmlStorage::WriteFloat(const QString& name, double value) {
  // 17 significant digits bring every finite double back unchanged, for instance a time stored as
  // a fraction of a day.
  WriteString(name, QString::number(value, 'g', 17));
}

QString TVlXmlStorage::ReadString(const QString& name, const QString& defaultValue) const {
  const QString* text = StoredText(name);
  return text == nullptr ? defaultValue : *text;
}

void TVlXmlStorage::WriteString(const QString& name, const QString& value) {
  Node* node = Ensure(name);
  // Overwriting a folder or a string list with a plain value discards its children.
  node->Children.clear();
  node->Text = value;
}

// Names are tried first, then a decimal ordinal: with three names "2" gives 2 and "3" the default.
int TVlXmlStorage::ReadEnumeration(const QString& name, const QStringList& valueNames, int defaultValue) const {
  const QString* text = StoredText(name);
  if (text == nullptr) return defaultValue;
  const QString value = text->trimmed();
  const qsizetype index = valueNames.indexOf(value);
  if (index >= 0) return static_cast<int>(index);
  bool ok = false;
  const int ordinal = value.toInt(&ok, 10);
  if (ok && ordinal >= 0 && ordinal < valueNames.size()) return ordinal;
  return defaultValue;
}

void TVlXmlStorage::WriteEnumeration(const QString& name, const QStringList& valueNames, int ordinal) {
  WriteString(name, ordinal >= 0 && ordinal < valueNames.size() ? valueNames[ordinal] : QString::number(ordinal));
}

std::uint32_t TVlXmlStorage::ReadSet(const QString& name, const QStringList& valueNames,
                                     std::uint32_t defaultValue) const {
  const QString* text = StoredText(name);
  if (text == nullptr) return defaultValue;
  QString value = text->trimmed();
  if (value.startsWith(u'[') && value.endsWith(u']')) value = value.mid(1, value.size() - 2);
  std::uint32_t mask = 0;
  for (const QString& part : value.split(u',', Qt::SkipEmptyParts)) {
    const qsizetype index = valueNames.indexOf(part.trimmed());
    // One unknown name rejects the whole set instead of returning part of it; the limit of 32
    // keeps the shift below within the mask. "[]" has no parts and gives the empty set, not the
    // default.
    if (index < 0 || index >= 32) return defaultValue;
    mask |= 1u << index;
  }
  return mask;
}

void TVlXmlStorage::WriteSet(const QString& name, const QStringList& valueNames, std::uint32_t mask) {
  WriteString(name, SetText(valueNames, mask));
}

// A missing element leaves list untouched, so the caller's default survives, whereas a stored
// Count of 0 empties it.
void TVlXmlStorage::ReadStringList(const QString& name, QStringList& list) const {
  const Node* node = Find(name);
  if (node == nullptr) return;
  QStringList items;
  const Node* count = node->Child(QStringLiteral("Count"));
  bool ok = false;
  const qsizetype stored = count != nullptr ? count->Text.trimmed().toLongLong(&ok) : 0;
  // Never more items than the element holds, whatever Count says.
  const qsizetype limit = static_cast<qsizetype>(node->Children.size());
  for (qsizetype i = 0; i < limit; ++i) {
    // Without a readable Count the items are taken up to the first gap in their numbers.
    if (ok && i >= stored) break;
    const Node* item = node->Child(QStringLiteral("Item") + QString::number(i));
    if (item == nullptr) break;
    items.append(item->Text);
  }
  list = items;
}

void TVlXmlStorage::WriteStringList(const QString& name, const QStringList& list) {
  Node* node = Ensure(name);
  node->Text.clear();
  // Old items go first, or a shorter list would leave the surplus ones in the file.
  node->Children.clear();
  node->EnsureChild(QStringLiteral("Count"))->Text = QString::number(list.size());
  for (qsizetype i = 0; i < list.size(); ++i)
    node->EnsureChild(QStringLiteral("Item") + QString::number(i))->Text = list[i];
}

}  // namespace vl
