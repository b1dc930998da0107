// The section list kept with the settings, and the open-forms list that
// forgets destroyed forms.
#include "foundation/section_list.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>

#include <QObject>
#include <QTemporaryDir>

#include "foundation/form_list.h"
#include "foundation/vl_settings.h"
#include "foundation/xml_app_storage.h"
#include "foundation/tests/isolated_home.h"
#include "foundation/tests/qt_printers.h"

namespace vl {
namespace {

// The main window's ten sections in default order.
class SectionListTest : public ::testing::Test {
 protected:
  // The list stores pointers to the array's elements, so tests can change a section through
  // sections_ and see it through list_. The storage has no file name yet; tests that touch the
  // disk set one first.
  void SetUp() override {
    ASSERT_TRUE(home_.IsValid());
    for (int i = 0; i < 10; ++i) {
      sections_[i].SectionType = static_cast<TVelmoSection>(i);
      sections_[i].Caption = QStringLiteral("Sekcja %1").arg(i);
      sections_[i].ImageIndex = i;
      list_.Add(&sections_[i]);
    }
    list_.AppStorage = &storage_;
    list_.AppStoragePath = QStringLiteral("Sections\\");
  }
  QString FileName() const { return home_.Path(QStringLiteral("identity")) + QStringLiteral("/velmo_db.xml"); }

