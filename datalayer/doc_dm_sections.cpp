// TDocDM: what the section views ask when they come and go: their saved
// positions and the masters of the detail tables they show.
#include "datalayer/doc_dm.h"

namespace vl {
namespace {

// Maps section numbers to what the module holds for them: a group of datasets whose bookmarks are
// saved and restored, and the links between detail and master tables. Several sections share the
// same detail tables, so BindSectionDetails has to run each time a section takes over, or they
// would still follow the previous master.
enum TSectionId : std::uint8_t { kSummary, kMail, kCalendar, kTasks, kAnnivers, kAddress, kGroups, kNotes, kSafe };

}  // namespace

TDBSection* TDocDM::SectionGroup(int SectionId) const {
  // The order must match TSectionId, because the number is used as the index: 7 is kNotes and
  // gives NotesSection. Numbers below 0 or above 8 give null, which the two callers below treat as
  // nothing to do.
  TDBSection* const groups[] = {SummarySection, MailSection,  CalendarSection, TasksSection, AnniversSection,
                                AddressSection, GroupsSection, NotesSection,   SafeSection};
  if (SectionId < 0 || SectionId >= static_cast<int>(std::size(groups))) return nullptr;
  return groups[SectionId];
}

void TDocDM::SaveSectionPosition(int SectionId) {
  if (TDBSection* group = SectionGroup(SectionId)) group->SaveBookmarks();
}

void TDocDM::RestoreSectionPosition(int SectionId) {
  if (TDBSection* group = SectionGroup(SectionId)) group->RestoreBookmarks();
}

void TDocDM::BindSectionDetails(int SectionId) {
  // Ticked rows do not survive a change of section, whichever section comes next.
  for (TCheckedList list : {ckMessages, ckTasks, ckAppointments, ckAnnivers, ckPersons, ckGroups, ckNotes}) {
    FCheckedKeys[list].Clear();
  }
  auto bind = [this](TVlTable& Detail, orvane::TDataSet& Master, const char* Fields) {
    Detail.SetMasterSource(DataSourceOf(Master));
    Detail.SetMasterFields(Fields);
  };
  auto anniversEditor = [this](TVlTable& Table, bool EnablePerson, bool WithDatabase) {
    // Without a host, FAnniversEntry keeps its former value.
    if (Host() == nullptr) return;
    FAnniversEntry = Host()->CreateAnniversEntry(
        {.Annivers = &Table, .AnniversSource = DataSourceOf(Table), .Persons = AddressList,
         .PersonsSource = DataSourceOf(*AddressList), .Types = AnniversTypes,
         .TypesSource = DataSourceOf(*AnniversTypes), .Database = WithDatabase ? DocDB : nullptr,
         .EnablePerson = EnablePerson});
  };
  switch (SectionId) {
    case kSummary:
    case kGroups:
      bind(*Workgroups, *Tasks, "task_id");
      bind(*Invitations, *Appointm, "appointm_id");
      break;
    case kMail:
      bind(*Attachments, *MailMessages, "mail_msg_id");
      bind(*RelatedParts, *MailMessages, "mail_msg_id");
      break;
    case kCalendar:
      bind(*Workgroups, *Tasks, "task_id");
      bind(*Invitations, *Appointm, "appointm_id");
      anniversEditor(*Annivers, true, true);
      break;
    case kTasks:
      // Here Workgroups follows SelTasks, not Tasks as in the calendar and summary.
      bind(*Workgroups, *SelTasks, "task_id");
      bind(*Invitations, *Appointm, "appointm_id");
      break;
    case kAnnivers:
      anniversEditor(*Annivers, true, true);
      break;
    case kAddress:
      bind(*Attachments, *AddressMail, "mail_msg_id");
      bind(*RelatedParts, *AddressMail, "mail_msg_id");
      // This editor works on the address's own table, with the person field disabled and no
      // database passed.
      anniversEditor(*AddressAnnivers, false, false);
      break;
    default:
      // Notes and safe set no links, so those of the previous section remain.
      break;
  }
}

}  // namespace vl
