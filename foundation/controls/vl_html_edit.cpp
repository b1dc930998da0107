/*
 * Turns the HTML browser underneath into an editor: text comes in through the base view's loaders,
 * is changed through the text cursor, and goes out again as the body that Qt writes. The
 * formatting commands and the queries first ask HasDocument, so until something was shown they
 * change nothing and answer empty, zero or false. Format queries read the whole selection and fall
 * back to a neutral value when it is mixed. Inserted pictures are first copied into temporary
 * files, which are listed, allowed in the resource policy and then referred to by address, so they
 * must outlive their use in the document. Changes of caret, format, selection and undo state are
 * passed on through OnCommandStateChange.
 */
#include "foundation/controls/vl_html_edit.h"

#include <array>
#include <cstdlib>
#include <optional>
#include <stdexcept>

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QFileDialog>
#include <QImage>
#include <QInputDialog>
#include <QMessageBox>
#include <QMimeData>
#include <QSaveFile>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextList>

#include "foundation/file_routines.h"
#include "foundation/html_charset.h"
#include "foundation/html_routines.h"
#include "foundation/message_format.h"
#include "foundation/vl_types.h"

namespace vl {
namespace {

// Points of the HTML font sizes 1..7.
constexpr std::array<qreal, 7> kFontSizePoints = {8, 10, 12, 14, 18, 24, 36};

// Inverse of the table lookup in SetFontSize for sizes that need not be in the table. The strict
// comparison lets the smaller size win a tie: 11 points lies 1 away from both 10 and 12 and gives
// 2.
int NearestFontSize(qreal points) {
  int best = 1;
  for (int size = 2; size <= 7; ++size) {
    if (std::abs(kFontSizePoints[size - 1] - points) < std::abs(kFontSizePoints[best - 1] - points)) best = size;
  }
  return best;
}

// The value get gives for every character of the selection (the caret's
// format without one); nullopt when they differ.
template <typename T, typename Get>
std::optional<T> CommonValue(const QTextCursor& cursor, Get get) {
  if (!cursor.hasSelection()) return get(cursor.charFormat());
  const int start = cursor.selectionStart();
  const int end = cursor.selectionEnd();
  std::optional<T> value;
  for (QTextBlock block = cursor.document()->findBlock(start); block.isValid() && block.position() < end;
       block = block.next()) {
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      const QTextFragment fragment = it.fragment();
      // Fragments that merely touch the selection do not count. With a selection from 5 to 10, a
      // fragment at 0 of length 5 ends at 5 and is skipped, as is one that starts at 10.
      if (fragment.position() + fragment.length() <= start || fragment.position() >= end) continue;
      const T current = get(fragment.charFormat());
      if (!value) {
        value = current;
      } else if (*value != current) {
        return std::nullopt;
      }
    }
  }
  // A selection without any text fragment, such as one across empty paragraphs, leaves value
  // unset; the cursor's own format answers then. This keeps nullopt for differing values alone.
  return value ? value : std::optional<T>(get(cursor.charFormat()));
}

// The blocks the selection (or the caret) touches.
QList<QTextBlock> SelectedBlocks(const QTextCursor& cursor) {
  // Holds at least one block for a valid cursor, which ToggleList relies on when it takes the
  // front. A selection that ends at the very start of a paragraph includes that paragraph.
  QList<QTextBlock> blocks;
  const QTextBlock last = cursor.document()->findBlock(cursor.selectionEnd());
  for (QTextBlock block = cursor.document()->findBlock(cursor.selectionStart()); block.isValid(); block = block.next()) {
    blocks.append(block);
    if (block == last) break;
  }
  return blocks;
}

// Cuts from the opening body tag through the last closing one, both included; the 7 is the length
// of the closing tag. Empty when either is missing or they stand in the wrong order.
QString BodyElement(const QString& html) {
  const qsizetype start = html.indexOf(QStringLiteral("<body"), 0, Qt::CaseInsensitive);
  const qsizetype end = html.lastIndexOf(QStringLiteral("</body>"), -1, Qt::CaseInsensitive);
  return start >= 0 && end >= start ? html.mid(start, end + 7 - start) : QString();
}

// The clipboard's picture, a null image without one.
QImage ClipboardImage() {
  const QMimeData* content = QApplication::clipboard()->mimeData();
  return content && content->hasImage() ? qvariant_cast<QImage>(content->imageData()) : QImage();
}

// QSaveFile writes beside the target and replaces it in commit, so a failure at any of the three
// steps leaves an existing file as it was. Failures come out as std::runtime_error, not as the
// EVelmoError of the picture commands.
void WriteBytes(const QString& fileName, const QByteArray& bytes) {
  QSaveFile file(fileName);
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
    throw std::runtime_error("cannot write " + fileName.toStdString() + ": " + file.errorString().toStdString());
  }
}

}  // namespace

