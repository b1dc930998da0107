// TORVANEDBDataSet: an engine dataset that belongs to a database by name.
// SessionName and DatabaseName pick a session component and a database
// component of that session; the dataset holds the database open exactly
// while it needs it, for one or more reasons at a time.  The table and query
// components derive from it and open their cursors in Database().
//
// Contract:
// - Reasons 0 to 15 (kReason…); the database is held while any is set.
//   SetDatabaseFlag answers the reason's previous state.  The first reason
//   acquires the database (GetSession, then the session's OpenDatabase: the
//   session activates, the database is found or made and connects, one user
//   more) and registers the dataset as its client; the last reason gone
//   unregisters it and has the session release the database (CloseDatabase).
//   A failure to acquire adds no reason.  SetDatabaseFlag is virtual for the
//   first reason and the last: opening and closing set and clear reason 0
//   beside another reason without the call, a change of one bit.
// - Opening holds reason 0 (also while opening fails); closing lets it go.
// - Before acquiring, a database component registered with the default
//   session because its own session did not exist yet is moved to the
//   session it names.
// - Names: DatabaseName ("\" read as "/", at most 255 characters) and
//   SessionName change only while closed ("Cannot perform this operation on
//   an open dataset"); DatabaseName also not while the database is held
//   ("Cannot perform this operation on an open database").  Setting the
//   stored name does nothing.  A dataset made in an owner that holds an
//   auto-named session takes that session's name.
// - DetachFromDatabase (the database disconnecting) lets go of the database
//   without releasing it through the session, clears every reason and closes
//   the dataset, closed also when a close event fails.
// - The record counts follow the engine component's FilterRecordCounts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "dbengine/sql/engine_dataset.h"

namespace orvane {

class TORVANEDatabase;
class TORVANEDataSetUpdateObject;

// Why a dataset holds its database.
inline constexpr int kReasonCursor = 0;          // the cursor is open; a query runs its script
inline constexpr int kReasonPrepared = 1;        // a query is prepared
inline constexpr int kReasonTableOperation = 3;  // an operation on the table's files
inline constexpr int kReasonFieldDefs = 4;       // reading the field definitions
inline constexpr int kReasonIndexDefs = 5;       // reading the index definitions
inline constexpr int kReasonProvider = 6;        // a provider call
inline constexpr int kReasonCount = 16;

class TORVANEDBDataSet : public TORVANEDataSet {
 public:
  explicit TORVANEDBDataSet(TComponent* Owner = nullptr);
  ~TORVANEDBDataSet() override;

  const std::string& DatabaseName() const { return DatabaseName_; }
  void SetDatabaseName(std::string_view Value);
  const std::string& SessionName() const { return SessionName_; }
  void SetSessionName(std::string_view Value);

  // The database while any reason holds it, else nullptr.
  TORVANEDatabase* Database() const { return Database_; }
  std::uint16_t DatabaseReasons() const { return Reasons_; }
  virtual bool SetDatabaseFlag(int Reason, bool On);
  virtual void DetachFromDatabase();

  // The update object that gives provider changes their statements
  // (update_object.h); binding one unbinds it from any other dataset.
  // Destroying the dataset unbinds it.
  TORVANEDataSetUpdateObject* UpdateObject() const { return UpdateObject_; }
  void AssignUpdateObject(TORVANEDataSetUpdateObject* Value);

 protected:
  TORVANEDatabase* AcquireDatabase();
  void BindDatabaseComponent();
  void OpenCursor(bool InfoQuery) override;
  void CloseCursor() override;
  // A name changes: a query drops its prepared statement.
  virtual void Unprepare() {}
  // A property that decides the data changed (a name, a query's text): the
  // field definitions are read again when next needed; a table also marks
  // its engine definitions as not read.
  virtual void PropertyChanged() { TDataSet::FieldDefs().SetUpdated(false); }

 private:
  // Forgets the database; with Release the session releases it.
  void LetGoOfDatabase(bool Release);
  // Sets or clears Reason as SetDatabaseFlag would, without its call, when
  // another reason holds the database on either side of the change: true
  // when it did.
  bool FlipBesideOtherReasons(int Reason, bool On) {
    const auto bit = static_cast<std::uint16_t>(1u << Reason);
    if ((Reasons_ & static_cast<std::uint16_t>(~bit)) == 0) return false;
    Reasons_ = On ? static_cast<std::uint16_t>(Reasons_ | bit) : static_cast<std::uint16_t>(Reasons_ & ~bit);
    return true;
  }

  std::uint16_t Reasons_ = 0;
  TORVANEDatabase* Database_ = nullptr;
  std::string DatabaseName_;
  std::string SessionName_;
  TORVANEDataSetUpdateObject* UpdateObject_ = nullptr;
};

// Holds a dataset's database for one reason while the hold lives; a reason
// already set stays set.  A failure to let go on the way out is dropped: the
// database then stays connected until its session closes it.
class TDatabaseHold {
 public:
  TDatabaseHold(TORVANEDBDataSet& DataSet, int Reason)
      : DataSet_(DataSet), Reason_(Reason), Took_(!DataSet.SetDatabaseFlag(Reason, true)) {}
  ~TDatabaseHold();
  TDatabaseHold(const TDatabaseHold&) = delete;
  TDatabaseHold& operator=(const TDatabaseHold&) = delete;

 private:
  TORVANEDBDataSet& DataSet_;
  int Reason_;
  bool Took_;
};

}  // namespace orvane
