// Persons and groups: a fully linked person deleted with every row that
// refers to it; a failure while deleting one of five checked persons; the
// edit and insert transactions; duplicate names; group membership; the
// person's mail found by whole addresses.
#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <string>

#include "datalayer/engine_text.h"
#include "datalayer/tests/doc_dm_fixture.h"

namespace vl {
namespace {

using orvane::TDataSet;
using orvane::TVariant;

// Person 1 is the seeded one with rows in many tables; tests that need persons with a known number
// of rows make them with NewPerson.
class PersonStorageTest : public testing::DocDMTest {
 protected:
  void SetUp() override {
    DocDMTest::SetUp();
    Seed();
    ASSERT_TRUE(Module->Doc->Open());
    ASSERT_TRUE(Module->AddressSection->Open());
  }

  static std::int64_t Count(const std::string& Table, const std::string& Where) {
    return Scalar("SELECT COUNT(*) FROM " + Table + " WHERE " + Where);
  }
  // Every row that refers to the person.
  static std::int64_t RowsOf(int Person) {
    // Seven tables are summed, and a connection counts for the person at either end of it. A new
    // table that refers to persons has to be added here, or rows left behind in it go unnoticed.
    const std::string p = std::to_string(Person);
    return Count("contacts", "address_id=" + p) + Count("anniversaries", "address_id=" + p) +
           Count("connections", "address1_id=" + p + " OR address2_id=" + p) +
           Count("group_addresses", "address_id=" + p) + Count("invitations", "address_id=" + p) +
           Count("workgroups", "address_id=" + p) + Count("additions", "address_id=" + p);
  }
  // Gives the person exactly two dependent rows, a contact and an addition; the failure test
  // counts on that number. The name goes into the SQL as it is, so it must not contain a quote.
  static int NewPerson(const std::string& Name) {
    Exec("INSERT INTO address_book (first_name, search_name, display_name) VALUES ('" + Name + "', '" + Name + "', '" +
         Name + "')");
    const int id = static_cast<int>(Scalar("SELECT MAX(address_id) FROM address_book"));
    Exec("INSERT INTO contacts (address_id, kind, contact_type_id, number) VALUES (" + std::to_string(id) +
         ", 'P', 1, '" + std::to_string(500000000 + id) + "')");
    Exec("INSERT INTO additions (address_id, addition_name) VALUES (" + std::to_string(id) + ", 'x')");
    return id;
  }
  // OpenAddressMail works for the person SelAddress stands on, so the cursor is placed first.
  std::set<std::string> PersonMail(int Person) {
    EXPECT_TRUE(Module->SelAddress->Locate("address_id", TVariant(Person), 0));
    Module->OpenAddressMail();
    std::set<std::string> subjects;
    for (Module->AddressMail->First(); !Module->AddressMail->Eof(); Module->AddressMail->Next()) {
      subjects.insert(Module->AddressMail->FieldByName("subject").AsString());
    }
    return subjects;
  }
};

TEST_F(PersonStorageTest, AFullyLinkedPersonGoesWithEveryRowReferringToIt) {
  // This connection has person 1 as its second address; deleting by address1_id alone would leave
  // it behind.
  const int third = NewPerson("Ewa");
  Exec("INSERT INTO connections (address1_id, address2_id, connect_type_id) VALUES (" + std::to_string(third) +
       ", 1, 1)");
  Exec("INSERT INTO workgroups (task_id, address_id) VALUES (1, 1)");
  // At least nine rows beforehand, so that the zero below means something.
  ASSERT_GT(RowsOf(1), 8);
  const std::int64_t secondRows = RowsOf(2) - 1;  // less the connection to person 1
  const std::int64_t thirdRows = RowsOf(third) - 1;
  // The list checks the person it stands on, so the keys are emptied before the test adds its own.
  Module->CheckedKeys(ckPersons).Clear();
  Module->CheckedKeys(ckPersons).Add(1);
  EXPECT_EQ(Module->DeleteSelectedAddresses(), 1);
  EXPECT_EQ(Count("address_book", "address_id=1"), 0);
  EXPECT_EQ(RowsOf(1), 0);
  // The others lose only their connection to person 1: deletion must not spread to their own rows.
  EXPECT_EQ(RowsOf(2), secondRows);
  EXPECT_EQ(RowsOf(third), thirdRows);
  EXPECT_EQ(Count("address_book", "1=1"), 2);
  // One splash for the whole operation.
  EXPECT_EQ(Host.Entries("splash Usuwanie adresów...").size(), 1U);
  // The person the list then stands on is the only one checked.
  EXPECT_EQ(Module->CheckedKeys(ckPersons).Count(), 1);
}

TEST_F(PersonStorageTest, AFailureLeavesThatPersonWholeAndDeletesTheOthers) {
  int ids[5];
  for (int i = 0; i < 5; ++i) ids[i] = NewPerson("P" + std::to_string(i));
  // Persons are deleted from the last checked to the first: the third is ids[2].
  const int failing = ids[2];
  // Makes the deletion fail at the additions of one person, when other rows of that person may
  // already be gone. The id is captured by value, so the handler does not depend on this
  // function's variables.
  Module->Additions->BeforeDelete = [failing](TDataSet& Rows) {
    if (Rows.FieldByName("address_id").AsInteger() == failing) throw std::runtime_error("locked");
  };
  Module->CheckedKeys(ckPersons).Clear();
  for (const int id : ids) Module->CheckedKeys(ckPersons).Add(id);
  // Five checked, one failed: the loop goes on after the exception and counts only persons really
  // deleted.
  EXPECT_EQ(Module->DeleteSelectedAddresses(), 4);
  for (const int id : ids) {
    EXPECT_EQ(Count("address_book", "address_id=" + std::to_string(id)), id == failing ? 1 : 0) << id;
    // Both rows of the failing person are there again, so its deletion is rolled back as a whole
    // while the other four stay deleted.
    EXPECT_EQ(RowsOf(id), id == failing ? 2 : 0) << id;
  }
  // The contact is the original one, by its number, not just some row that keeps the count right.
  EXPECT_EQ(Count("contacts", "address_id=" + std::to_string(failing) + " AND number='" +
                                  std::to_string(500000000 + failing) + "'"),
            1);
  // The person who could not be deleted stays checked, and below, no transaction is left open.
  EXPECT_TRUE(Module->CheckedKeys(ckPersons).Contains(failing));
  EXPECT_FALSE(Module->DocDB->InTransaction());
}

// Begin opens the transaction and exactly one of Post or Cancel ends it; each path is checked for
// what is stored and, after posting and after a cancelled insert, for the transaction being
// closed.
TEST_F(PersonStorageTest, EditsAndInsertsRunInATransaction) {
  ASSERT_TRUE(Module->SelAddress->Locate("address_id", TVariant(2), 0));
  ASSERT_TRUE(Module->BeginAddressEdit());
  EXPECT_TRUE(Module->DocDB->InTransaction());
  Module->AddressBook->FieldByName("nickname").SetAsString("Piotruś");
  ASSERT_TRUE(Module->PostAddressEdit());
  EXPECT_FALSE(Module->DocDB->InTransaction());
  EXPECT_EQ(Count("address_book", "nickname='Piotruś' AND address_id=2"), 1);
  EXPECT_TRUE(Module->CheckedKeys(ckPersons).Contains(2));

  ASSERT_TRUE(Module->BeginAddressEdit());
  Module->AddressBook->FieldByName("nickname").SetAsString("Inny");
  // Drops "Inny" but not "Piotruś", which an earlier transaction has already committed.
  Module->CancelAddressEdit();
  EXPECT_EQ(Count("address_book", "nickname='Piotruś' AND address_id=2"), 1);

  const std::int64_t before = Count("address_book", "1=1");
  ASSERT_TRUE(Module->BeginAddressInsert());
  // The contacts query is bound to the new person's id before the person is posted, so contacts
  // entered meanwhile belong to the right person.
  EXPECT_EQ(Module->PrivContacts->ParamByName("ADDRESS_ID").AsInteger(),
            Module->AddressBook->FieldByName("address_id").AsInteger());
  Module->CancelAddressEdit();
  // A cancelled insert leaves no row behind.
  EXPECT_EQ(Count("address_book", "1=1"), before);
  EXPECT_FALSE(Module->DocDB->InTransaction());
}

// The search name decides when there is one; the display name is compared only when the search
// name is empty.
TEST_F(PersonStorageTest, DuplicateNames) {
  EXPECT_FALSE(Module->IsDuplicateAddress(1, QStringLiteral("Kowalska, Anna"), QStringLiteral("Anna Kowalska")));
  EXPECT_TRUE(Module->IsDuplicateAddress(1, QString(), QString()));
  // Another person with the same display name but a different search name, which tells the two
  // comparisons apart.
  Exec("INSERT INTO address_book (search_name, display_name) VALUES ('Kowalska, A.', 'Anna Kowalska')");
  EXPECT_TRUE(Module->IsDuplicateAddress(1, QString(), QStringLiteral("Anna Kowalska")));
  // The same display name as the line above, but now with a search name that no other person has:
  // no duplicate.
  EXPECT_FALSE(Module->IsDuplicateAddress(1, QStringLiteral("Kowalska, Anna"), QStringLiteral("Anna Kowalska")));
  // The quote in the name must not break the query.
  EXPECT_FALSE(Module->IsDuplicateAddress(1, QStringLiteral("O'Brien"), QString()));
}

TEST_F(PersonStorageTest, GroupMembership) {
  EXPECT_FALSE(Module->IsAddressInGroup(2, 2));
  Module->AddAddressToGroup(2, 2);
  EXPECT_TRUE(Module->IsAddressInGroup(2, 2));
  Module->RemoveAddressFromGroup(2, 2);
  EXPECT_FALSE(Module->IsAddressInGroup(2, 2));
  EXPECT_TRUE(Module->IsAddressInGroup(1, 1));
  Module->AddAddressToGroup(2, 1);
  // Opened only now, so the membership calls above must work without the section.
  ASSERT_TRUE(Module->GroupsSection->Open());
  Module->CheckedKeys(ckGroups).Clear();
  Module->CheckedKeys(ckGroups).Add(1);
  Module->CheckedKeys(ckGroups).Add(2);
  EXPECT_EQ(Module->DeleteSelectedGroups(), 2);
  EXPECT_EQ(Count("groups", "1=1"), 0);
  // The memberships go with their groups, both the seeded one and the one just added.
  EXPECT_EQ(Count("group_addresses", "1=1"), 0);
  EXPECT_EQ(Module->CheckedKeys(ckGroups).Count(), 0);
}

TEST_F(PersonStorageTest, APersonsMailMatchesWholeAddresses) {
  Exec("DELETE FROM mail_messages");
  for (const char* row : {"'od', 'Anna <ANNA@x.pl>', ''", "'do', 'x@y.pl', 'Ktoś <b@c.pl>, anna@x.pl'",
                          "'dłuższy', 'hanna@x.pl', 'anna@x.pl.com'", "'inny', 'x@y.pl', 'b@c.pl'"}) {
    Exec(std::string("INSERT INTO mail_messages (subject, \"from\", recipients) VALUES (") + row + ")");
  }
  EXPECT_EQ(PersonMail(1), (std::set<std::string>{"od", "do"}));
  EXPECT_TRUE(PersonMail(2).empty());
}

TEST_F(PersonStorageTest, ConnectionsGoByKey) {
  // The argument is connect_id, the key of the connection itself, not the id of either person. The
  // seed has a single connection, so none may be left.
  const std::int64_t connection = Scalar("SELECT connect_id FROM connections");
  Module->DeleteConnection(static_cast<std::int32_t>(connection));
  EXPECT_EQ(Count("connections", "1=1"), 0);
}

}  // namespace
}  // namespace vl