TVlHTMLEdit::TVlHTMLEdit(QWidget* parent) : TVlIEViewer(parent) {
  SetUserInterfaceOptions(uiDivBlockDefault);
  setUndoRedoEnabled(true);  // the browser under the editor has none
  // The handler is looked up at the moment a signal fires, so the owner may set, change or clear
  // it at any time without reconnecting.
  const auto stateChanged = [this] {
    if (OnCommandStateChange) OnCommandStateChange();
  };
  connect(this, &QTextEdit::cursorPositionChanged, this, stateChanged);
  connect(this, &QTextEdit::currentCharFormatChanged, this, stateChanged);
  connect(this, &QTextEdit::selectionChanged, this, stateChanged);
  connect(this, &QTextEdit::undoAvailable, this, stateChanged);
  connect(this, &QTextEdit::redoAvailable, this, stateChanged);
}

TVlHTMLEdit::~TVlHTMLEdit() = default;

// ---- content

QString TVlHTMLEdit::ExtractHeadStyles(const QString& html) {
  const qsizetype body = html.indexOf(QStringLiteral("<BODY"), 0, Qt::CaseInsensitive);
  if (body < 0) return QString();
  // Searched for in the text before the body alone, so a match inside the body is never taken for
  // the head.
  const qsizetype head = html.left(body).indexOf(QStringLiteral("<HEAD"), 0, Qt::CaseInsensitive);
  if (head < 0) return QString();
  QString work = html.mid(head, body - head);
  QString result;
  // Collects style elements and comments in the order they stand and drops what lies between.
  // Whichever opens first is taken whole up to its own end marker, so a comment inside a style
  // element, or a style element inside a comment, is not collected twice. One that is never closed
  // ends the search, and what was collected before it is returned.
  for (;;) {
    const qsizetype style = work.indexOf(QStringLiteral("<STYLE"), 0, Qt::CaseInsensitive);
    const qsizetype comment = work.indexOf(QStringLiteral("<!--"));
    if (style < 0 && comment < 0) break;
    const bool isStyle = style >= 0 && (comment < 0 || style < comment);
    work.remove(0, isStyle ? style : comment);
    const QString marker = isStyle ? QStringLiteral("</STYLE>") : QStringLiteral("-->");
    const qsizetype end = work.indexOf(marker, 0, isStyle ? Qt::CaseInsensitive : Qt::CaseSensitive);
    if (end < 0) break;
    result += work.left(end + marker.size());
    work.remove(0, end + marker.size());
  }
  return result;
}

// Takes the head styles from the text as given, before the view gets it, because the head that
// toHtml writes later is Qt's own. The state handler is cleared before the document is replaced,
// so the signals of the replacement do not reach it; a caller that wants further notices assigns
// it again.
void TVlHTMLEdit::SetHTML(const QString& html) {
  const QString styles = ExtractHeadStyles(html);
  // Styles already kept are left alone by later calls.
  if (savedHeadStyles_.isEmpty()) savedHeadStyles_ = styles;
  QString text = html;
  RemoveHTMLTag(QStringLiteral("META http-equiv=X-UA-Compatible"), text);
  OnCommandStateChange = nullptr;
  ShowHTML(text);
}

// BodyElement cuts away the head written by Qt, so the styles kept by SetHTML are put back through
// InsertIntoHead.
QString TVlHTMLEdit::GetHTML() const {
  if (!HasDocument()) return QString();
  QString html = BodyElement(toHtml());
  if (!savedHeadStyles_.isEmpty() && ExtractHeadStyles(html).isEmpty()) html = InsertIntoHead(html, savedHeadStyles_);
  return html;
}

