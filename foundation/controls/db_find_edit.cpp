/*
 * Lets the user fill the edit from a dataset in two ways, by completion while typing and by a
 * popup list. LocateText hands the typed text to the base class's LocatePrefix and ShowCompletion.
 * The list path runs through LookupModel_, which adapts the lookup source for a list view:
 * ShowDropDown builds and places the view, and a click or Enter reaches Choose, which moves the
 * dataset and then copies the row's text into the edit. The view is created on first opening and
 * reused, so code touching List_ has to allow for null.
 */
#include "foundation/controls/db_find_edit.h"

#include <QAction>
#include <QKeyEvent>
#include <QListView>
#include <QStyle>

#include <algorithm>
#include <exception>

#include "dbengine/sql/data_source.h"
#include "foundation/controls/dataset_model.h"

namespace vl {

namespace {
constexpr int kDropDownRows = 8;
}  // namespace

TDBFindEdit::TDBFindEdit(QWidget* Parent) : TIncrementalFindEdit(Parent), LookupModel_(new TDataSetModel(this)) {
  QAction* drop = addAction(style()->standardIcon(QStyle::SP_ArrowDown), QLineEdit::TrailingPosition);
  drop->setObjectName(QStringLiteral("DropDownButton"));
  connect(drop, &QAction::triggered, this, [this] { DroppedDown() ? HideDropDown() : ShowDropDown(); });
}

// The model is a child object and outlives this body, so it is detached from the lookup source
// here rather than during QObject's own cleanup.
TDBFindEdit::~TDBFindEdit() { LookupModel_->SetDataSource(nullptr); }

// ---- completion ----------------------------------------------------------------------------------

bool TDBFindEdit::LocateText(const QString& Text) {
  if (DataSet() == nullptr) return false;
  const QString search = Text.trimmed();
  if (search.isEmpty()) return false;
  QString found;
  bool located = !KeyField1_.empty() && LocatePrefix(KeyField1_, search, found);
  // The second field is tried only if the first is unset or finds nothing.
  if (!located && !KeyField2_.empty()) located = LocatePrefix(KeyField2_, search, found);
  // The length passed is that of the trimmed text: typing " ko " searches for "ko" and passes 2.
  if (located) ShowCompletion(found, search.size());
  return located;
}

void TDBFindEdit::FocusAndSelect() {
  setFocus();
  if (AutoSelect() && !isReadOnly()) selectAll();
}

// ---- drop-down list ------------------------------------------------------------------------------

orvane::TDataSource* TDBFindEdit::LookupSource() const { return LookupModel_->DataSource(); }

void TDBFindEdit::SetLookupSource(orvane::TDataSource* Source) { LookupModel_->SetDataSource(Source); }

void TDBFindEdit::SetLookupDisplay(const std::string& Name) {
  LookupDisplay_ = Name;
  // Before the first opening there is no view to update; ShowDropDown sets the column itself each
  // time.
  if (List_ != nullptr) List_->setModelColumn(DisplayColumn());
}

// Finds the column by comparing field pointers, and falls back to column 0 when none matches.
int TDBFindEdit::DisplayColumn() const {
  const orvane::TDataSet* dataSet = LookupModel_->DataSet();
  const orvane::TField* field = dataSet != nullptr ? dataSet->FindField(LookupDisplay_) : nullptr;
  for (int column = 0; column < LookupModel_->columnCount(); ++column) {
    if (LookupModel_->FieldAt(column) == field) return column;
  }
  return 0;
}

QListView* TDBFindEdit::DropDownList() const { return DroppedDown() ? List_.data() : nullptr; }

bool TDBFindEdit::DroppedDown() const { return List_ != nullptr && List_->isVisible(); }

void TDBFindEdit::ShowDropDown() {
  if (!LookupModel_->Active() || DroppedDown()) return;
  if (List_ == nullptr) {
    List_ = new QListView(this);
    // A popup is a top-level window even with a parent, which is why its geometry is given in
    // global coordinates below.
    List_->setWindowFlags(Qt::Popup);
    List_->setObjectName(QStringLiteral("DropDownList"));
    List_->setModel(LookupModel_);
    List_->setUniformItemSizes(true);
    List_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The open list has the keyboard focus, so its keys are handled in eventFilter, not in
    // keyPressEvent.
    List_->installEventFilter(this);
    connect(List_, &QListView::clicked, this, &TDBFindEdit::Choose);
  }
  const int column = DisplayColumn();
  List_->setModelColumn(column);
  // With kDropDownRows at 8, 0 records give a height of 1 row, 3 give 3 and 50 give 8.
  const int rows = std::clamp(LookupModel_->rowCount(), 1, kDropDownRows);
  // sizeHintForRow returns -1 for an empty list, in which case the font height is used.
  const int rowHeight = std::max(List_->sizeHintForRow(0), fontMetrics().height());
  const int frame = 2 * List_->frameWidth();
  List_->setGeometry(QRect(mapToGlobal(QPoint(0, height())), QSize(width(), rows * rowHeight + frame)));
  const int current = LookupModel_->CurrentRow();
  if (current >= 0) List_->setCurrentIndex(LookupModel_->index(current, column));
  List_->show();
  List_->setFocus();
}

void TDBFindEdit::HideDropDown() {
  if (List_ != nullptr) List_->hide();
}

void TDBFindEdit::Choose(const QModelIndex& Index) {
  if (!Index.isValid()) return;
  try {
    // The dataset moves first: if that throws, the list stays open and the text is unchanged.
    LookupModel_->MoveTo(Index.row());
  } catch (const std::exception& e) {
    emit dataSetError(TDataSetModel::DecodeText(e.what(), LookupModel_->DataSet()->CodePage()));
    return;
  }
  HideDropDown();
  setText(Index.data(Qt::DisplayRole).toString());
  setFocus();
}

bool TDBFindEdit::eventFilter(QObject* Watched, QEvent* Event) {
  if (Watched == List_ && Event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(Event);
    switch (key->key()) {
      case Qt::Key_Return:
      case Qt::Key_Enter:
        Choose(List_->currentIndex());
        // Returning true consumes the key, so the view does not process it as well.
        return true;
      case Qt::Key_Escape:
      case Qt::Key_F4:
        HideDropDown();
        return true;
      default:
        break;
    }
  }
  return TIncrementalFindEdit::eventFilter(Watched, Event);
}

void TDBFindEdit::keyPressEvent(QKeyEvent* Event) {
  const bool altDown = Event->key() == Qt::Key_Down && (Event->modifiers() & Qt::AltModifier) != 0;
  if (altDown || Event->key() == Qt::Key_F4) {
    ShowDropDown();
    Event->accept();
    return;
  }
  TIncrementalFindEdit::keyPressEvent(Event);
}

}  // namespace vl
