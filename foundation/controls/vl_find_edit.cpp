/*
 * Completes typed text from a dataset: LocateText asks LocatePrefix for one key field after
 * another and shows the first value that passes its own comparison.
 */
#include "foundation/controls/vl_find_edit.h"

#include "dbengine/sql/dataset.h"
#include "foundation/controls/dataset_model.h"

namespace vl {

namespace {

QString TrimLeft(const QString& Text) {
  qsizetype first = 0;
  while (first < Text.size() && Text[first].isSpace()) ++first;
  return Text.mid(first);
}

}  // namespace

TVlFindEdit::TVlFindEdit(QWidget* Parent) : TIncrementalFindEdit(Parent) {}

void TVlFindEdit::SetKeyFields(const QStringList& Fields) {
  if (Fields.join(u'\n') != KeyFields_.join(u'\n')) KeyFields_ = Fields;
}

bool TVlFindEdit::LocateText(const QString& Text) {
  orvane::TDataSet* dataSet = DataSet();
  if (dataSet == nullptr || KeyFields_.isEmpty()) return false;
  const QString search = TrimLeft(Text);
  if (search.isEmpty()) return false;
  const QString upper = search.toUpper();
  for (const QString& name : KeyFields_) {
    QString found;
    if (!LocatePrefix(TDataSetModel::EncodeText(name, dataSet->CodePage()), search, found)) continue;
    // Typed "ko" accepts "Kowalski"; a value that fails leaves the turn to the next field.
    if (found.left(search.size()).toUpper() != upper) continue;
    ShowCompletion(found, search.size());
    // Compares Text untrimmed, so an entry typed with leading spaces is completed without this
    // extra Change.
    if (Text.toUpper() == found.toUpper()) Change();
    return true;
  }
  return false;
}

}  // namespace vl