// Clears the state handler before loading, as SetHTML does, and it stays cleared even when the
// file cannot be read and false is returned.
bool TVlHTMLEdit::LoadFromFile(const QString& fileName) {
  OnCommandStateChange = nullptr;
  return ShowFile(fileName);
}

// Writes what stands between the body tags, without the tags, the head or the kept styles. Lines
// end in CR LF, the last one too, while an empty body gives an empty file. Throws when the file
// cannot be written.
void TVlHTMLEdit::SaveToFile(const QString& fileName) const {
  const QString body = BodyElement(toHtml());
  const qsizetype open = body.indexOf(QLatin1Char('>'));
  // Leaves out the opening tag up to its bracket and the 7 characters of the closing tag. For an
  // element of 15 characters whose opening tag ends at index 5 that is 15 - 7 - 5 - 1 = 2
  // characters of content.
  QString inner = body.mid(open + 1, body.size() - 7 - open - 1);
  if (inner.startsWith(QLatin1Char('\n'))) inner.remove(0, 1);
  inner.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
  if (!inner.isEmpty() && !inner.endsWith(QLatin1String("\r\n"))) inner += QStringLiteral("\r\n");
  WriteBytes(fileName, EncodeHTMLCp1250(inner));
}

void TVlHTMLEdit::SetEditable(bool value) {
  setReadOnly(!value);
  // Has to follow setReadOnly, which sets interaction flags of its own. The read-only flags still
  // let the user select text and follow links.
  setTextInteractionFlags(value ? Qt::TextEditorInteraction : Qt::TextBrowserInteraction);
}

QTextDocument* TVlHTMLEdit::GetDocument() const { return HasDocument() ? document() : nullptr; }

// The document holds just the addresses of these files, so its pictures can no longer be read
// after this call. The destructor does not make it. A file that cannot be removed is forgotten all
// the same.
void TVlHTMLEdit::DeleteTempImages() {
  for (const QString& name : tempImages_) QFile::remove(name);
  tempImages_.clear();
}

// ---- commands

void TVlHTMLEdit::SetFontName(const QString& name) {
  if (!HasDocument()) return;
  // The format carries the one property to change, and merging leaves the others of the selected
  // text as they are. The size, bold, italic, underline and colour commands work the same way.
  QTextCharFormat format;
  format.setFontFamilies(QStringList{name});
  mergeCurrentCharFormat(format);
}

void TVlHTMLEdit::SetFontSize(int size) {
  if (!HasDocument() || size < 1 || size > 7) return;
  QTextCharFormat format;
  // Size 3 takes index 2, which is 12 points. GetFontSize maps the points back.
  format.setFontPointSize(kFontSizePoints[size - 1]);
  mergeCurrentCharFormat(format);
}

void TVlHTMLEdit::SetBold(bool value) {
  if (!HasDocument()) return;
  QTextCharFormat format;
  format.setFontWeight(value ? QFont::Bold : QFont::Normal);
  mergeCurrentCharFormat(format);
}

void TVlHTMLEdit::SetItalic(bool value) {
  if (!HasDocument()) return;
  QTextCharFormat format;
  format.setFontItalic(value);
  mergeCurrentCharFormat(format);
}

void TVlHTMLEdit::SetUnderline(bool value) {
  if (!HasDocument()) return;
  QTextCharFormat format;
  format.setFontUnderline(value);
  mergeCurrentCharFormat(format);
}

void TVlHTMLEdit::SetAlignment(int alignment) {
  // The order defines the numbers 0 to 3 that GetAlignment returns; change both together.
  static constexpr std::array<Qt::Alignment::enum_type, 4> kAlignments = {Qt::AlignLeft, Qt::AlignRight,
                                                                          Qt::AlignHCenter, Qt::AlignJustify};
  if (!HasDocument() || alignment < 0 || alignment > 3) return;
  setAlignment(kAlignments[alignment]);
}

