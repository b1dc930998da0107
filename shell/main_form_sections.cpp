// The ten sections of the main window: switching between them, the section
// bar and menu, and leaving or closing them.
#include <QAction>
#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "datalayer/doc_dm.h"
#include "datalayer/engine_text.h"
#include "shell/main_form.h"
#include "shell/section_form.h"

namespace vl {

// A caption's position is its section id, so this order must match the sect constants. An id
// outside 0 to kSectionCount - 1 gives an empty string.
QString TVlMainForm::SectionCaption(int SectionId) {
  static const char* const captions[kSectionCount] = {"Podsumowanie", "Poczta", "Kalendarz", "Zadania", "Rocznice",
                                                      "Adresy",       "Grupy",  "Notatki",   "Sejf",    "SMS"};
  return SectionId >= 0 && SectionId < kSectionCount ? QString::fromUtf8(captions[SectionId]) : QString();
}

void TVlMainForm::ShowSummarySection(bool Open) { ShowSectionForm(sectSummary, Open); }
void TVlMainForm::ShowMailSection(bool Open) { ShowSectionForm(sectMail, Open); }
void TVlMainForm::ShowCalendarSection(bool Open) { ShowSectionForm(sectCalendar, Open); }
void TVlMainForm::ShowTasksSection(bool Open) { ShowSectionForm(sectTasks, Open); }
void TVlMainForm::ShowAnniversSection(bool Open) { ShowSectionForm(sectAnnivers, Open); }
void TVlMainForm::ShowAddressSection(bool Open) { ShowSectionForm(sectAddress, Open); }
void TVlMainForm::ShowGroupsSection(bool Open) { ShowSectionForm(sectGroups, Open); }
void TVlMainForm::ShowNotesSection(bool Open) { ShowSectionForm(sectNotes, Open); }
void TVlMainForm::ShowSafeSection(bool Open) { ShowSectionForm(sectSafe, Open); }
void TVlMainForm::ShowSMSSection(bool Open) { ShowSectionForm(sectSMS, Open); }

// Open enters a section: the first time its data are opened and its form is made, later they are
// refreshed. Without Open the form is deleted and the data closed. Nothing happens if the database
// is closed or the current section refuses to be left.
void TVlMainForm::ShowSectionForm(int Id, bool Open) {
  if (Doc_ == nullptr || !Doc_->DatabaseOpen() || !CanLeaveSection(false)) return;
  if (Id == sectSafe && Open) {
    // The safe asks for the identity's database password first.
    if (!Doc_->Descriptor().DBPassword().isEmpty()) {
      // Brings the window forward when another program is active, so the password question is not
      // asked behind it.
      if (QGuiApplication::applicationState() != Qt::ApplicationActive) RelaunchToFront();
      QString typed;
      // A wrong password asks again and a cancel returns. Nothing has changed by then, so the
      // section on screen stays. This runs on each entry, even if the safe is already open.
      do {
        if (!AskPassword(Doc_->IdentityName(), typed)) return;
      } while (typed != Doc_->Descriptor().DBPassword());
      Doc_->Session->AddPassword(ToCp1250String(typed));
    }
  }
  // Must come before CurrentSection_ changes, as it minimises the form that this still names.
  if (CurrentSection_ != Id) DeactivateCurrentSection();
  if (Open) {
    // Entering mail saves no position of the section left.
    if (Id != sectMail && CurrentSection_ != Id) Doc_->SaveSectionPosition(CurrentSection_);
    Doc_->BindSectionDetails(Id);
    CurrentSection_ = Id;
  }
  TDBSection* group = Doc_->SectionGroup(Id);
  if (Open != SectionOpen[Id]) {
    SectionOpen[Id] = Open;
    if (Open) {
      if (Id == sectSMS) {
        Doc_->SMS->Open();
      } else if (Id == sectMail) {
        group->Open();
      } else {
        group->SetActive(true);
      }
      QApplication::setOverrideCursor(Qt::WaitCursor);
      const TSectionFormCreator& creator = SectionFormCreator(static_cast<TVelmoSection>(Id));
      // A section without a creator counts as open but has no form; ActivateSectionForm ignores
      // the null.
      if (creator) {
        TVlSectionForm* form = creator(*this, static_cast<TVelmoSection>(Id));
        SectionForms[Id] = form;
        SubWindows_[Id] = Frame->addSubWindow(form, Qt::FramelessWindowHint);
        SubWindows_[Id]->setWindowTitle(SectionCaption(Id));
      }
      QApplication::restoreOverrideCursor();
      ActivateSectionForm(SectionForms[Id]);
    } else {
      // The view goes at once; nothing waits for it.
      if (SubWindows_[Id] != nullptr) {
        // The view goes before its data are closed below, so no form is left showing a closed
        // table.
        Frame->removeSubWindow(SubWindows_[Id]);
        delete SubWindows_[Id];
        SubWindows_[Id] = nullptr;
      }
      // The sub-window is the form's parent and deletes it too. What remains for this line is a
      // form without a sub-window, which relies on the stored pointer turning null when its form
      // is gone.
      delete SectionForms[Id].data();
      SectionForms[Id] = nullptr;
      if (Id == sectSMS) {
        Doc_->SMS->Close();
      } else if (Id == sectMail) {
        Doc_->MailFolders->Close();
        group->Close();
      } else {
        group->SetActive(false);
      }
    }
  } else if (Open) {
    // Shown again: fresh data at the saved position.
    if (Id == sectSMS) {
      Doc_->SMS->Refresh();
    } else {
      group->Refresh();
    }
    // CurrentSection_ already equals Id here. Mail is left out, as it is when positions are saved.
    if (Id != sectMail) Doc_->RestoreSectionPosition(CurrentSection_);
    ActivateSectionForm(SectionForms[Id]);
  }
}

// The answer tells that the section is open, not that it is in front: one opened earlier gives
// true even if the current section refused to be left.
bool TVlMainForm::ShowSection(int SectionId) {
  if (SectionId < 0 || SectionId >= kSectionCount) return false;
  ShowSectionForm(SectionId, true);
  QCoreApplication::processEvents();
  return SectionOpen[SectionId];
}

void TVlMainForm::DeactivateCurrentSection() {
  // The range test covers the time before a section has been entered, when CurrentSection_ may
  // name none.
  if (CurrentSection_ >= 0 && CurrentSection_ < kSectionCount) SuspendSectionForm(SectionForms[CurrentSection_]);
}

void TVlMainForm::SuspendSectionForm(TVlSectionForm* Form) {
  if (Form == nullptr) return;
  for (QMdiSubWindow* sub : SubWindows_) {
    // Minimised and not closed, so the form keeps its state until the section is shown again.
    if (sub != nullptr && sub->widget() == Form) sub->showMinimized();
  }
}

void TVlMainForm::ActivateSectionForm(TVlSectionForm* Form) {
  if (Form == nullptr) return;
  for (QMdiSubWindow* sub : SubWindows_) {
    if (sub != nullptr && sub->widget() == Form) {
      Frame->setActiveSubWindow(sub);
      sub->showMaximized();
    }
  }
  Form->Activate();
}

// Asks the current form first, then, with CloseWindows, closes the separate windows too. Windows
// closed before one refuses stay closed.
bool TVlMainForm::CanLeaveSection(bool CloseWindows) {
  if (Doc_ != nullptr && Doc_->DatabaseOpen() && CurrentSection_ >= 0 && CurrentSection_ < kSectionCount) {
    TVlSectionForm* form = SectionForms[CurrentSection_];
    if (form != nullptr && !form->CanLeave()) return false;
  }
  if (!CloseWindows) return true;
  while (OpenForms_.GetCount() > 0) {
    const int before = OpenForms_.GetCount();
    if (auto* window = qobject_cast<QWidget*>(OpenForms_.GetItem(0))) window->close();
    QCoreApplication::processEvents();
    // The count must fall on each round, or the loop would never end: from 3 to 2 it goes on, from
    // 3 to 3 it answers false. Events are processed first, so that a window deleted later still
    // leaves the list in time.
    if (OpenForms_.GetCount() >= before) return false;  // a window refused to close
  }
  return true;
}

void TVlMainForm::CloseAllSections() {
  // Stopped so that the timer cannot fire while some sections are closed and others are not.
  Timer->stop();
  for (int id = 0; id < kSectionCount; ++id) ShowSectionForm(id, false);
  Timer->start();
}

void TVlMainForm::CreateDefaultSections() {
  // Sections holds plain pointers to objects that SectionObjects_ owns, so it is emptied first.
  // Moving the owner below leaves the object's address unchanged.
  Sections.Clear();
  SectionObjects_.clear();
  for (int id = 0; id < kSectionCount; ++id) {
    auto section = std::make_unique<TSection>();
    section->Caption = SectionCaption(id);
    section->ImageIndex = id;
    section->SectionType = static_cast<TVelmoSection>(id);
    Sections.Add(section.get());
    SectionObjects_.push_back(std::move(section));
  }
}

void TVlMainForm::BuildSectionBar() {
  QLayout* layout = OutlookBar->layout();
  while (QLayoutItem* item = layout->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  for (int i = 0; i < Sections.GetCount(); ++i) {
    const TSection* section = Sections.GetItem(i);
    if (!section->Visible) continue;
    auto* button = new QToolButton(OutlookBar);
    button->setObjectName(QStringLiteral("SectionButton%1").arg(static_cast<int>(section->SectionType)));
    button->setText(section->Caption);
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    button->setIconSize(QSize(32, 32));
    if (section->ImageIndex >= 0 && section->ImageIndex < SectionImages.Count()) {
      button->setIcon(QIcon(QPixmap::fromImage(SectionImages.Image(section->ImageIndex))));
    }
    // Chosen by the section's type and not by its place in the list, so the button stays right in
    // whatever order the sections come.
    QAction* show = ShowActions[section->SectionType];
    connect(button, &QToolButton::clicked, show, &QAction::trigger);
    layout->addWidget(button);
  }
  // The cast needs OutlookBar to have a QVBoxLayout. The stretch keeps the buttons at the top; it
  // has no widget, so the loop above deletes a null for it, which does nothing.
  static_cast<QVBoxLayout*>(layout)->addStretch();
}

// Lists every section, including those hidden from the bar.
void TVlMainForm::BuildSectionMenu() {
  miSection->clear();
  for (int id = 0; id < kSectionCount; ++id) {
    QAction* item = miSection->addAction(SectionCaption(id));
    item->setObjectName(QStringLiteral("miSection%1").arg(id));
    // The pictures start at 121, so id 1 takes 122; if the list is too short the item has no icon.
    if (121 + id < MenuImagesList.Count()) item->setIcon(QIcon(QPixmap::fromImage(MenuImagesList.Image(121 + id))));
    connect(item, &QAction::triggered, ShowActions[id], &QAction::trigger);
  }
}

void TVlMainForm::RefreshMailViews() {
  if (Doc_ == nullptr || !Doc_->DatabaseOpen()) return;
  // The unread count is renewed whatever section is in front; the tables below only while mail is
  // shown.
  Doc_->CountUnreadMessages(1, 0);
  if (CurrentSection_ == sectMail && SectionForms[sectMail] != nullptr) {
    Doc_->MailMessages->Refresh();
    Doc_->Attachments->Refresh();
    Doc_->RelatedParts->Refresh();
  }
}

}  // namespace vl
