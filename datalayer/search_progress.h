// TSearchProgress: the state of the search-progress window ("Trwa
// wyszukiwanie danych...") that record-by-record message filters show.  The
// data module keeps the state; the host draws it (a thin widget of the
// shell) whenever it changes, and sets Cancelled when the user presses
// "Anuluj".
//
// Contract: one instance per process while a database is open.  Cancelled
// is false at creation; the filter code reads it and moves the bar.
#pragma once

namespace vl {

struct TSearchProgress {
  bool Visible = false;
  // The bar runs without a known end (no position).
  bool Indefinite = false;
  bool CancelVisible = true;
  int Position = 0;
  int Max = 100;
  bool Cancelled = false;
};

}  // namespace vl
