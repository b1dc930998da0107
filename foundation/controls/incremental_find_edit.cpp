/*
 * A search spans a pair of key events: the press handler saves the first character and the
 * selection state, and the release handler compares them with the edited text and picks what to
 * search for. Search passes that to the descendant's LocateText, for which LocatePrefix and
 * ShowCompletion are building blocks. Text set by a completion raises textChanged like typed text,
 * so OnChange fires for it too.
 */
#include "foundation/controls/incremental_find_edit.h"

#include <QKeyEvent>

#include <algorithm>
#include <exception>

#include "dbengine/sql/dataset.h"
#include "dbengine/sql/exception_handling.h"
#include "foundation/controls/dataset_model.h"

namespace vl {

using orvane::TDataSet;

TIncrementalFindEdit::TIncrementalFindEdit(QWidget* Parent) : QLineEdit(Parent) {
  connect(this, &QLineEdit::textChanged, this, [this] { Change(); });
}

void TIncrementalFindEdit::Change() {
  if (!OnChange) return;
  try {
    OnChange(*this);
  } catch (...) {
    // A handler's failure stays with the handler.
  }
}

void TIncrementalFindEdit::FireChangeBegin() {
  if (!OnChangeBegin) return;
  try {
    OnChangeBegin(*this);
  } catch (...) {
  }
}

void TIncrementalFindEdit::FocusAndSelect() {
  setFocus();
  if (AutoSelect_) selectAll();
}

bool TIncrementalFindEdit::LocatePrefix(const std::string& FieldName, const QString& Text, QString& Found) {
  const std::uint16_t codePage = DataSet_->CodePage();
  // The key is encoded in the dataset's code page, and the found value is decoded with the same
  // one. DataSet_ must be set before this is called.
  const orvane::TVariant key(TDataSetModel::EncodeText(Text, codePage));
  if (!DataSet_->Locate(FieldName, key, orvane::loPartialKey | orvane::loCaseInsensitive)) return false;
  Found = TDataSetModel::DecodeText(DataSet_->FieldByName(FieldName).AsString(), codePage);
  return true;
}

void TIncrementalFindEdit::ShowCompletion(const QString& Value, qsizetype Typed) {
  setText(Value);
  const qsizetype caret = std::min(Typed, Value.size());
  // The negative length selects backwards from the end, which leaves the caret after the typed
  // part: for "Warsaw" with 2 typed, start 6 and length -4 select "rsaw" with the caret at 2.
  setSelection(static_cast<int>(Value.size()), static_cast<int>(caret - Value.size()));
}

void TIncrementalFindEdit::Search(const QString& Text) {
  // An EAbort ends the search without a message.
  try {
    LocateText(Text);
  } catch (const orvane::EAbort&) {
  } catch (const std::exception& e) {
    emit dataSetError(TDataSetModel::DecodeText(e.what(), DataSet_->CodePage()));
  }
}

void TIncrementalFindEdit::keyPressEvent(QKeyEvent* Event) {
  // The state must be read before the base class handles the key, since that may change the text
  // and drop the selection.
  const QString current = text();
  FirstChar_ = current.isEmpty() ? QChar() : current.front();
  HadSelection_ = hasSelectedText();
  QLineEdit::keyPressEvent(Event);
}

void TIncrementalFindEdit::keyReleaseEvent(QKeyEvent* Event) {
  if (DataSet_ != nullptr) {
    const QString current = text();
    if (!current.isEmpty() && current.front() != FirstChar_) FireChangeBegin();
    if (DataSet_->Active()) {
      switch (Event->key()) {
        case Qt::Key_Backspace: {
          const int caret = cursorPosition();
          if (caret == 0) break;
          // With "Wa" typed and "rsaw" selected, Backspace has only removed the selection.
          // Searching for "Wa" would bring the same completion back, so one more character is
          // dropped and "W" is searched for.
          const QString search = HadSelection_ ? current.left(caret - 1) : current;
          if (search.isEmpty()) {
            clear();
          } else {
            Search(search);
          }
          break;
        }
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
        case Qt::Key_End:
        case Qt::Key_Home:
        case Qt::Key_Left:
        case Qt::Key_Up:
        case Qt::Key_Right:
        case Qt::Key_Down:
        case Qt::Key_Delete:
          break;
        case Qt::Key_Return:
        case Qt::Key_Enter:
          FireChangeBegin();
          Search(current.left(cursorPosition()));
          break;
        default:
          Search(current.left(cursorPosition()));
          break;
      }
    }
  }
  QLineEdit::keyReleaseEvent(Event);
}

}  // namespace vl