void TVlHTMLEdit::SetFontColor(std::int32_t color) {
  if (!HasDocument()) return;
  QTextCharFormat format;
  // The colour number passes through its HTML text form, and GetFontColor comes back the same way,
  // so the layout of the number is left to the two conversion helpers.
  format.setForeground(QColor(ColorToHTML(color)));
  mergeCurrentCharFormat(format);
}

// The list at the caret decides among three cases: same style, the selected blocks leave their
// lists; another style, that whole list changes, including items outside the selection; no list,
// the selected blocks become a new one. The edit block makes it a single undo step.
void TVlHTMLEdit::ToggleList(int style) {
  if (!HasDocument()) return;
  QTextCursor cursor = textCursor();
  const QList<QTextBlock> blocks = SelectedBlocks(cursor);
  QTextList* list = cursor.currentList();
  cursor.beginEditBlock();
  if (list && list->format().style() == style) {
    for (QTextBlock block : blocks) {
      if (QTextList* owner = block.textList()) owner->remove(block);
      QTextCursor at(block);
      // Read after the removal, since a format taken earlier would still tie the block to its
      // list. Removal turns the list's indent into the block's own, so it is set to 0 to bring the
      // text back to the margin.
      QTextBlockFormat format = at.blockFormat();
      format.setIndent(0);
      at.setBlockFormat(format);
    }
  } else if (list) {
    QTextListFormat format = list->format();
    format.setStyle(static_cast<QTextListFormat::Style>(style));
    list->setFormat(format);
  } else {
    QTextCursor first(blocks.front());
    QTextList* created = first.createList(static_cast<QTextListFormat::Style>(style));
    for (qsizetype i = 1; i < blocks.size(); ++i) created->add(blocks[i]);
  }
  cursor.endEditBlock();
}

void TVlHTMLEdit::InsertOrderedList() { ToggleList(QTextListFormat::ListDecimal); }
void TVlHTMLEdit::InsertUnorderedList() { ToggleList(QTextListFormat::ListDisc); }

void TVlHTMLEdit::CutToClipboard() {
  if (HasDocument()) cut();
}

void TVlHTMLEdit::CopyToClipboard() {
  if (HasDocument()) copy();
}

void TVlHTMLEdit::PasteFromClipboard() {
  if (!HasDocument()) return;
  // A picture wins when the clipboard offers both picture and text. This path throws EVelmoError
  // on failure, whereas paste() ends in insertFromMimeData, which shows a message.
  if (!ClipboardImage().isNull()) {
    InsertImage(QString(), true);
  } else {
    paste();
  }
}

void TVlHTMLEdit::Undo() {
  if (HasDocument()) undo();
}

void TVlHTMLEdit::Redo() {
  if (HasDocument()) redo();
}

void TVlHTMLEdit::ChangeIndent(int delta) {
  if (!HasDocument()) return;
  QTextCursor cursor = textCursor();
  cursor.beginEditBlock();
  for (const QTextBlock& block : SelectedBlocks(cursor)) {
    if (QTextList* list = block.textList()) {
      QTextListFormat format = list->format();
      // A list's indent stops at 1, while that of a plain paragraph below stops at 0: outdenting a
      // paragraph already at 0 gives max(0, -1) = 0.
      format.setIndent(std::max(1, format.indent() + delta));
      list->setFormat(format);
      continue;
    }
    QTextCursor at(block);
    QTextBlockFormat format = at.blockFormat();
    format.setIndent(std::max(0, format.indent() + delta));
    at.setBlockFormat(format);
  }
  cursor.endEditBlock();
}

void TVlHTMLEdit::Outdent() { ChangeIndent(-1); }
void TVlHTMLEdit::Indent() { ChangeIndent(1); }

void TVlHTMLEdit::InsertHorizontalRule() {
  if (HasDocument()) textCursor().insertHtml(QStringLiteral("<hr />"));
}

