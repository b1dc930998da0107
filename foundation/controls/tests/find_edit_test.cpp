// The incremental find edits over an engine table of contacts: what typing,
// Backspace, Delete, Home and Enter leave in the edit (text, selection,
// caret), where the dataset stands and how often OnChangeBegin and OnChange
// fire, as one table per edit; the extra OnChange of a value typed in full;
// the drop-down list; FocusAndSelect; errors and closed datasets.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QListView>
#include <QSignalSpy>
#include <QTest>

#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "dbengine/sql/data_source.h"
#include "dbengine/sql/tests/dataset_fixture.h"
#include "foundation/controls/dataset_model.h"
#include "foundation/controls/db_find_edit.h"
#include "foundation/controls/vl_find_edit.h"
#include "foundation/controls/vl_font_combo_box.h"

namespace vl {
namespace {

using namespace orvane;
using namespace orvane::dataset_tests;

// A key to press: a typed text, or a key with modifiers.
using TKey = std::variant<const char*, std::pair<Qt::Key, Qt::KeyboardModifiers>>;
// Wraps a special key for a Keys list. String literals convert to the text alternative by
// themselves, so both kinds mix, as in {"ko", Press(Qt::Key_Backspace)}.
TKey Press(Qt::Key Key, Qt::KeyboardModifiers Modifiers = Qt::NoModifier) { return std::make_pair(Key, Modifiers); }

// Types Text (UTF-8) character by character, as a keyboard does.
void Type(QWidget* Target, const QString& Text) {
  // Delivery through sendEvent is synchronous, so the edit has dealt with one letter, completion
  // included, before the next arrives. That matters because a later letter replaces the selected
  // tail that the earlier one left.
  for (const QChar ch : Text) {
    // The key code comes from the upper-case letter, as Qt numbers its keys, while the event text
    // keeps the case as typed: "k" goes out as Key_K with the text "k".
    const int key = ch.isSpace() ? static_cast<int>(Qt::Key_Space) : ch.toUpper().unicode();
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(ch));
    QApplication::sendEvent(Target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString(ch));
    QApplication::sendEvent(Target, &release);
  }
}

// Plain text goes through Type, one press and release per character. The other alternative is a
// single key click that carries its modifiers.
void Send(QWidget* Target, const TKey& Key) {
  if (const auto* text = std::get_if<const char*>(&Key)) {
    Type(Target, QString::fromUtf8(*text));
  } else {
    const auto& [key, modifiers] = std::get<std::pair<Qt::Key, Qt::KeyboardModifiers>>(Key);
    QTest::keyClick(Target, key, modifiers);
  }
}

// One row of a table: the keys pressed in a freshly emptied edit and the state expected after the
// last of them. Text, Selected and Current are UTF-8. Caret counts characters, so "łu" completed
// to "Łukasz" has its caret at 2.
struct TFindCase {
  const char* Name;
  std::vector<TKey> Keys;
  const char* Text;
  const char* Selected;
  int Caret;
  const char* Current;
  int ChangeBegins;
  int Changes;  // -1: not checked
};

// Contacts in the order of their ids: Kowalski, Nowak, Łukasz, Zieliński.
class FindEditFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    // Column order matters to the index below, which is given by field number: 1 is contact_id, so
    // an added column belongs after it.
    const std::vector<TFieldDescriptor> fields =
        LayOut({Column("contact_id", dtInteger, 0, stAutoInc), Column("search_name", dtString, 40),
                Column("display_name", dtString, 60), Column("e_mail", dtString, 60)});
    Folder.CreateTable("contacts", fields, {IndexOn(fields, "", {1}, true)});
    Data = std::make_unique<TTableDataSet>(Folder.DirA, "contacts");
    Data->Open();
    const char* rows[][3] = {{"Kowalski", "Jan Kowalski", "jan@firma.pl"},
                             {"Nowak", "Anna Nowak", "anna@poczta.pl"},
                             {"Łukasz", "Łukasz Wróbel", "lw@serwer.pl"},
                             {"Zieliński", "Ewa Zielińska", "ewa@dom.pl"}};
    for (const auto& row : rows) {
      Data->Append();
      // Names are stored in code page 1250, as they hold Polish letters, and Current() must decode
      // with the same page. The e-mail addresses are plain ASCII and go in unconverted.
      Data->FieldByName("search_name").SetAsString(TDataSetModel::EncodeText(QString::fromUtf8(row[0]), 1250));
      Data->FieldByName("display_name").SetAsString(TDataSetModel::EncodeText(QString::fromUtf8(row[1]), 1250));
      Data->FieldByName("e_mail").SetAsString(row[2]);
      Data->Post();
    }
    Source.SetDataSet(Data.get());
  }
  // Detaches the source while the dataset still exists, before the fixture's members are
  // destroyed.
  void TearDown() override { Source.SetDataSet(nullptr); }

  QString Current() { return TDataSetModel::DecodeText(Data->FieldByName("search_name").AsString(), 1250); }
  // Both callbacks count into the fixture, so two edits watched in one test share the same
  // counters. Call Restart before measuring the second one.
  void Watch(TIncrementalFindEdit& Edit) {
    Edit.OnChangeBegin = [this](TIncrementalFindEdit&) { ++ChangeBegins; };
    Edit.OnChange = [this](TIncrementalFindEdit&) { ++Changes; };
  }
  // Empties the edit, puts the dataset on its last record and resets the counts.
  void Restart(TIncrementalFindEdit& Edit) {
    // The order matters: the counters are zeroed last, so whatever clearing the edit or moving the
    // dataset may fire is not counted. Starting from the last record shows whether a search moved
    // the dataset: in the "x" case nothing is found and Current stays Zieliński.
    Edit.clear();
    Data->Last();
    ChangeBegins = 0;
    Changes = 0;
  }

  // One edit serves the whole table, and Restart separates the cases. SCOPED_TRACE puts the case
  // name into a failure message, since the failing line is the same for every row.
  void RunCases(TIncrementalFindEdit& Edit, const std::vector<TFindCase>& Cases) {
    for (const TFindCase& c : Cases) {
      SCOPED_TRACE(c.Name);
      Restart(Edit);
      for (const TKey& key : c.Keys) Send(&Edit, key);
      EXPECT_EQ(Edit.text(), QString::fromUtf8(c.Text));
      EXPECT_EQ(Edit.selectedText(), QString::fromUtf8(c.Selected));
      EXPECT_EQ(Edit.cursorPosition(), c.Caret);
      EXPECT_EQ(Current(), QString::fromUtf8(c.Current));
      EXPECT_EQ(ChangeBegins, c.ChangeBegins);
      if (c.Changes >= 0) {
        EXPECT_EQ(Changes, c.Changes);
      }
    }
  }

  // Declared before Data so that it is destroyed after it: the dataset works on a table inside
  // this folder.
  TEngineFolder Folder;
  std::unique_ptr<TTableDataSet> Data;
  TDataSource Source;
  int ChangeBegins = 0;
  int Changes = 0;
};

