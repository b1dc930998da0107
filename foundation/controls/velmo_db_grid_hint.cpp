// TVelmoDBGrid: the cell hint.  The mouse position is remembered as it
// moves; 500 ms after it came to rest (at once when the mouse enters the
// grid) the cell under it is measured, and its whole text shown when it
// does not fit.
#include <QEnterEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QTimer>

#include "foundation/charset_routines.h"
#include "foundation/controls/grid_hint_window.h"
#include "foundation/controls/velmo_db_grid.h"

namespace vl {

using orvane::TDataSet;
using orvane::TField;
using orvane::TFieldType;

namespace {

const QByteArray kDefaultCharset = QByteArrayLiteral("iso-8859-2");
constexpr std::uint16_t kSystemCodePage = 1250;

// A record's text in its character set; the program's own texts (marked
// "iso-8859-2") are Windows-1250, and a text that can't be decoded is
// widened through the system code page.
QString DecodeRecordText(const std::string& Text, const QByteArray& Charset) {
  if (Charset == kDefaultCharset || Text.empty()) return TDataSetModel::DecodeText(Text, kSystemCodePage);
  const QByteArray bytes(Text.data(), static_cast<qsizetype>(Text.size()));
  try {
    const QString decoded = CharsetToWideString(Charset, bytes);
    if (!decoded.isEmpty()) return decoded;
  } catch (...) {
  }
  return TDataSetModel::DecodeText(Text, kSystemCodePage);
}

}  // namespace

void TVelmoDBGrid::HideHint() {
  HintTimer_->stop();
  delete HintWindow_.data();
}

QString TVelmoDBGrid::CellHintText(const QModelIndex& Index, bool& Forced) {
  Forced = false;
  TField* field = Model().FieldAt(Index.column());
  TDataSet* dataSet = DataSet();
  QString text;
  Model().VisitRow(Index.row(), [&] {
    QByteArray charset = kDefaultCharset;
    if (const TField* charsetField = dataSet->FindField("char_set")) {
      const std::string name = charsetField->AsString();
      charset = QByteArray(name.data(), static_cast<qsizetype>(name.size()));
    }
    if (field != nullptr && OnHint) {
      QString hint;
      OnHint(*this, field, hint);
      if (!hint.isEmpty()) {
        Forced = true;
        text = hint;
        return;
      }
    }
    if (field == nullptr || field->DataType() == TFieldType::ftBoolean) return;
    std::string value;
    try {
      value = field->AsString();
    } catch (...) {
      value = field->DisplayText();
    }
    if (const auto bar = value.find('|'); bar != std::string::npos) value[bar] = ' ';
    text = DecodeRecordText(value, charset);
  });
  return text;
}

void TVelmoDBGrid::ShowCellHint() {
  HintTimer_->stop();
  if (!CellHints_) return;
  const QModelIndex index = indexAt(MousePos_);
  if (!LinkActive() || !index.isValid()) return;
  bool forced = false;
  QString text;
  try {
    text = CellHintText(index, forced);
  } catch (...) {
    return;
  }
  const bool needed = !text.isEmpty() && (forced || columnWidth(index.column()) < fontMetrics().horizontalAdvance(text) + 2);
  if (!needed || state() == QAbstractItemView::EditingState) {
    HideHint();
    return;
  }
  const QPoint mouse = viewport()->mapToGlobal(MousePos_);
  const QScreen* screen = QGuiApplication::screenAt(mouse);
  if (screen == nullptr) screen = this->screen();
  const QRect screenRect = screen->geometry();
  if (HintWindow_ == nullptr) HintWindow_ = new TGridHintWindow(this);
  const QString shown = text.section(u'|', 0, 0);
  const QRect rect = TGridHintWindow::HintRect(HintWindow_->SizeFor(shown, screenRect.width()), mouse, screenRect);
  // Hints stay clear of the scroll bars and the grid's last pixels.
  const int inset = GetVScrollButtonSize();
  const QPoint corner = viewport()->mapToGlobal(viewport()->rect().bottomRight()) - QPoint(inset, inset);
  if (rect.left() >= corner.x() || rect.top() >= corner.y()) return;
  if (HintWindow_->isVisible() && HintWindow_->pos() == rect.topLeft()) return;
  HintWindow_->setGeometry(rect);
  HintWindow_->show();
}

void TVelmoDBGrid::mouseMoveEvent(QMouseEvent* Event) {
  const QPoint pos = Event->position().toPoint();
  if (CellHints_ && pos != MousePos_) {
    HideHint();
    MousePos_ = pos;
    HintTimer_->start();
  }
  TDataGridView::mouseMoveEvent(Event);
}

bool TVelmoDBGrid::viewportEvent(QEvent* Event) {
  if (CellHints_) {
    if (Event->type() == QEvent::Enter) {
      MousePos_ = static_cast<QEnterEvent*>(Event)->position().toPoint();
      ShowCellHint();
    } else if (Event->type() == QEvent::Leave) {
      HideHint();
    }
  }
  return TDataGridView::viewportEvent(Event);
}

}  // namespace vl
