// The address-list helper over GMime.
#include "mail/engine/address_list.h"

#include <gtest/gtest.h>

#include "foundation/tests/qt_printers.h"

namespace vl {
namespace {

// Writes each entry as "name|address", so an address without a name starts with the bar and an
// empty list gives an empty text.
QString Show(const QList<TMailAddress>& list) {
  QStringList items;
  for (const TMailAddress& a : list) items.append(a.Name + u'|' + a.Address);
  return items.join(u"; ");
}

// The semicolon plays two parts in these cases, closing a group and separating addresses, while
// inside quotes it is plain text. Items that yield no address are left out, and the good ones
// around them survive.
TEST(AddressList, ParsesNamesQuotesEncodedWordsAndGroups) {
  const struct {
    const char* text;
    const char* parsed;
  } cases[] = {
      {"Jan Kowalski <jan@x.pl>", "Jan Kowalski|jan@x.pl"},
      {"\"Kowalski, Jan\" <jan@x.pl>, anna@y.pl", "Kowalski, Jan|jan@x.pl; |anna@y.pl"},
      {"=?utf-8?q?=C5=81ukasz_=C5=BBak?= <l@z.pl>", "Łukasz Żak|l@z.pl"},
      {"=?iso-8859-2?q?=A3=F3d=BC?= <l@z.pl>", "Łódź|l@z.pl"},
      {"Zespół: a@x.pl, \"B\" <b@y.pl>;, c@z.pl", "|a@x.pl; B|b@y.pl; |c@z.pl"},
      {"a@x.pl; Jan <b@y.pl>;c@z.pl", "|a@x.pl; Jan|b@y.pl; |c@z.pl"},
      {"\"a;b\" <q@x.pl>", "a;b|q@x.pl"},
      {"jan@x.pl (Jan K)", "Jan K|jan@x.pl"},
      {"Łukasz <l@x.pl>", "Łukasz|l@x.pl"},
      {"", ""},
      {"   ", ""},
      {"Jan Kowalski", ""},
      {"\"<b>\" <a\"b@c.d>", ""},
      {"Jan <j@x.pl>, x@\"><script>.pl, k@y.pl", "Jan|j@x.pl; |k@y.pl"},
      {"undisclosed-recipients:;, a@b.c", "|a@b.c"},
      {"\"a, (b\" <q@x.pl> (c, \\) d), r@y.pl", "a, (b|q@x.pl; |r@y.pl"},
  };
  for (const auto& c : cases) {
    // The literals hold UTF-8 bytes, hence the conversion; the streamed text names the failing
    // case.
    EXPECT_EQ(Show(ParseAddressList(QString::fromUtf8(c.text))), QString::fromUtf8(c.parsed)) << c.text;
  }
}

// With the second argument true, an unreadable item keeps its raw text as the name and has no
// address. In the first input the open quote swallows the separator, so the rest is one item;
// without the quote it is two.
TEST(AddressList, UnparsedItemsKeptWhenAsked) {
  EXPECT_EQ(Show(ParseAddressList(QStringLiteral("Jan <j@x.pl>, x@\"><script>.pl; Team:;"), true)),
            u"Jan|j@x.pl; x@\"><script>.pl; Team:;|");
  EXPECT_EQ(Show(ParseAddressList(QStringLiteral("Jan <j@x.pl>, x@><script>.pl, Team:;"), true)),
            u"Jan|j@x.pl; x@><script>.pl|; Team:;|");
  EXPECT_EQ(Show(ParseAddressList(QStringLiteral("Jan Kowalski"), true)), u"Jan Kowalski|");
}

TEST(AddressList, FirstAddress) {
  TMailAddress address;
  // The empty group is passed over, so Jan is the first address.
  ASSERT_TRUE(ParseFirstAddress(QStringLiteral("Group: ; Jan <j@x.pl>, k@y.pl"), address));
  EXPECT_EQ(address.Name, u"Jan");
  EXPECT_EQ(address.Address, u"j@x.pl");
  EXPECT_FALSE(ParseFirstAddress(QStringLiteral("no body"), address));
}

}  // namespace
}  // namespace vl