void TVlHTMLEdit::CreateLink(const QString& url) {
  if (!HasDocument()) return;
  QString address = url;
  if (address.isEmpty()) {
    bool ok = false;
    address = QInputDialog::getText(this, QStringLiteral("Hiperłącze"), QStringLiteral("Adres:"), QLineEdit::Normal,
                                    QStringLiteral("http://"), &ok);
    // Cancelled or blank input leaves the document unchanged.
    if (!ok || address.trimmed().isEmpty()) return;
  }
  QTextCharFormat link;
  link.setAnchor(true);
  link.setAnchorHref(address);
  // The anchor properties alone do not alter how text looks, so the usual link colour and
  // underline are set with them.
  link.setForeground(QColor(0, 0, 255));
  link.setFontUnderline(true);
  QTextCursor cursor = textCursor();
  // Selected text keeps its wording and becomes the link; without a selection the address itself
  // is inserted as the link's text.
  if (cursor.hasSelection()) {
    cursor.mergeCharFormat(link);
  } else {
    cursor.insertText(address, link);
  }
}

QString TVlHTMLEdit::NewTempImage() {
  const QString name = CreateTempFileName();
  if (name.isEmpty()) throw EVelmoError(FormatMessage(64283, {QStringLiteral("tmp")}));
  // Listed before anything is written to it, so DeleteTempImages also removes a copy whose filling
  // failed. Without the policy entry the view's loader could refuse the file and show the
  // missing-picture mark.
  tempImages_.append(name);
  ResourcePolicy().AddAllowedFile(name);
  return name;
}

void TVlHTMLEdit::SaveImageCopy(const QImage& image, const QString& copy) {
  // Naming the format keeps QImage from guessing it from the file name's ending. On failure it
  // throws before the document is touched.
  if (!image.save(copy, "BMP")) throw EVelmoError(FormatMessage(64283, {copy}));
  InsertImageCopy(copy);
}

void TVlHTMLEdit::InsertImageCopy(const QString& copy) {
  textCursor().insertImage(QUrl::fromLocalFile(copy).toString());
}

void TVlHTMLEdit::InsertImage(const QString& fileName, bool fromClipboard) {
  if (!HasDocument()) return;
  const QString name = NewTempImage();
  // When the clipboard was asked for but holds no picture, this null image sends the call on to
  // the file path below, which opens the dialog if no name was given.
  const QImage picture = fromClipboard ? ClipboardImage() : QImage();
  if (!picture.isNull()) {
    SaveImageCopy(picture, name);
    return;
  }
  QString source = fileName;
  if (source.isEmpty()) {
    source = QFileDialog::getOpenFileName(this, QStringLiteral("Wstaw obraz"), QString(),
                                          QStringLiteral("Obrazy (*.bmp *.gif *.jpg *.jpeg *.png *.ico)"));
    if (source.isEmpty()) return;  // the empty copy stays listed
  }
  QFile original(source);
  QFile copy(name);
  // The bytes are copied as they are, so the picture keeps its own format whatever the copy is
  // called. A short write shows in the size comparison, and flush brings out write errors still
  // held in the buffer before the picture is inserted.
  if (!original.open(QIODevice::ReadOnly) || !copy.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
      copy.write(original.readAll()) != original.size() || !copy.flush()) {
    throw EVelmoError(FormatMessage(64283, {source}));
  }
  copy.close();
  InsertImageCopy(name);
}

// Pictures are accepted on top of what the base view takes, and insertFromMimeData handles them in
// the same order.
bool TVlHTMLEdit::canInsertFromMimeData(const QMimeData* source) const {
  return source->hasImage() || TVlIEViewer::canInsertFromMimeData(source);
}

void TVlHTMLEdit::insertFromMimeData(const QMimeData* source) {
  if (!source->hasImage()) {
    TVlIEViewer::insertFromMimeData(source);
    return;
  }
  // A paste arrives through the event loop: its failure is shown, not thrown.
  try {
    SaveImageCopy(qvariant_cast<QImage>(source->imageData()), NewTempImage());
  } catch (const EVelmoError& error) {
    QMessageBox::warning(this, QStringLiteral("Velmo Radevadiv"), error.Message());
  }
}

// ---- queries

QString TVlHTMLEdit::GetFontName() const {
  if (!HasDocument()) return QString();
  const QString fallback = document()->defaultFont().family();
  // Text without a family of its own counts as the document's default font. A selection of several
  // fonts gives an empty name.
  return CommonValue<QString>(textCursor(), [&fallback](const QTextCharFormat& format) {
           const QStringList families = format.fontFamilies().toStringList();
           return families.isEmpty() ? fallback : families.front();
         }).value_or(QString());
}

