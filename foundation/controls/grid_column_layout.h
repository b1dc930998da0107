// The stored column layouts of the data grids.
//
// Column layout (TVelmoDBGrid): one string value per column in display
// order, named "Column" + position (0, 1, ...), directly under the grid's
// storage path, with the text
//   field name "," visibility "," width
// where visibility is "-1" for a visible and "0" for a hidden column and the
// width is in pixels ("subject,-1,250").  Reading accepts as visibility "0"
// (hidden), any other integer (visible) and the words true and false in any
// letter case; an entry with a single "," is a hidden column of width 0.  An
// entry without ",", or whose visibility or width is no number (or a width
// outside 0 .. kMaxColumnWidth), is skipped.
//
// Column states (TVlDBGrid): one text "count#widths#order#visible": the
// number of columns, hidden ones included; every column's width, ","
// separated; for every display position the column shown there, ","
// separated; "1" or "0" per column for visible or hidden, "," separated.
// Three visible, never moved columns 16, 176 and 34 pixels wide give
// "3#16,176,34#0,1,2#1,1,1".  A text that does not have exactly that shape
// (wrong part or value counts, no number, an order that is not a
// permutation) is rejected whole.
#pragma once

#include <optional>
#include <vector>

#include <QString>

namespace vl {

class TVlXmlStorage;

inline constexpr int kMaxColumnWidth = 32767;

struct TGridColumnSetting {
  QString FieldName;
  bool Visible = true;
  int Width = 0;

  bool operator==(const TGridColumnSetting&) const = default;
};

QString FormatColumnEntry(const TGridColumnSetting& Setting);
// False for an entry to skip.
bool ParseColumnEntry(const QString& Text, TGridColumnSetting& Setting);

// Replaces everything stored under Path by the columns' entries.  The
// storage's current path is as before afterwards.
void StoreColumnLayout(TVlXmlStorage& Storage, const QString& Path,
                       const std::vector<TGridColumnSetting>& Columns);
// The readable entries stored under Path, in position order; nothing when
// there is no entry at Path or when the number of values stored directly
// under it differs from ColumnCount.
std::optional<std::vector<TGridColumnSetting>> ReadColumnLayout(TVlXmlStorage& Storage,
                                                                 const QString& Path, int ColumnCount);

struct TGridColumnStates {
  std::vector<int> Widths;   // per column
  std::vector<int> Order;    // per display position: the column shown there
  std::vector<bool> Visible; // per column

  bool operator==(const TGridColumnStates&) const = default;
};

QString FormatColumnStates(const TGridColumnStates& States);
std::optional<TGridColumnStates> ParseColumnStates(const QString& Text);

}  // namespace vl
