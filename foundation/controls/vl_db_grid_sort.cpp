// TVlDBGrid: sorting the rows as shown.  The dataset keeps its order; the
// grid's row header holds the order the rows are shown in, so that row
// numbers stay the dataset's everywhere else.
#include <QCollator>
#include <QHeaderView>
#include <QSignalBlocker>

#include <algorithm>
#include <numeric>
#include <optional>
#include <vector>

#include "dbengine/sql/field.h"
#include "foundation/controls/vl_db_grid.h"

namespace vl {

namespace {

// What a row sorts by: no value, a number (booleans, numbers, currency,
// dates and times) or a text.
struct TSortKey {
  enum TKind { kNone, kNumber, kText } Kind = kNone;
  double Number = 0;
  std::optional<QCollatorSortKey> Text;
};

TSortKey SortKeyOf(const orvane::TField& Field, std::uint16_t CodePage, const QCollator& Collator) {
  TSortKey key;
  const orvane::TVariant value = Field.AsVariant();
  switch (value.Type()) {
    case orvane::TVarType::varEmpty:
    case orvane::TVarType::varNull:
      break;
    case orvane::TVarType::varBoolean:
    case orvane::TVarType::varInteger:
    case orvane::TVarType::varFloat:
    case orvane::TVarType::varCurrency:
    case orvane::TVarType::varDate:
      key.Kind = TSortKey::kNumber;
      key.Number = value.AsFloat();
      break;
    default:
      key.Kind = TSortKey::kText;
      key.Text = Collator.sortKey(TDataSetModel::DecodeText(value.AsString(), CodePage));
      break;
  }
  return key;
}

int CompareKeys(const TSortKey& A, const TSortKey& B) {
  if (A.Kind != B.Kind) return A.Kind < B.Kind ? -1 : 1;
  switch (A.Kind) {
    case TSortKey::kNumber:
      return A.Number < B.Number ? -1 : (A.Number > B.Number ? 1 : 0);
    case TSortKey::kText:
      return A.Text->compare(*B.Text);
    default:
      return 0;
  }
}

// Shows the rows in Order (Order[position] is the row shown there); every
// move is a swap, so this takes one pass.
void ShowRowsInOrder(QHeaderView& Rows, const std::vector<int>& Order) {
  const QSignalBlocker blocker(&Rows);
  for (int position = 0; position < static_cast<int>(Order.size()); ++position) {
    const int from = Rows.visualIndex(Order[static_cast<std::size_t>(position)]);
    if (from != position) Rows.swapSections(from, position);
  }
}

}  // namespace

void TVlDBGrid::SetSortOnClick(bool Value) {
  SortOnClick_ = Value;
  if (Value) horizontalHeader()->setSectionsClickable(true);
}

void TVlDBGrid::TitleClicked(int Column) {
  if (!SortOnClick_) return;
  const bool again = Column == SortColumn_ && SortOrder_ == Qt::AscendingOrder;
  SortByColumn(Column, again ? Qt::DescendingOrder : Qt::AscendingOrder);
}

void TVlDBGrid::SortByColumn(int Column, Qt::SortOrder Order) {
  if (Column < 0 || Column >= ColumnCount()) {
    ClearSort();
    return;
  }
  SortColumn_ = Column;
  SortOrder_ = Order;
  horizontalHeader()->setSortIndicator(Column, Order);
  horizontalHeader()->setSortIndicatorShown(true);
  Resort();
}

void TVlDBGrid::ClearSort() {
  SortColumn_ = -1;
  horizontalHeader()->setSortIndicatorShown(false);
  std::vector<int> order(static_cast<std::size_t>(Model().rowCount()));
  std::iota(order.begin(), order.end(), 0);
  ShowRowsInOrder(*verticalHeader(), order);
  updateGeometries();
  viewport()->update();
}

void TVlDBGrid::Resort() {
  if (SortColumn_ < 0) return;
  const orvane::TField* field = Model().FieldAt(SortColumn_);
  if (field == nullptr || DataSet() == nullptr) {
    ClearSort();
    return;
  }
  const int rows = Model().rowCount();
  std::vector<TSortKey> keys(static_cast<std::size_t>(rows));
  QCollator collator(QLocale(QLocale::Polish, QLocale::Poland));
  collator.setCaseSensitivity(Qt::CaseInsensitive);
  const std::uint16_t codePage = DataSet()->CodePage();
  // Rows that cannot be read (the error is reported) sort as without a value.
  Guarded([&] {
    Model().VisitRows(0, rows, [&](int Row) {
      keys[static_cast<std::size_t>(Row)] = SortKeyOf(*field, codePage, collator);
    });
  });
  std::vector<int> order(static_cast<std::size_t>(rows));
  std::iota(order.begin(), order.end(), 0);
  const bool ascending = SortOrder_ == Qt::AscendingOrder;
  std::stable_sort(order.begin(), order.end(), [&](int A, int B) {
    const int compared = CompareKeys(keys[static_cast<std::size_t>(A)], keys[static_cast<std::size_t>(B)]);
    return ascending ? compared < 0 : compared > 0;
  });
  ShowRowsInOrder(*verticalHeader(), order);
  updateGeometries();
  viewport()->update();
  if (Model().CurrentRow() >= 0) scrollTo(Model().index(Model().CurrentRow(), CurrentColumn()));
}

}  // namespace vl