int TVlHTMLEdit::GetFontSize() const {
  if (!HasDocument()) return 0;
  const qreal fallback = document()->defaultFont().pointSizeF();
  return CommonValue<int>(textCursor(), [fallback](const QTextCharFormat& format) {
           // A point size goes before an adjustment because SetFontSize merges in points and can
           // leave an older adjustment beside them. Adjustments count from size 3: +1 gives 4, and
           // -3 gives 0, which is raised to 1. Mixed sizes give 0, which is no valid size.
           if (format.hasProperty(QTextFormat::FontPointSize)) return NearestFontSize(format.fontPointSize());
           if (format.hasProperty(QTextFormat::FontSizeAdjustment)) {
             return std::clamp(3 + format.intProperty(QTextFormat::FontSizeAdjustment), 1, 7);
           }
           return NearestFontSize(fallback);
         }).value_or(0);
}

bool TVlHTMLEdit::GetBold() const {
  return HasDocument() && CommonValue<bool>(textCursor(), [](const QTextCharFormat& format) {
                            // Heavier weights than Bold count as bold too; DemiBold does not.
                            return format.fontWeight() >= QFont::Bold;
                          }).value_or(false);
}

bool TVlHTMLEdit::GetItalic() const {
  return HasDocument() &&
         CommonValue<bool>(textCursor(), [](const QTextCharFormat& format) { return format.fontItalic(); }).value_or(false);
}

bool TVlHTMLEdit::GetUnderline() const {
  return HasDocument() && CommonValue<bool>(textCursor(), [](const QTextCharFormat& format) {
                            return format.fontUnderline();
                          }).value_or(false);
}

int TVlHTMLEdit::GetAlignment() const {
  if (!HasDocument()) return 0;
  // Looks at the caret's paragraph alone, even when the selection spans several. Whatever is not
  // justified, right or centred is reported as 0, left.
  const Qt::Alignment alignment = textCursor().blockFormat().alignment();
  if ((alignment & Qt::AlignJustify) == Qt::AlignJustify) return 3;
  if (alignment & Qt::AlignRight) return 1;
  if (alignment & Qt::AlignHCenter) return 2;
  return 0;
}

std::int32_t TVlHTMLEdit::GetFontColor() const {
  if (!HasDocument()) return 0;
  return CommonValue<std::int32_t>(textCursor(), [](const QTextCharFormat& format) {
           // 0 stands for text without a colour of its own and also for a selection of mixed
           // colours.
           if (!format.hasProperty(QTextFormat::ForegroundBrush)) return std::int32_t{0};
           return HTMLColorToColor(format.foreground().color().name());
         }).value_or(0);
}

bool TVlHTMLEdit::GetOrderedList() const {
  const QTextList* list = HasDocument() ? textCursor().currentList() : nullptr;
  // Lists numbered with letters or Roman numerals do not count here, nor do circle and square
  // bullets in GetUnorderedList; both match the exact style their insert command creates.
  return list && list->format().style() == QTextListFormat::ListDecimal;
}

bool TVlHTMLEdit::GetUnorderedList() const {
  const QTextList* list = HasDocument() ? textCursor().currentList() : nullptr;
  return list && list->format().style() == QTextListFormat::ListDisc;
}

// Cutting changes the text and so needs an editable view; copying works in a read-only one.
bool TVlHTMLEdit::CanCut() const { return HasDocument() && !isReadOnly() && textCursor().hasSelection(); }
bool TVlHTMLEdit::CanCopy() const { return HasDocument() && textCursor().hasSelection(); }

bool TVlHTMLEdit::CanPaste() const {
  if (!HasDocument() || isReadOnly()) return false;
  return canPaste() || !ClipboardImage().isNull();
}

bool TVlHTMLEdit::CanUndo() const { return HasDocument() && document()->isUndoAvailable(); }
bool TVlHTMLEdit::CanRedo() const { return HasDocument() && document()->isRedoAvailable(); }

}  // namespace vl
