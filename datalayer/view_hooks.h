// What the central data module calls of the section views and the message
// windows, which live in layers above it.  The host (doc_dm_host.h) hands a
// view's hooks out only while that view exists and is not being created;
// the module calls nothing of a view it was not handed.
//
// Contract: every member runs on the main thread, may use the module's
// datasets and raises only what its description says.  Dates are the
// program's date-time values (days since 1899-12-30, date_time_value.h).
#pragma once

#include <cstdint>
#include <optional>

#include <QByteArray>
#include <QChar>
#include <QList>
#include <QString>

#include "mail/engine/address_list.h"

namespace orvane {
class TDataSet;
}

namespace vl {

class TStoredMessage;

// The mail view: folder tree, message list, preview.
class TMailViewHook {
 public:
  virtual ~TMailViewHook() = default;
  // The view's option that shows unread counts beside the folder names.
  virtual bool UnreadCountShown() const = 0;
  // The unread count of the folder's tree node and every node below it
  // (GetUnreadCount of each), remembered on the node, which the tree then
  // draws bold; nothing when the folder has no node.
  virtual std::optional<int> TakeSubtreeUnreadCount(std::int32_t FolderId) = 0;
  // Rebuilds the folder tree from the folders dataset.
  virtual void ReloadFoldersTree() = 0;
  // The controls that depend on the current message, then the status panels.
  virtual void UpdateMessageActions() = 0;
  // After a new filter: check marks, preview and controls.
  virtual void UpdateListView() = 0;
};

// The calendar view.
class TCalendarViewHook {
 public:
  virtual ~TCalendarViewHook() = default;
  // The first selected day of the month calendar (midnight).
  virtual double MonthCalendarFirstDate() const = 0;
  // A selected cell range of the day view: Start, the date of its first
  // column plus the start time of its first row, and End, the end time of
  // its last row on its column's date.  False without a selection.
  virtual bool DaySelection(double& Start, double& End) const = 0;
  // The length of one day-view row, in minutes.
  virtual int Granularity() const = 0;
  // Closes and opens again the view's task list query.
  virtual void ReopenTasksQuery() = 0;
};

class TTasksViewHook {
 public:
  virtual ~TTasksViewHook() = default;
  virtual double MonthCalendarFirstDate() const = 0;
  virtual void UpdateStatus() = 0;
};

class TAnniversViewHook {
 public:
  virtual ~TAnniversViewHook() = default;
  virtual void UpdateStatusBar() = 0;
};

class TAddressViewHook {
 public:
  virtual ~TAddressViewHook() = default;
  virtual void UpdateControls() = 0;
  // A person is being edited in place.
  virtual bool Editing() const = 0;
  virtual void SetEditing(bool Value) = 0;
  // Saves the person being edited (through the module's PostAddressEdit).
  virtual void PostEdit() = 0;
  // The list shows one initial letter.
  virtual bool LetterFilterOn() const = 0;
  virtual void ShowLetter(QChar Letter) = 0;
};

class TGroupsViewHook {
 public:
  virtual ~TGroupsViewHook() = default;
  virtual void UpdateStatusBar() = 0;
};

class TNotesViewHook {
 public:
  virtual ~TNotesViewHook() = default;
  virtual void UpdateStatus() = 0;
  // Writes the note editor's text into the current note and posts it.
  virtual void SaveCurrentNote(bool Reselect) = 0;
};

class TSafeViewHook {
 public:
  virtual ~TSafeViewHook() = default;
  virtual void UpdateStatusBar() = 0;
};

class TSMSViewHook {
 public:
  virtual ~TSMSViewHook() = default;
  virtual void UpdateStatusBar() = 0;
};

// A new message editor window.  Recipients, subject, parts and threading
// first; SetContent last; then Show.
class TMsgEditorHook {
 public:
  virtual ~TMsgEditorHook() = default;
  // The editor's message: its type, record id, priority and TempFolder
  // (files put there become the new message's parts).
  virtual TStoredMessage& Message() = 0;
  virtual void SetRequestReceipt(bool Value) = 0;
  virtual void SetSubject(const QString& Text) = 0;
  virtual void AddToRecipients(const QList<TMailAddress>& List) = 0;
  virtual void AddCCRecipients(const QList<TMailAddress>& List) = 0;
  virtual void AddBCCRecipients(const QList<TMailAddress>& List) = 0;
  virtual void AddAttachment(std::int32_t AttachmentId, const QByteArray& ContentType,
                             const QString& FileName) = 0;
  virtual void AddRelatedPart(std::int32_t AttachmentId, const QByteArray& ContentType,
                              const QByteArray& ContentId, const QString& FileName) = 0;
  virtual void SetReplyHeaders(const QByteArray& InReplyTo, const QByteArray& References,
                               const QByteArray& MsgId) = 0;
  virtual void SetThreadHeaders(const QByteArray& InReplyTo, const QByteArray& References) = 0;
  virtual void SetContent(const QByteArray& FromAddress, const QList<QByteArray>& Lines,
                          const QByteArray& CharSet, bool IsHTML) = 0;
  virtual void Show() = 0;
};

// A new message viewer window.
class TMsgViewerHook {
 public:
  virtual ~TMsgViewerHook() = default;
  virtual TStoredMessage& Message() = 0;
  // Binds the viewer to a stored message list and its part datasets.
  virtual void BindStoredMessage(orvane::TDataSet& Messages, orvane::TDataSet& Attachments,
                                 orvane::TDataSet& RelatedParts) = 0;
  // Loads and shows the current stored message.
  virtual void OpenStoredMessage() = 0;
  // Shows the message already loaded into Message().
  virtual void ShowLoadedMessage() = 0;
  // Closes and frees the viewer; the hook is gone afterwards.
  virtual void Release() = 0;
};

}  // namespace vl