  // Members are destroyed in reverse order, so list_ goes before the sections and the storage it
  // points to. Keep it declared after them.
  testing::IsolatedHome home_;
  TVlXmlStorage storage_;
  std::array<TSection, 10> sections_;
  TSectionList list_;
};

TEST_F(SectionListTest, NewSectionDefaults) {
  const TSection section;
  EXPECT_EQ(section.ImageIndex, -1);
  // The default type is not the first enumerator: sectCalendar has the value 2, while sectSummary
  // is 0.
  EXPECT_EQ(section.SectionType, sectCalendar);
  EXPECT_TRUE(section.Visible);
  EXPECT_TRUE(section.Caption.isEmpty());
}

TEST_F(SectionListTest, StoredBesideTheSettingsInTheSameFile) {
  storage_.SetFileName(FileName());
  TVlSettings settings;
  settings.SetDefaults();
  settings.AppStorage = &storage_;
  settings.AppStoragePath = QStringLiteral("Settings\\");
  settings.SkinName = QStringLiteral("Morze");

  // Exchange swaps positions in the list and leaves the array alone. Position 0 now points to
  // sections_[5], so the edits below are stored under Section0, Caption0 and Visible0.
  list_.Exchange(0, 5);
  sections_[5].Visible = false;
  sections_[5].Caption = QStringLiteral("Książka <adresowa>");
  list_.SaveToStorage();
  settings.Save();
  ASSERT_TRUE(storage_.Flush());

  // A second storage object reads the flushed file, so the checks see what reached the disk and
  // not values still held by storage_. The fallback passed to each read differs from the expected
  // value, so a missing key fails.
  TVlXmlStorage reread(FileName());
  reread.SetPath(QStringLiteral("Sections"));
  EXPECT_EQ(reread.ReadInteger(QStringLiteral("Section0"), -1), sectAddress);
  EXPECT_EQ(reread.ReadString(QStringLiteral("Caption0"), {}), QStringLiteral("Książka <adresowa>"));
  EXPECT_FALSE(reread.ReadBoolean(QStringLiteral("Visible0"), true));
  EXPECT_EQ(reread.ReadInteger(QStringLiteral("ImageIndex0"), -2), 5);
  EXPECT_EQ(reread.ReadInteger(QStringLiteral("Section5"), -1), sectSummary);
  reread.SetPath(QStringLiteral("Settings"));
  EXPECT_EQ(reread.ReadString(QStringLiteral("SkinName"), {}), QStringLiteral("Morze"));

  // A fresh main window: ten default sections, then the stored order.
  std::array<TSection, 10> fresh;
  TSectionList loaded;
  for (auto& section : fresh) loaded.Add(&section);
  loaded.AppStorage = &reread;
  loaded.AppStoragePath = QStringLiteral("Sections\\");
  // The path is parked on an unrelated name to show that loading switches to its own path and then
  // puts the caller's back.
  reread.SetPath(QStringLiteral("Elsewhere"));
  loaded.LoadFromStorage();
  EXPECT_EQ(reread.Path(), QStringLiteral("Elsewhere"));
  // Loading overwrites the section object at each position and does not reorder the pointers.
  // fresh[0] started as a default calendar section and now carries the address section's type,
  // caption, visibility and image.
  EXPECT_EQ(fresh[0].SectionType, sectAddress);
  EXPECT_EQ(fresh[0].Caption, QStringLiteral("Książka <adresowa>"));
  EXPECT_FALSE(fresh[0].Visible);
  EXPECT_EQ(fresh[0].ImageIndex, 5);
  EXPECT_EQ(fresh[5].SectionType, sectSummary);
  EXPECT_EQ(fresh[9].SectionType, sectSMS);
  EXPECT_TRUE(fresh[9].Visible);
}

TEST_F(SectionListTest, LoadingTouchesOnlyStoredPositionsWithinTheList) {
  storage_.SetFileName(FileName());
  storage_.SetPath(QStringLiteral("Sections"));
  storage_.WriteInteger(QStringLiteral("Section1"), sectNotes);
  storage_.WriteInteger(QStringLiteral("Section2"), 42);          // not a section: position kept
  // This caption is valid by itself. It must still be ignored, because an unusable section number
  // rejects the whole position.
  storage_.WriteString(QStringLiteral("Caption2"), QStringLiteral("zła"));
  storage_.WriteInteger(QStringLiteral("Section12"), sectSafe);   // beyond the list: ignored
  storage_.SetPath({});

  list_.LoadFromStorage();
  EXPECT_EQ(sections_[0].Caption, QStringLiteral("Sekcja 0"));    // nothing stored: unchanged
  EXPECT_EQ(sections_[1].SectionType, sectNotes);
  // A valid section number replaces the whole position. Fields without a stored value fall back to
  // the defaults of a new section, not to the old contents: the caption was "Sekcja 1" and the
  // image index was 1.
  EXPECT_TRUE(sections_[1].Caption.isEmpty());                    // missing caption: empty
  EXPECT_TRUE(sections_[1].Visible);
  EXPECT_EQ(sections_[1].ImageIndex, -1);
  EXPECT_EQ(sections_[2].SectionType, sectCalendar);
  EXPECT_EQ(sections_[2].Caption, QStringLiteral("Sekcja 2"));
  EXPECT_EQ(list_.GetCount(), 10);

  // Without an AppStorage, loading and saving both do nothing and leave the sections as they were.
  TSectionList unconnected;
  unconnected.Add(&sections_[0]);
  unconnected.LoadFromStorage();
  unconnected.SaveToStorage();
  EXPECT_EQ(sections_[0].Caption, QStringLiteral("Sekcja 0"));
}

TEST_F(SectionListTest, AssignSharesTheSectionObjects) {
  TSectionList copy;
  copy.Add(&sections_[3]);
  // Assign replaces the contents: the one section added before is gone, so the count is 10 and not
  // 11. Pointers are copied, hence the shared Visible flag below.
  copy.Assign(list_);
  ASSERT_EQ(copy.GetCount(), 10);
  copy.GetItem(4)->Visible = false;
  EXPECT_FALSE(list_.GetItem(4)->Visible);
  copy.Exchange(0, 9);
  EXPECT_EQ(list_.GetItem(0), &sections_[0]);  // the order is each list's own
  copy.Clear();
  EXPECT_EQ(copy.GetCount(), 0);
  EXPECT_EQ(list_.GetCount(), 10);
  copy.Exchange(0, 1);  // out of range: nothing happens
  EXPECT_EQ(copy.GetItem(0), nullptr);
}

TEST(FormListTest, DestroyedFormsDropOutByThemselves) {
  TFormList forms;
  auto viewer = std::make_unique<QObject>();
  auto editor = std::make_unique<QObject>();
  // Declared after forms, this object is destroyed first, while the list that tracks it still
  // exists.
  QObject stays;
  EXPECT_EQ(forms.Add(viewer.get()), 0);
  EXPECT_EQ(forms.Add(editor.get()), 1);
  EXPECT_EQ(forms.Add(&stays), 2);
  // The same form may be listed twice; each Add returns the new position, here 3. A null form is
  // refused with -1.
  EXPECT_EQ(forms.Add(viewer.get()), 3);
  EXPECT_EQ(forms.Add(nullptr), -1);

  // Destroying the viewer removes both of its entries, 0 and 3, so four become two and the
  // remaining forms move down to positions 0 and 1.
  viewer.reset();
  ASSERT_EQ(forms.GetCount(), 2);
  EXPECT_EQ(forms.GetItem(0), editor.get());
  EXPECT_EQ(forms.GetItem(1), &stays);

  // Remove returns the position the form had, or -1 when it is not listed.
  EXPECT_EQ(forms.Remove(editor.get()), 0);
  EXPECT_EQ(forms.Remove(editor.get()), -1);
  editor.reset();  // no longer listed: nothing to forget
  EXPECT_EQ(forms.GetCount(), 1);
  EXPECT_EQ(forms.GetItem(7), nullptr);
}

TEST(FormListTest, AFormMayOutliveOneOfItsLists) {
  TFormList kept;
  auto form = std::make_unique<QObject>();
  {
    // This list dies before the form does. It has to cut its tie to the form on the way out, or
    // the form's destruction would reach into a dead list.
    TFormList gone;
    gone.Add(form.get());
    kept.Add(form.get());
  }
  form.reset();  // reaches only the list still alive
  EXPECT_EQ(kept.GetCount(), 0);
}

}  // namespace
}  // namespace vl
