/*
 * Turns grid column layouts into text and back, in two separate formats. The first keeps one entry
 * per column in the storage, entering Path through a scope object for the length of the call; the
 * second packs a whole grid into one string and leaves storing it to the caller. Bad input is
 * reported through return values: an unreadable column entry drops out alone, while a faulty
 * states text yields nothing at all.
 */
#include "foundation/controls/grid_column_layout.h"

#include <QStringList>

#include "foundation/xml_app_storage.h"

namespace vl {
namespace {

const QString kColumnPrefix = QStringLiteral("Column");

bool ParseWidth(const QString& Text, int& Width) {
  bool ok = false;
  const int value = Text.toInt(&ok, 10);
  // Text too large for an int also clears ok; Width keeps its old value on failure.
  if (!ok || value < 0 || value > kMaxColumnWidth) return false;
  Width = value;
  return true;
}

bool ParseVisibility(const QString& Text, bool& Visible) {
  bool ok = false;
  // Numbers are tried before words, so "-1" and "5" both mean visible.
  const qlonglong number = Text.toLongLong(&ok, 10);
  if (ok) {
    Visible = number != 0;
    return true;
  }
  const QString word = Text.trimmed();
  if (word.compare(u"true", Qt::CaseInsensitive) == 0) {
    Visible = true;
    return true;
  }
  if (word.compare(u"false", Qt::CaseInsensitive) == 0) {
    Visible = false;
    return true;
  }
  return false;
}

// Integers of a ","-separated list; nothing when one is no integer or out of
// Low .. High.
std::optional<std::vector<int>> ParseNumbers(const QString& Text, int Low, int High) {
  std::vector<int> numbers;
  // Splitting an empty text would give one empty part, which is no integer; a grid of no columns
  // needs an empty list instead.
  if (Text.isEmpty()) return numbers;
  for (const QString& part : Text.split(u',')) {
    bool ok = false;
    const int value = part.toInt(&ok, 10);
    if (!ok || value < Low || value > High) return std::nullopt;
    numbers.push_back(value);
  }
  return numbers;
}

QString JoinNumbers(const std::vector<int>& Numbers) {
  QStringList parts;
  for (const int number : Numbers) parts.append(QString::number(number));
  return parts.join(u',');
}

}  // namespace

QString FormatColumnEntry(const TGridColumnSetting& Setting) {
  return Setting.FieldName + u',' + (Setting.Visible ? QStringLiteral("-1") : QStringLiteral("0")) + u',' +
         QString::number(Setting.Width);
}

bool ParseColumnEntry(const QString& Text, TGridColumnSetting& Setting) {
  const qsizetype first = Text.indexOf(u',');
  if (first < 0) return false;
  TGridColumnSetting parsed;
  parsed.FieldName = Text.left(first);
  // For "subject,-1,250" the commas are at 7 and 10, so the visibility is the 2 characters from 8
  // and the width starts at 11.
  const qsizetype second = Text.indexOf(u',', first + 1);
  if (second < 0) {
    parsed.Visible = false;
    parsed.Width = 0;
  } else if (!ParseVisibility(Text.mid(first + 1, second - first - 1), parsed.Visible) ||
             !ParseWidth(Text.mid(second + 1), parsed.Width)) {
    return false;
  }
  Setting = parsed;
  return true;
}

void StoreColumnLayout(TVlXmlStorage& Storage, const QString& Path,
                       const std::vector<TGridColumnSetting>& Columns) {
  TVlStoragePathScope scope(Storage, Path);
  // Old entries must go first: 3 columns written over 5 would leave Column3 and Column4, and the
  // count check in ReadColumnLayout would then refuse the layout.
  Storage.DeleteValue(QString());
  for (std::size_t i = 0; i < Columns.size(); ++i) {
    Storage.WriteString(kColumnPrefix + QString::number(i), FormatColumnEntry(Columns[i]));
  }
}

std::optional<std::vector<TGridColumnSetting>> ReadColumnLayout(TVlXmlStorage& Storage, const QString& Path,
                                                                 int ColumnCount) {
  TVlStoragePathScope scope(Storage, Path);
  if (!Storage.ValueStored(QString())) return std::nullopt;
  if (Storage.ValueNames().size() != ColumnCount) return std::nullopt;
  std::vector<TGridColumnSetting> columns;
  for (int n = 0; n < ColumnCount; ++n) {
    const QString name = kColumnPrefix + QString::number(n);
    // Missing and unreadable entries are left out, so the result can be shorter than ColumnCount
    // and an index in it need not be the stored position.
    if (!Storage.ValueStored(name)) continue;
    TGridColumnSetting setting;
    if (ParseColumnEntry(Storage.ReadString(name, QString()), setting)) columns.push_back(setting);
  }
  return columns;
}

QString FormatColumnStates(const TGridColumnStates& States) {
  std::vector<int> visible;
  for (const bool shown : States.Visible) visible.push_back(shown ? 1 : 0);
  return QString::number(States.Widths.size()) + u'#' + JoinNumbers(States.Widths) + u'#' +
         JoinNumbers(States.Order) + u'#' + JoinNumbers(visible);
}

std::optional<TGridColumnStates> ParseColumnStates(const QString& Text) {
  const QStringList parts = Text.split(u'#');
  if (parts.size() != 4) return std::nullopt;
  bool ok = false;
  const int count = parts[0].toInt(&ok, 10);
  if (!ok || count < 0 || count > 4096) return std::nullopt;
  const auto widths = ParseNumbers(parts[1], 0, kMaxColumnWidth);
  // With count 0 the upper bound is -1, but an empty part returns before the range check, so
  // "0###" is accepted.
  const auto order = ParseNumbers(parts[2], 0, count - 1);
  const auto visible = ParseNumbers(parts[3], 0, 1);
  const auto size = static_cast<std::size_t>(count);
  if (!widths || !order || !visible || widths->size() != size || order->size() != size ||
      visible->size() != size) {
    return std::nullopt;
  }
  // The order has count values within 0 .. count - 1, so ruling out repeats proves it a
  // permutation: "0,0,2" fails at the second 0.
  std::vector<bool> seen(size, false);
  for (const int column : *order) {
    if (seen[static_cast<std::size_t>(column)]) return std::nullopt;
    seen[static_cast<std::size_t>(column)] = true;
  }
  TGridColumnStates states;
  states.Widths = *widths;
  states.Order = *order;
  for (const int shown : *visible) states.Visible.push_back(shown != 0);
  return states;
}

}  // namespace vl