using DBFindEditTest = FindEditFixture;

TEST_F(DBFindEditTest, TypingCompletesFromTheFirstKeyFieldThenTheSecond) {
  TDBFindEdit edit;
  edit.SetDataSet(Data.get());
  edit.SetKeyField1("search_name");
  edit.SetKeyField2("display_name");
  Watch(edit);
  // In these counts a letter that finds a record adds two changes and one that finds nothing adds
  // one: "k", "o" gives 4 and "x" gives 1. A skipped leading blank also adds one, so " k" gives 3.
  // Backspace does more than drop the selection: after "ko" the caret stands at 2, and Backspace
  // searches again for "K", leaving "owalski" selected from 1.
  const std::vector<TFindCase> cases = {
      {"k then o", {"k", "o"}, "Kowalski", "walski", 2, "Kowalski", 1, 4},
      {"ł completes Łukasz", {"łu"}, "Łukasz", "kasz", 2, "Łukasz", 1, 4},
      {"Backspace takes back a typed letter", {"ko", Press(Qt::Key_Backspace)}, "Kowalski", "owalski", 1,
       "Kowalski", 1, 6},
      {"Backspace on one typed letter clears", {"k", Press(Qt::Key_Backspace)}, "", "", 0, "Kowalski", 1, 4},
      {"a leading blank is skipped", {" k"}, "Kowalski", "owalski", 1, "Kowalski", 1, 3},
      {"the second field", {"ann"}, "Anna Nowak", "a Nowak", 3, "Nowak", 1, 6},
      {"nothing found", {"x"}, "x", "", 1, "Zieliński", 1, 1},
      {"a trailing blank is trimmed", {"Nowak "}, "Nowak", "", 5, "Nowak", 1, -1},
      {"Delete searches nothing", {"k", Press(Qt::Key_Delete)}, "K", "", 1, "Kowalski", 1, 3},
      {"Backspace at the start does nothing", {"k", Press(Qt::Key_Home), Press(Qt::Key_Backspace)}, "Kowalski", "",
       0, "Kowalski", 1, 2},
      {"cursor keys search nothing",
       {"k", Press(Qt::Key_End), Press(Qt::Key_Left), Press(Qt::Key_Right), Press(Qt::Key_Up), Press(Qt::Key_Down),
        Press(Qt::Key_Tab)},
       "Kowalski", "", 8, "Kowalski", 1, 2},
      {"Enter begins a new search", {"k", Press(Qt::Key_Return)}, "Kowalski", "owalski", 1, "Kowalski", 2, 2},
      {"a modifier alone in an empty edit finds nothing", {Press(Qt::Key_Shift)}, "", "", 0, "Zieliński", 0, 0},
  };
  RunCases(edit, cases);

  // Called directly, as other parts of the program do.
  Data->Last();
  // The blanks at both ends are dropped and case is ignored, so "ŁU" is searched and the caret
  // lands at 2, its length. The dataset was put on Zieliński just before, so the move is visible.
  EXPECT_TRUE(edit.LocateText(QString::fromUtf8("  ŁU ")));
  EXPECT_EQ(Current(), QString::fromUtf8("Łukasz"));
  EXPECT_EQ(edit.cursorPosition(), 2);
  // Blanks alone and a text that no record begins with both return false, and the checks after
  // them expect text and record to stay where the last successful search left them.
  EXPECT_FALSE(edit.LocateText(QStringLiteral("   ")));
  EXPECT_FALSE(edit.LocateText(QStringLiteral("brak")));
  EXPECT_EQ(edit.text(), QString::fromUtf8("Łukasz"));
  EXPECT_EQ(Current(), QString::fromUtf8("Łukasz"));
}

