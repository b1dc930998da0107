// Search definitions: new items, the stored form with its doubled collection,
// independent copies, and the program's definitions per section.
#include "foundation/find_def.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "foundation/find_def_catalogue.h"
#include "foundation/vl_types.h"
#include "foundation/tests/qt_printers.h"

namespace vl {
namespace {

// Builds search definitions by hand or through SectionFindDef and checks what they hold, how they
// pass through text and what a failed or refused call leaves behind. Sample supplies a definition
// with one nearly default item and one with most fields set, so a field lost in storing or copying
// shows up in a comparison. SaveToText and LoadFromText are tested as a pair, then LoadFromText
// alone on hand-written text. The section tests read the ready-made definitions by position or,
// through ItemOf, by caption, so captions and their order are part of what is pinned here.
TFindDef Sample() {
  TFindDef def;
  def.Name = QStringLiteral("FindMail");
  def.Filter = QStringLiteral("x = 'y'");
  def.ResultField = QStringLiteral("mail_msg_id");
  // The first item is finished before the next Add, so nothing here depends on an item's reference
  // staying valid while the collection grows.
  TFindDefItem& a = def.FindDefs().Add();
  a.Criterion = QStringLiteral("Treść wiadomości");
  a.FieldNames = QStringLiteral("body");
  a.TableName = QStringLiteral("mail_messages");
  TFindDefItem& b = def.FindDefs().Add();
  b.ConditionType = fctDate;
  // An apostrophe, a line feed and a tab are the characters a quoted string cannot hold as they
  // are, so this one value exercises both kinds of escape.
  b.Criterion = QStringLiteral("It's a\nline\tbreak");
  b.Mask = QString::fromLatin1(kFindDateMask);
  b.MaxLength = 12;
  b.IsNumber = true;
  // Leading and trailing blanks must survive storing; a reader that trims values would fail the
  // round trip.
  b.Filter = QStringLiteral("  padded  ");
  return def;
}

TEST(FindDefTest, NewItemIsAnEmptyTextCriterion) {
  TFindDef def;
  const TFindDefItem& item = def.FindDefs().Add();
  EXPECT_EQ(item.ConditionType, fctText);
  EXPECT_TRUE(item.Criterion.isEmpty() && item.FieldNames.isEmpty() && item.Filter.isEmpty() &&
              item.Mask.isEmpty() && item.TableName.isEmpty());
  EXPECT_EQ(item.MaxLength, 0);
  EXPECT_FALSE(item.IsNumber);
  // One Add leaves 0 as the sole valid index, so 1 is the first position past the end and must
  // throw, not create an item.
  EXPECT_THROW(def.FindDefs().Items(1), std::out_of_range);
}

TEST(FindDefTest, StoredFormWritesTheCollectionTwiceAndReadsBackEqual) {
  const TFindDef def = Sample();
  const QString text = def.SaveToText();
  EXPECT_EQ(text.count(QStringLiteral("FindDefs = <")), 2);
  // An apostrophe is doubled inside the quotes, while control characters stand outside them as #
  // and a decimal code: line feed gives #10, tab gives #9.
  EXPECT_TRUE(text.contains(QStringLiteral("Criterion = 'It''s a'#10'line'#9'break'"))) << text.toStdString();
  // Only the first item can satisfy this, as the second stores 12. A writer that left out default
  // values would fail here.
  EXPECT_TRUE(text.contains(QStringLiteral("MaxLength = 0")));  // always written
  TFindDef loaded;
  loaded.LoadFromText(text);
  EXPECT_EQ(loaded.Name, def.Name);
  EXPECT_EQ(loaded.Filter, def.Filter);
  EXPECT_EQ(loaded.ResultField, def.ResultField);
  EXPECT_EQ(loaded.FindDefs(), def.FindDefs());
}

// The first collection has two items and the second has one, so a count of 1 proves replacement:
// appending would give 3, and overwriting item by item would leave 'second' behind. ResultField
// stands between them to show that reading goes on normally after a collection.
TEST(FindDefTest, TheLastStoredCollectionWins) {
  const QString text = QStringLiteral(
      "object F\n"
      "  FindDefs = <\n    item\n      Criterion = 'first'\n    end\n    item\n      Criterion = 'second'\n    end>\n"
      "  ResultField = 'note_id'\n"
      "  FindDefs = <\n    item\n      Criterion = 'last'\n      ConditionType = fctSize\n    end>\n"
      "end\n");
  TFindDef def;
  def.LoadFromText(text);
  ASSERT_EQ(def.FindDefs().Count(), 1);
  EXPECT_EQ(def[0].Criterion, QStringLiteral("last"));
  EXPECT_EQ(def[0].ConditionType, fctSize);
  EXPECT_EQ(def.ResultField, QStringLiteral("note_id"));
}

// Loading is all or nothing. The texts fail at different depths: no object at all, an unclosed
// string, an unknown property, a bad number, enum name or boolean inside an item, an end of text
// within a collection, and a character code above 65535, the largest a 16-bit character can hold.
TEST(FindDefTest, MalformedTextRaisesAndChangesNothing) {
  const char* texts[] = {
      "",
      "object F\n  Filter = 'unclosed\nend\n",
      "object F\n  Colour = 'red'\nend\n",
      "object F\n  FindDefs = <\n    item\n      MaxLength = many\n    end>\nend\n",
      "object F\n  FindDefs = <\n    item\n      ConditionType = fctColour\n    end>\nend\n",
      "object F\n  FindDefs = <\n    item\n      IsNumber = yes\n    end>\nend\n",
      "object F\n  FindDefs = <\n    item\n      Criterion = 'x'\n",
      "object F\n  Filter = 'a'#99999\nend\n",
  };
  for (const char* text : texts) {
    // A fresh definition for each text keeps damage done by one failed load from reaching the next
    // check.
    TFindDef def = Sample();
    EXPECT_THROW(def.LoadFromText(QString::fromUtf8(text)), EVelmoError) << text;
    EXPECT_EQ(def.FindDefs(), Sample().FindDefs()) << text;
    EXPECT_EQ(def.ResultField, Sample().ResultField) << text;
  }
}

// SetFindDefs must copy the items. The source is then changed in both ways that sharing would
// reveal, by editing an item in place and by deleting one, and the target has to keep its two
// items and the old caption.
TEST(FindDefTest, AssignedCollectionsStayIndependent) {
  TFindDef source = Sample();
  TFindDef target;
  target.SetFindDefs(source.FindDefs());
  EXPECT_EQ(target.FindDefs(), source.FindDefs());
  source[0].Criterion = QStringLiteral("changed");
  source.FindDefs().Delete(1);
  EXPECT_EQ(target.FindDefs().Count(), 2);
  EXPECT_EQ(target[0].Criterion, QStringLiteral("Treść wiadomości"));
}

// Keeps the order of the items, so comparing the result checks the order of the criteria as well
// as their presence.
QStringList Captions(const TFindDef& def) {
  QStringList captions;
  for (int i = 0; i < def.FindDefs().Count(); ++i) captions.append(def[i].Criterion);
  return captions;
}

// Returns a reference into def, good only while def lives and its items stay put. The first item
// with the caption wins. A missing caption throws with its name, which fails the test at once
// instead of comparing against some default item.
const TFindDefItem& ItemOf(const TFindDef& def, const char* caption) {
  for (int i = 0; i < def.FindDefs().Count(); ++i) {
    if (def[i].Criterion == QString::fromUtf8(caption)) return def[i];
  }
  throw std::out_of_range(caption);
}

// Pins the key field, the number of criteria and the first caption of each section in the table.
// Adding or removing a criterion in the catalogue means changing the count here too.
TEST(SectionFindDefTest, EverySearchableSectionHasItsKeyAndCriteria) {
  struct Case {
    TVelmoSection section;
    const char* resultField;
    int count;
    const char* firstCaption;
  };
  const Case cases[] = {
      {sectTasks, "task_id", 6, "Temat"},          {sectCalendar, "appointm_id", 6, "Temat"},
      {sectAddress, "address_id", 20, "Nazwa wyszukiwana"}, {sectGroups, "group_id", 2, "Nazwa grupy"},
      {sectNotes, "note_id", 3, "Temat"},          {sectMail, "mail_msg_id", 12, "Temat"},
      {sectSafe, "password_id", 5, "Tytuł"},       {sectSMS, "sms_id", 4, "Numer"},
      {sectAnnivers, "annivers_id", 3, "Data rocznicy"},
  };
  for (const Case& c : cases) {
    TFindDef def;
    // Fatal on failure, because def[0] below needs a filled definition.
    ASSERT_TRUE(SectionFindDef(c.section, def)) << c.resultField;
    EXPECT_EQ(def.ResultField, QString::fromUtf8(c.resultField));
    EXPECT_EQ(def.FindDefs().Count(), c.count) << c.resultField;
    EXPECT_EQ(def[0].Criterion, QString::fromUtf8(c.firstCaption)) << c.resultField;
    // Every date criterion compares dates with the date mask, and only those.
    for (int i = 0; i < def.FindDefs().Count(); ++i) {
      // Dates are told by caption alone: the prefix "Data " with its blank, or one of two captions
      // that lack it. A new date criterion captioned otherwise must be added here, or the next
      // check fails.
      const bool isDate = def[i].Criterion.startsWith(QStringLiteral("Data ")) ||
                          def[i].Criterion == QStringLiteral("Początek zadania") ||
                          def[i].Criterion == QStringLiteral("Termin");
      // Comparing the two booleans catches both errors, a date caption without fctDate and fctDate
      // under another caption.
      EXPECT_EQ(def[i].ConditionType == fctDate, isDate) << def[i].Criterion.toStdString();
      if (isDate) {
        EXPECT_EQ(def[i].Mask, QString::fromLatin1(kFindDateMask));
      }
    }
  }
  // Starts from a filled definition, so that a refused section can be seen to leave the caller's
  // object alone and not clear it.
  TFindDef untouched = Sample();
  EXPECT_FALSE(SectionFindDef(sectSummary, untouched));
  EXPECT_EQ(untouched.ResultField, QStringLiteral("mail_msg_id"));
}

TEST(SectionFindDefTest, TellingItemsCarryTheirJoinsFiltersAndLimits) {
  TFindDef tasks;
  ASSERT_TRUE(SectionFindDef(sectTasks, tasks));
  // An item that lists several tables needs a Filter that joins them; without the two equalities
  // the query would pair each task with unrelated groups and addresses.
  EXPECT_EQ(ItemOf(tasks, "Grupa robocza").TableName, QStringLiteral("tasks t, workgroups w, address_book ab"));
  EXPECT_EQ(ItemOf(tasks, "Grupa robocza").Filter, QStringLiteral("t.task_id=w.task_id AND w.address_id=ab.address_id"));
  EXPECT_EQ(ItemOf(tasks, "Opis").TableName, QStringLiteral("tasks"));

  TFindDef address;
  ASSERT_TRUE(SectionFindDef(sectAddress, address));
  const QString contacts = QStringLiteral("address_book ab LEFT OUTER JOIN contacts c ON (ab.address_id=c.address_id)");
  EXPECT_EQ(ItemOf(address, "Telefon").TableName, contacts);
  // SQL binds AND more tightly than OR, so this filter needs brackets wherever it is combined with
  // further conditions.
  EXPECT_EQ(ItemOf(address, "Telefon").Filter, QStringLiteral("c.contact_type_id=1 or c.contact_type_id=5"));
  EXPECT_TRUE(ItemOf(address, "Telefon").IsNumber);
  EXPECT_EQ(ItemOf(address, "E-mail").Filter, QStringLiteral("c.contact_type_id=3"));
  EXPECT_FALSE(ItemOf(address, "E-mail").IsNumber);
  EXPECT_TRUE(ItemOf(address, "Numer kontaktu").IsNumber);
  // With no filter the outer join also keeps addresses that have no contact row; a filter on c
  // drops them, since a comparison with NULL is not true.
  EXPECT_TRUE(ItemOf(address, "Opis kontaktu").Filter.isEmpty());
  EXPECT_EQ(ItemOf(address, "Notatka").TableName,
            QStringLiteral("address_book ab LEFT OUTER JOIN additions a ON (ab.address_id=a.address_id)"));
  // Masks are compared character by character. The separators here are en dashes, not hyphens.
  EXPECT_EQ(ItemOf(address, "NIP").Mask, QStringLiteral("999–999–99–99;1;."));
  EXPECT_EQ(ItemOf(address, "PESEL").Mask, QStringLiteral("99999999999;0;·"));
  const std::pair<const char*, int> lengths[] = {{"Przydomek", 15}, {"Imię", 15},  {"Nazwisko", 25},
                                                 {"Konto", 50},     {"Zawód", 50}, {"Język", 50}};
  for (const auto& [caption, length] : lengths) {
    EXPECT_EQ(ItemOf(address, caption).MaxLength, length) << caption;
  }

  TFindDef mail;
  ASSERT_TRUE(SectionFindDef(sectMail, mail));
  EXPECT_EQ(Captions(mail),
            (QStringList{"Temat", "Nadawca", "Treść wiadomości", "Data wysłania", "Data odebrania", "Status", "Adresat",
                         "Adresat DW", "Adresat UDW", "Nazwa załącznika", "Rozmiar", "Data utworzenia"}));
  EXPECT_EQ(ItemOf(mail, "Nadawca").TableName, QStringLiteral("mail_messages m"));
  EXPECT_EQ(ItemOf(mail, "Status").ConditionType, fctStatus);
  EXPECT_TRUE(ItemOf(mail, "Status").FieldNames.isEmpty());
  EXPECT_EQ(ItemOf(mail, "Nazwa załącznika").TableName, QStringLiteral("message_parts"));
  EXPECT_EQ(ItemOf(mail, "Rozmiar").ConditionType, fctSize);

  TFindDef notes;
  ASSERT_TRUE(SectionFindDef(sectNotes, notes));
  EXPECT_EQ(ItemOf(notes, "Temat").MaxLength, 100);
  EXPECT_EQ(ItemOf(notes, "Data utworzenia").FieldNames, QStringLiteral("note_date"));

  TFindDef anniversaries;
  ASSERT_TRUE(SectionFindDef(sectAnnivers, anniversaries));
  // Read by position, so this also fixes the joined criterion as the second one.
  EXPECT_EQ(anniversaries[1].TableName,
            QStringLiteral("anniversaries a LEFT OUTER JOIN annivers_types t ON (a.annivers_type_id=t.annivers_type_id)"));

  // Every definition survives its stored form.
  for (int s = sectMail; s <= sectSMS; ++s) {
    TFindDef def;
    // The loop visits each enum value from sectMail to sectSMS, so a section inserted between them
    // without a definition stops the test here.
    ASSERT_TRUE(SectionFindDef(static_cast<TVelmoSection>(s), def));
    TFindDef loaded;
    loaded.LoadFromText(def.SaveToText());
    EXPECT_EQ(loaded.FindDefs(), def.FindDefs()) << s;
  }
}

}  // namespace
}  // namespace vl
