// A person's names composed from the columns of `address_book`, and a new
// person made from a name text.
//
// Name parts: N nickname, P prefix, F first_name, S second_name, L
// last_name, X suffix, FIRM firm, DEPT department.  Parts are joined with
// JoinNameParts (text_routines.h), which skips empty parts; "(" N ")" is N
// in parentheses.
//
//   style  name                         style  name
//     0    N                              7    F S L (N)
//     1    F L                            8    L, F S (N)
//     2    L, F                           9    P F S L X
//     3    F L (N)                       10    P F S L X (N)
//     4    L, F (N)                      11    FIRM
//     5    F S L                         12    DEPT
//     6    L, F S
//
// Contract:
// - FormatContactName gives the current row's name in Style (any other
//   style: empty text).  BuildSearchName takes the first of styles 0, 6, 11
//   that is not empty, BuildDisplayName of styles 9, 0, 11.
// - AddAddressFromName inserts and posts one person: with a comma, L is the
//   trimmed text before the first comma and F the trimmed text after it,
//   display_name "F L", search_name the text as given; else with a blank, F
//   the text before the first blank and L the text after it, display_name
//   the text as given, search_name "L, F"; else nickname, search_name and
//   display_name are the text.  A failure cancels the insert and passes on.
#pragma once

#include <QString>

#include "dbengine/sql/dataset.h"

namespace vl {

void FormatContactName(orvane::TDataSet& DataSet, int Style, QString& Name);
void BuildSearchName(orvane::TDataSet& DataSet, QString& Name);
void BuildDisplayName(orvane::TDataSet& DataSet, QString& Name);
void AddAddressFromName(const QString& Name, orvane::TDataSet& AddressBook);

}  // namespace vl
