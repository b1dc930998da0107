/*
 * Builds display and search names from address book columns, and splits a typed name back into
 * columns for a new row. FormatContactName composes one numbered style; the two Build functions
 * try several styles through FirstNotEmpty. Column text is CP1250 and is converted on reading in
 * Part and on writing in SetText.
 */
#include "datalayer/contact_names.h"

#include <initializer_list>

#include "datalayer/engine_text.h"
#include "foundation/text_routines.h"

namespace vl {
namespace {

QString Part(orvane::TDataSet& DataSet, const char* Column) {
  return FromCp1250(DataSet.FieldByName(Column).AsString());
}

QString Join(const QString& First, const QString& Second, const char* Separator, bool Parenthesize = false) {
  return JoinNameParts(First, Second, QLatin1String(Separator), Parenthesize);
}

QString FirstNotEmpty(orvane::TDataSet& DataSet, std::initializer_list<int> Styles) {
  QString name;
  for (const int style : Styles) {
    // Each call replaces name, so when all styles come out empty the result is empty too.
    FormatContactName(DataSet, style, name);
    if (!name.isEmpty()) break;
  }
  return name;
}

void SetText(orvane::TDataSet& DataSet, const char* Column, const QString& Text) {
  DataSet.FieldByName(Column).SetAsString(ToCp1250String(Text));
}

}  // namespace

void FormatContactName(orvane::TDataSet& DataSet, int Style, QString& Name) {
  // These are lambdas so that a style reads only the columns it uses.
  const auto n = [&] { return Part(DataSet, "nickname"); };
  const auto p = [&] { return Part(DataSet, "prefix"); };
  const auto f = [&] { return Part(DataSet, "first_name"); };
  const auto s = [&] { return Part(DataSet, "second_name"); };
  const auto l = [&] { return Part(DataSet, "last_name"); };
  const auto x = [&] { return Part(DataSet, "suffix"); };
  const auto fsl = [&] { return Join(Join(f(), s(), " "), l(), " "); };
  // Last name "Nowak", first name "Jan" and no second name give "Nowak, Jan", without a trailing
  // blank.
  const auto lfs = [&] { return Join(Join(l(), f(), ", "), s(), " "); };
  const auto pfslx = [&] { return Join(Join(Join(Join(p(), f(), " "), s(), " "), l(), " "), x(), " "); };
  switch (Style) {
    case 0: Name = n(); break;
    case 1: Name = Join(f(), l(), " "); break;
    case 2: Name = Join(l(), f(), ", "); break;
    case 3: Name = Join(Join(f(), l(), " "), n(), " ", true); break;
    case 4: Name = Join(Join(l(), f(), ", "), n(), " ", true); break;
    case 5: Name = fsl(); break;
    case 6: Name = lfs(); break;
    case 7: Name = Join(fsl(), n(), " ", true); break;
    case 8: Name = Join(lfs(), n(), " ", true); break;
    case 9: Name = pfslx(); break;
    case 10: Name = Join(pfslx(), n(), " ", true); break;
    case 11: Name = Part(DataSet, "firm"); break;
    case 12: Name = Part(DataSet, "department"); break;
    default: Name.clear(); break;
  }
}

void BuildSearchName(orvane::TDataSet& DataSet, QString& Name) { Name = FirstNotEmpty(DataSet, {0, 6, 11}); }

void BuildDisplayName(orvane::TDataSet& DataSet, QString& Name) { Name = FirstNotEmpty(DataSet, {9, 0, 11}); }

void AddAddressFromName(const QString& Name, orvane::TDataSet& AddressBook) {
  QString nickname, first, last, search, display;
  const qsizetype comma = Name.indexOf(u',');
  const qsizetype blank = Name.indexOf(u' ');
  // The comma is tested first, so "Nowak, Jan" is split there and not at its blank: display name
  // "Jan Nowak", search name unchanged.
  if (comma >= 0) {
    last = Name.left(comma).trimmed();
    first = Name.mid(comma + 1).trimmed();
    display = Join(first, last, " ");
    search = Name;
  } else if (blank >= 0) {
    // Only the first blank splits: "Jan Maria Nowak" gives first name "Jan", last name "Maria
    // Nowak" and search name "Maria Nowak, Jan".
    first = Name.left(blank);
    last = Name.mid(blank + 1);
    display = Name;
    search = Join(last, first, ", ");
  } else {
    nickname = search = display = Name;
  }
  AddressBook.Insert();
  try {
    SetText(AddressBook, "nickname", nickname);
    SetText(AddressBook, "first_name", first);
    SetText(AddressBook, "last_name", last);
    SetText(AddressBook, "search_name", search);
    SetText(AddressBook, "display_name", display);
    AddressBook.Post();
  } catch (...) {
    // Takes the dataset out of insert state, whether a field or Post failed, before the caller
    // sees the exception.
    AddressBook.Cancel();
    throw;
  }
}

}  // namespace vl
