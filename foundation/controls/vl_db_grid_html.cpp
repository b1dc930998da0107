// TVlDBGrid: cells drawn from HTML templates.
#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QPainter>
#include <QRegularExpression>
#include <QStyledItemDelegate>
#include <QTextDocument>

#include "dbengine/sql/dataset.h"
#include "dbengine/sql/field.h"
#include "foundation/controls/vl_db_grid.h"

namespace vl {

namespace {

// Pixels kept free on each side: a cell of 100 by 20 leaves 96 by 16 for the HTML.
constexpr int kCellMargin = 2;

// A document that reads no resource: a cell's HTML shows text only.
class TInertDocument : public QTextDocument {
 protected:
  QVariant loadResource(int /*Type*/, const QUrl& /*Name*/) override { return QVariant(); }
};

// Draws cells with a template as HTML, all others as the default delegate.
class TCellDelegate : public QStyledItemDelegate {
 public:
  explicit TCellDelegate(TVlDBGrid& Grid) : QStyledItemDelegate(&Grid), Grid_(Grid) {}

  // Asks CellHTML first and leaves the cell to the default delegate when that gives nothing.
  // Otherwise the style draws the empty item, with its background and selection, and the HTML goes
  // on top of it.
  void paint(QPainter* Painter, const QStyleOptionViewItem& Option, const QModelIndex& Index) const override {
    QString html;
    try {
      html = Grid_.CellHTML(Index.row(), Index.column());
    } catch (...) {
      // A row that cannot be read shows as the default cell.
    }
    if (html.isEmpty()) {
      QStyledItemDelegate::paint(Painter, Option, Index);
      return;
    }
    QStyleOptionViewItem option(Option);
    initStyleOption(&option, Index);
    // Without this the style would draw the plain text beneath the HTML.
    option.text.clear();
    const QWidget* widget = option.widget;
    QStyle* style = widget != nullptr ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &option, Painter, widget);

    TInertDocument document;
    document.setDefaultFont(option.font);
    document.setDocumentMargin(0);
    document.setHtml(html);
    QAbstractTextDocumentLayout::PaintContext context;
    context.palette = option.palette;
    const bool selected = (option.state & QStyle::State_Selected) != 0;
    // The layout draws text that has no colour of its own in the palette's Text colour, so a
    // selected cell needs the highlighted one there.
    context.palette.setColor(QPalette::Text, option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
    const QRect area = option.rect.adjusted(kCellMargin, kCellMargin, -kCellMargin, -kCellMargin);
    // Counted from the area's corner, where the translate below puts the origin. The document gets
    // no text width, so a long line is cut here instead of wrapping.
    context.clip = QRectF(0, 0, area.width(), area.height());
    Painter->save();
    Painter->translate(area.topLeft());
    Painter->setClipRect(context.clip);
    document.documentLayout()->draw(Painter, context);
    Painter->restore();
  }

 private:
  TVlDBGrid& Grid_;
};

}  // namespace

// A view does not own its delegate; this one is deleted as a child of the grid.
void TVlDBGrid::InstallCellDelegate() { setItemDelegate(new TCellDelegate(*this)); }

QString TVlDBGrid::HTMLTemplate(const QString& FieldName) const { return HTMLTemplates_.value(FieldName.toUpper()); }

void TVlDBGrid::SetHTMLTemplate(const QString& FieldName, const QString& Template) {
  if (Template.isEmpty()) {
    HTMLTemplates_.remove(FieldName.toUpper());
  } else {
    HTMLTemplates_.insert(FieldName.toUpper(), Template);
  }
  // The model does not change with a template, so the repaint must be asked for here.
  viewport()->update();
}

QString TVlDBGrid::CellHTML(int Row, int Column) {
  const orvane::TField* field = Model().FieldAt(Column);
  orvane::TDataSet* dataSet = DataSet();
  if (field == nullptr || dataSet == nullptr || (HTMLTemplates_.isEmpty() && !OnGetHTMLTemplate)) return {};
  const std::uint16_t codePage = dataSet->CodePage();
  QString html;
  // The template is filled in during the visit because the handler and DisplayText both read the
  // fields of the visited row.
  Model().VisitRow(Row, [&] {
    QString htmlTemplate = HTMLTemplate(TDataSetModel::DecodeText(field->FieldName(), codePage));
    if (OnGetHTMLTemplate) OnGetHTMLTemplate(*this, Column, Row, htmlTemplate);
    static const QRegularExpression placeholder(QStringLiteral("<#([^>]*)>"));
    qsizetype from = 0;
    // With 3 characters before a placeholder of 7, the first pass copies those 3, adds the value
    // and sets from to 10. The search goes on in the template, so a placeholder inside a value is
    // not replaced.
    for (auto match = placeholder.match(htmlTemplate); match.hasMatch();
         match = placeholder.match(htmlTemplate, match.capturedEnd())) {
      html += QStringView(htmlTemplate).mid(from, match.capturedStart() - from);
      const orvane::TField* named = dataSet->FindField(TDataSetModel::EncodeText(match.captured(1), codePage));
      if (named != nullptr) html += TDataSetModel::DecodeText(named->DisplayText(), codePage).toHtmlEscaped();
      from = match.capturedEnd();
    }
    html += QStringView(htmlTemplate).mid(from);
  });
  return html;
}

}  // namespace vl