using VlFindEditTest = FindEditFixture;

TEST_F(VlFindEditTest, TypingCompletesFromEachKeyFieldInTurn) {
  TVlFindEdit edit;
  edit.SetDataSet(Data.get());
  edit.SetKeyFields({"search_name", "display_name", "e_mail"});
  Watch(edit);
  const std::vector<TFindCase> cases = {
      {"k then o", {"k", "o"}, "Kowalski", "walski", 2, "Kowalski", 1, 4},
      {"an e-mail address", {"jan@"}, "jan@firma.pl", "firma.pl", 4, "Kowalski", 1, -1},
      {"a trailing blank counts", {"Anna "}, "Anna Nowak", "Nowak", 5, "Nowak", 1, -1},
      {"so it can find nothing", {"Nowak "}, "Nowak ", "", 6, "Nowak", 1, -1},
      {"a leading blank is skipped", {" ko"}, "Kowalski", "walski", 2, "Kowalski", 1, 5},
      {"Backspace takes back a typed letter", {"łu", Press(Qt::Key_Backspace)}, "Łukasz", "ukasz", 1, "Łukasz", 1,
       6},
      {"nothing found", {"x"}, "x", "", 1, "Zieliński", 1, 1},
  };
  RunCases(edit, cases);

  // No fields, no dataset: nothing to find.
  edit.SetKeyFields({});
  EXPECT_FALSE(edit.LocateText(QStringLiteral("Nowak")));
  // A valid field is set again so that the missing dataset alone accounts for the second false.
  edit.SetKeyFields({"search_name"});
  edit.SetDataSet(nullptr);
  EXPECT_FALSE(edit.LocateText(QStringLiteral("Nowak")));
}

TEST_F(FindEditFixture, AValueTypedInFullFiresOnChangeOnceMoreOnlyInTheQuickFindBox) {
  TDBFindEdit lookup;
  lookup.SetDataSet(Data.get());
  lookup.SetKeyField1("search_name");
  Watch(lookup);
  Restart(lookup);
  Type(&lookup, QStringLiteral("Nowak"));
  // Saved here because the next Restart zeroes the shared counter.
  const int lookupChanges = Changes;
  EXPECT_EQ(lookup.text(), "Nowak");

  TVlFindEdit quick;
  quick.SetDataSet(Data.get());
  quick.SetKeyFields({"search_name"});
  Watch(quick);
  Restart(quick);
  // The last letter is typed apart so that its own share of the changes can be measured. Both
  // calls continue one search, hence the single ChangeBegins at the end.
  Type(&quick, QStringLiteral("nowa"));
  const int beforeLast = Changes;
  Type(&quick, QStringLiteral("k"));
  EXPECT_EQ(quick.text(), "Nowak");
  EXPECT_EQ(quick.cursorPosition(), 5);
  EXPECT_EQ(Changes, lookupChanges + 1);
  EXPECT_GE(Changes - beforeLast, 1);
  EXPECT_EQ(ChangeBegins, 1);
}

TEST_F(FindEditFixture, ErrorsClosedDatasetsAndFocus) {
  TVlFindEdit edit;
  edit.SetDataSet(Data.get());
  edit.SetKeyFields({"missing"});
  Watch(edit);
  QSignalSpy errors(&edit, &TIncrementalFindEdit::dataSetError);
  Type(&edit, QStringLiteral("k"));
  // A field name the dataset lacks is reported through the signal, with the name in its message,
  // and the typed letter stays in the edit without completion.
  ASSERT_EQ(errors.count(), 1);
  EXPECT_TRUE(errors.first().at(0).toString().contains("missing"));
  EXPECT_EQ(edit.text(), "k");

  // A closed dataset: a new first letter still begins a search, none runs.
  Data->Close();
  // With a valid field back in place, the closed dataset is all that keeps "no" from completing to
  // "Nowak".
  edit.SetKeyFields({"search_name"});
  ChangeBegins = 0;
  edit.clear();
  Type(&edit, QStringLiteral("no"));
  EXPECT_EQ(edit.text(), "no");
  EXPECT_EQ(ChangeBegins, 1);
  Data->Open();

  QWidget window;
  // The window owns both edits and deletes them when it goes out of scope.
  auto* quick = new TVlFindEdit(&window);
  auto* lookup = new TDBFindEdit(&window);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  for (TIncrementalFindEdit* target : {static_cast<TIncrementalFindEdit*>(quick), static_cast<TIncrementalFindEdit*>(lookup)}) {
    target->setText(QStringLiteral("Nowak"));
    target->FocusAndSelect();
    // QWidget::focusWidget() names the child that last took focus inside this window, so the check
    // does not depend on the window being the active one on the desktop.
    EXPECT_EQ(window.focusWidget(), target);  // the active control
    EXPECT_EQ(target->selectedText(), "Nowak");
    // The selection is removed first; otherwise the one from the previous call could remain and
    // hide whether the second call selected anything.
    target->deselect();
    target->SetAutoSelect(false);
    target->FocusAndSelect();
    EXPECT_FALSE(target->hasSelectedText());
  }
  // Auto-select goes back on, so read-only is the only reason left for nothing being selected.
  lookup->SetAutoSelect(true);
  lookup->setReadOnly(true);
  lookup->FocusAndSelect();
  EXPECT_FALSE(lookup->hasSelectedText());
}

TEST_F(FindEditFixture, TheDropDownListsTheLookupDisplayAndMovesToTheChosenRecord) {
  QWidget window;
  auto* edit = new TDBFindEdit(&window);
  edit->SetLookupSource(&Source);
  edit->SetLookupField("contact_id");
  edit->SetLookupDisplay("display_name");
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  // The list is expected to open on the dataset's current record, here row 0.
  Data->First();

  QTest::keyClick(edit, Qt::Key_Down, Qt::AltModifier);
  QListView* list = edit->DropDownList();
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->model()->rowCount(), 4);
  EXPECT_EQ(list->currentIndex().row(), 0);
  EXPECT_EQ(list->currentIndex().data().toString(), "Jan Kowalski");
  // Two steps down from row 0 reach row 2, Łukasz Wróbel. Return then closes the list, writes the
  // display text into the edit and moves the dataset.
  QTest::keyClick(list, Qt::Key_Down);
  QTest::keyClick(list, Qt::Key_Down);
  QTest::keyClick(list, Qt::Key_Return);
  EXPECT_EQ(edit->DropDownList(), nullptr);
  EXPECT_EQ(edit->text(), QString::fromUtf8("Łukasz Wróbel"));
  EXPECT_EQ(Current(), QString::fromUtf8("Łukasz"));

  // Escape closes without a choice; a click chooses.
  QTest::keyClick(edit, Qt::Key_F4);
  // Fetched anew after each opening, as DropDownList() is null once a list has closed and the
  // earlier pointer must not be used again.
  list = edit->DropDownList();
  ASSERT_NE(list, nullptr);
  // Moves the highlight only: after Escape the dataset must still stand on Łukasz.
  QTest::keyClick(list, Qt::Key_Up);
  QTest::keyClick(list, Qt::Key_Escape);
  EXPECT_EQ(edit->DropDownList(), nullptr);
  EXPECT_EQ(Current(), QString::fromUtf8("Łukasz"));
  edit->ShowDropDown();
  list = edit->DropDownList();
  ASSERT_NE(list, nullptr);
  // visualRect gives viewport coordinates, so the click goes to the viewport and not to the list
  // itself. The index must use the model column the view shows; row 1 is Anna Nowak.
  QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier,
                    list->visualRect(list->model()->index(1, list->modelColumn())).center());
  EXPECT_EQ(edit->text(), "Anna Nowak");
  EXPECT_EQ(Current(), "Nowak");

  // Without an open lookup dataset there is no list.
  Source.SetDataSet(nullptr);
  edit->ShowDropDown();
  EXPECT_EQ(edit->DropDownList(), nullptr);
  Source.SetDataSet(Data.get());
}

TEST(FontComboBoxTest, GetFontNameIsTheSelectedFamily) {
  TVlFontComboBox box;
  const QStringList families = QFontDatabase::families();
  ASSERT_FALSE(families.isEmpty());
  box.setCurrentFont(QFont(families.last()));
  // Compared with the font the box settled on, not with the family asked for, as the two names may
  // differ.
  EXPECT_EQ(box.GetFontName(), box.currentFont().family());
  EXPECT_FALSE(box.GetFontName().isEmpty());
}

}  // namespace
}  // namespace vl
