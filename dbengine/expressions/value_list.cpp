/*
 * Packs constants one after another into a single node's buffer, reads them back by index and
 * tests whether a value is among them. The builder collects entries, value bytes and texts in
 * three growing arrays; storing joins them behind an 8-byte header, and the view finds its way by
 * the two counts there and the offsets in the entries. A membership test works on item indexes
 * grouped by kind and sorted, which it builds on first use, keeps with the list node and rebuilds
 * when the locale differs. Views and the values they return point into the node's buffer, so they
 * last only while it stays unchanged.
 */
#include "dbengine/expressions/value_list.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>

#include "dbengine/core/field_types.h"
#include "dbengine/core/unaligned_load.h"
#include "dbengine/expressions/type_families.h"

namespace orvane {

namespace {

// The list node's buffer: the item count and the bytes of the values, the
// entries, the values, then the texts.
constexpr std::size_t kHeaderSize = 2 * sizeof(std::uint32_t);

// Copies instead of casting because values lie back to back without alignment. At most Capacity
// bytes are read; whatever the value does not supply stays zero.
template <class T>
T Load(const TValueView& Value) {
  T value{};
  std::memcpy(&value, Value.Bytes, std::min<std::size_t>(sizeof value, Value.Capacity));
  return value;
}

}  // namespace

// ---- building ---------------------------------------------------------------------------------

void TValueListBuilder::Add(const TExpToken& Constant) {
  TEntry entry;
  entry.DataType = Constant.DataType;
  entry.SubType = Constant.SubType;
  entry.Scale = Constant.Scale;
  entry.IsNull = Constant.IsNull ? 1 : 0;
  entry.Size = Constant.Size;
  // The bytes a reader of the value may read: its Size, and at least the
  // width of its type.
  entry.Stored = std::min(std::max(Constant.Size, FixedValueSize(Constant.DataType)), Constant.ValueCapacity());
  // Offsets are the array lengths before the append, so they count from the start of the values or
  // texts, not of the node. Stored sizes of 4, 2 and 8 give offsets 0, 4 and 6.
  entry.ValueOffset = static_cast<std::uint32_t>(Values_.size());
  Values_.insert(Values_.end(), Constant.Value(), Constant.Value() + entry.Stored);
  entry.TextOffset = static_cast<std::uint32_t>(Texts_.size());
  entry.TextSize = static_cast<std::uint32_t>(Constant.Text.size());
  Texts_ += Constant.Text;
  entry.Line = Constant.Line;
  entry.Column = Constant.Column;
  Entries_.push_back(entry);
}

// Counts on 8 value bytes per item. This is only an estimate: longer values make the array grow
// later, and texts get no room here.
void TValueListBuilder::Reserve(std::size_t Items) {
  Entries_.reserve(Entries_.size() + Items);
  Values_.reserve(Values_.size() + Items * sizeof(std::uint64_t));
}

void TValueListBuilder::StoreInto(TExpToken& Node) const {
  // An entry takes 32 bytes, so two items of 4 value bytes each with the texts "1" and "20" need 8
  // + 64 + 8 + 3 = 83 bytes.
  const std::size_t size = kHeaderSize + Entries_.size() * sizeof(TEntry) + Values_.size() + Texts_.size();
  Node.Kind = ekValueList;
  Node.Operator = 0;
  Node.DataType = 0;
  Node.SubType = 0;
  Node.IsNull = false;
  Node.Size = 0;
  Node.SetDataSize(static_cast<std::uint32_t>(size));
  std::uint8_t* at = Node.Value();
  const auto count = static_cast<std::uint32_t>(Entries_.size());
  // The total of value bytes goes into the header because Text needs it to find where the texts
  // begin. The texts need no total, as each entry has its own TextSize.
  const auto values = static_cast<std::uint32_t>(Values_.size());
  std::memcpy(at, &count, sizeof count);
  std::memcpy(at + sizeof count, &values, sizeof values);
  at += kHeaderSize;
  // An empty vector may give a null data pointer, which memcpy must not get even for zero bytes.
  if (!Entries_.empty()) std::memcpy(at, Entries_.data(), Entries_.size() * sizeof(TEntry));
  at += Entries_.size() * sizeof(TEntry);
  if (!Values_.empty()) std::memcpy(at, Values_.data(), Values_.size());
  at += Values_.size();
  if (!Texts_.empty()) std::memcpy(at, Texts_.data(), Texts_.size());
}

// ---- reading ----------------------------------------------------------------------------------

TValueListView::TValueListView(const TExpToken& List) {
  // A node of another kind, or one too small for the header, reads as an empty list. The accessors
  // do not check Index, so callers must stay below Count().
  if (List.Kind != ekValueList || List.Size < kHeaderSize) return;
  Bytes_ = List.Value();
  Count_ = LoadUnaligned<std::uint32_t>(Bytes_);
}

TValueListView::TEntry TValueListView::Entry(std::uint32_t Index) const {
  // Item 2, for example, has its entry at 8 + 2 * 32 = 72. It is copied out, so the buffer needs
  // no particular alignment.
  return LoadUnaligned<TEntry>(Bytes_ + kHeaderSize + std::size_t{Index} * sizeof(TEntry));
}

TValueView TValueListView::Value(std::uint32_t Index) const {
  const TEntry entry = Entry(Index);
  const std::uint8_t* values = Bytes_ + kHeaderSize + std::size_t{Count_} * sizeof(TEntry);
  // Capacity becomes the stored byte count while Size stays as the constant had it. The two can
  // differ, so reads must be bounded by Capacity.
  return {entry.DataType, entry.SubType,   entry.Scale, entry.IsNull != 0, entry.Size, values + entry.ValueOffset,
          entry.Stored};
}

std::string_view TValueListView::Text(std::uint32_t Index) const {
  const TEntry entry = Entry(Index);
  const std::uint8_t* values = Bytes_ + kHeaderSize + std::size_t{Count_} * sizeof(TEntry);
  const auto valueBytes = LoadUnaligned<std::uint32_t>(Bytes_ + sizeof(std::uint32_t));
  const auto* texts = reinterpret_cast<const char*>(values + valueBytes);
  return {texts + entry.TextOffset, entry.TextSize};
}

// Constant must not be the list node itself: its buffer is resized while the item's bytes are
// still to be read from the list.
void TValueListView::Load(std::uint32_t Index, TExpToken& Constant) const {
  const TEntry entry = Entry(Index);
  const TValueView value = Value(Index);
  Constant.Kind = ekConstant;
  Constant.Operator = 0;
  Constant.DataType = entry.DataType;
  Constant.SubType = entry.SubType;
  Constant.Scale = entry.Scale;
  Constant.IsNull = entry.IsNull != 0;
  // Entries do not record this flag, so a reused node must not carry over the one from its
  // previous value.
  Constant.Clamped = false;
  // The extra byte takes the zero written after the value, so a text that fills its stored bytes
  // still ends in a terminator.
  Constant.SetBufferSize(entry.Stored + 1);
  Constant.Size = entry.Size;
  std::uint8_t* bytes = Constant.Value();
  std::memcpy(bytes, value.Bytes, entry.Stored);
  bytes[entry.Stored] = 0;
  Constant.Text = Text(Index);
  Constant.Line = entry.Line;
  Constant.Column = entry.Column;
}

// Values are compared by their bytes, not by "=": 0.0 and -0.0 differ, as do texts that only a
// collation treats as equal. Capacity is checked before memcmp so that both sides have the bytes
// it reads.
bool SameValueLists(const TExpToken& A, const TExpToken& B) {
  const TValueListView a(A);
  const TValueListView b(B);
  if (a.Count() != b.Count()) return false;
  for (std::uint32_t i = 0; i < a.Count(); ++i) {
    const TValueView x = a.Value(i);
    const TValueView y = b.Value(i);
    if (x.DataType != y.DataType || x.SubType != y.SubType || x.Scale != y.Scale || x.IsNull != y.IsNull ||
        x.Size != y.Size || x.Capacity != y.Capacity || std::memcmp(x.Bytes, y.Bytes, x.Capacity) != 0) {
      return false;
    }
  }
  return true;
}

// ---- look-up ----------------------------------------------------------------------------------

namespace {

// A NaN is neither below nor above another number, which would break the ordering that the sort
// and the binary search rely on, so such items are kept out of the groups.
bool IsNoNumber(const TValueView& Value) {
  return (Value.DataType == dtFloat || Value.DataType == dtTimeStamp) && std::isnan(Load<double>(Value));
}

// The items of a list in the order a binary search needs, per locale: a
// group per kind of value (texts of every kind are one), sorted when its
// values order, and the items that only compare one by one.
struct TSortedItems final : TDerivedValue {
  // A slice of Order. Only a group marked Sorted may be searched by halving.
  struct TGroup {
    std::uint32_t First = 0;  // in Order
    std::uint32_t Count = 0;
    bool Sorted = false;
  };
  std::uint32_t Locale = 0;
  bool HasNull = false;
  // Holds item indexes rather than values, with the groups' slices following one another.
  std::vector<std::uint32_t> Order;
  std::vector<TGroup> Groups;
  std::vector<std::uint32_t> Others;
};

// A number's value as the comparisons of its own type order it, so that a
// group of numbers sorts by plain keys.
template <class T>
T NumberOf(const TValueView& Value) {
  switch (Value.DataType) {
    case dtSmallInt: return static_cast<T>(Load<std::int16_t>(Value));
    // Read unsigned, so that 65535 sorts last and not as -1.
    case dtWord: return static_cast<T>(Load<std::uint16_t>(Value));
    case dtInteger:
    case dtDate:
    case dtTime: return static_cast<T>(Load<std::int32_t>(Value));
    case dtLargeInt: return static_cast<T>(Load<std::int64_t>(Value));
    default: return static_cast<T>(Load<double>(Value));
  }
}

// Takes each key out of the packed buffer once instead of at every comparison. Items with equal
// keys keep their list order.
template <class TKey>
void SortByKeys(const TValueListView& List, std::vector<std::uint32_t>& Items) {
  std::vector<std::pair<TKey, std::uint32_t>> keyed;
  keyed.reserve(Items.size());
  for (const std::uint32_t item : Items) keyed.emplace_back(NumberOf<TKey>(List.Value(item)), item);
  std::stable_sort(keyed.begin(), keyed.end(),
                   [](const auto& A, const auto& B) { return A.first < B.first; });
  for (std::size_t i = 0; i < keyed.size(); ++i) Items[i] = keyed[i].second;
}

// Sorts a group of items of one Kind (a type, or 0x100 for texts) in the
// order CompareValues gives them: numbers, dates and times of one type by
// their plain values, the others by CompareValues itself.
void SortGroup(const TValueListView& List, int Kind, std::vector<std::uint32_t>& Items, std::uint32_t Locale) {
  if (Kind == dtFloat || Kind == dtTimeStamp) {
    SortByKeys<double>(List, Items);
  } else if (IsIntegerFamily(static_cast<TDataType>(Kind)) || Kind == dtDate || Kind == dtTime) {
    // 64-bit integer keys keep large values apart: 9007199254740992 and 9007199254740993 would
    // become the same double.
    SortByKeys<std::int64_t>(List, Items);
  } else {
    std::stable_sort(Items.begin(), Items.end(), [&](std::uint32_t A, std::uint32_t B) {
      const std::optional<TValueComparison> order = CompareValues(List.Value(A), List.Value(B), Locale);
      return order.has_value() && order->Result < 0;
    });
  }
}

// For the items 3, 'a', 1, NULL, with both numbers of one type, Order becomes 2, 0, 1: the
// numbers' group has First 0 and Count 2, the texts' group First 2 and Count 1, and the NULL only
// sets HasNull. The key 0x100 lies above any 8-bit type code, so texts cannot share a group with
// another type.
std::shared_ptr<const TSortedItems> SortItems(const TValueListView& List, std::uint32_t Locale) {
  auto sorted = std::make_shared<TSortedItems>();
  sorted->Locale = Locale;
  std::map<int, std::vector<std::uint32_t>> groups;
  for (std::uint32_t i = 0; i < List.Count(); ++i) {
    const TValueView value = List.Value(i);
    if (value.IsNull) {
      sorted->HasNull = true;
    } else if (IsNoNumber(value)) {
      sorted->Others.push_back(i);
    } else if (value.DataType != 0) {
      // An untyped value equals nothing; it is left out.
      groups[IsTextValue(value.DataType, value.SubType) ? 0x100 : value.DataType].push_back(i);
    }
  }
  sorted->Order.reserve(List.Count());
  for (auto& [kind, items] : groups) {
    TSortedItems::TGroup group;
    group.First = static_cast<std::uint32_t>(sorted->Order.size());
    group.Count = static_cast<std::uint32_t>(items.size());
    const TValueView first = List.Value(items.front());
    // Comparing the first item with itself tells whether this kind has an order at all. Groups are
    // created by adding an item, so there is always a first one.
    const std::optional<TValueComparison> self = CompareValues(first, first, Locale);
    group.Sorted = self.has_value() && self->Orderable;
    if (group.Sorted) SortGroup(List, kind, items, Locale);
    sorted->Order.insert(sorted->Order.end(), items.begin(), items.end());
    sorted->Groups.push_back(group);
  }
  return sorted;
}

bool GroupHolds(const TValueListView& List, const TSortedItems& Sorted, const TSortedItems::TGroup& Group,
                const TValueView& Tested, std::uint32_t Locale) {
  const std::uint32_t* first = Sorted.Order.data() + Group.First;
  const std::uint32_t* last = first + Group.Count;
  // The pair's kind follows from the types: one probe tells it.
  const std::optional<TValueComparison> probe = CompareValues(Tested, List.Value(*first), Locale);
  // The types do not compare, so no item of this group can match.
  if (!probe.has_value()) return false;
  if (!Group.Sorted || !probe->Orderable) {
    return std::any_of(first, last, [&](std::uint32_t Item) {
      const std::optional<TValueComparison> order = CompareValues(Tested, List.Value(Item), Locale);
      return order.has_value() && order->Result == 0;
    });
  }
  // Finds the first item not below Tested. In 1, 3, 5, 9 both 4 and 5 stop at 5, and the
  // comparison after it accepts only 5. This needs Tested to compare with the items in the same
  // order they were sorted in.
  const std::uint32_t* at = std::partition_point(first, last, [&](std::uint32_t Item) {
    const std::optional<TValueComparison> order = CompareValues(Tested, List.Value(Item), Locale);
    return order.has_value() && order->Result > 0;
  });
  if (at == last) return false;
  const std::optional<TValueComparison> order = CompareValues(Tested, List.Value(*at), Locale);
  return order.has_value() && order->Result == 0;
}

}  // namespace

bool ValueListHolds(const TExpToken& List, const TValueView& Tested, std::uint32_t Locale) {
  const TValueListView items(List);
  const auto* sorted = dynamic_cast<const TSortedItems*>(List.Derived());
  // Text order depends on the locale, so an order made for another one cannot be used. Alternating
  // locales on one node sorts again at each change.
  if (sorted == nullptr || sorted->Locale != Locale) {
    std::shared_ptr<const TSortedItems> made = SortItems(items, Locale);
    sorted = made.get();
    // The raw pointer outlives the move because the node now holds the object; the node's derived
    // value must not be replaced before the look-up ends.
    List.KeepDerived(std::move(made));
  }
  // A NULL matches only a NULL item. This comes before the type check, so an untyped NULL is
  // answered here too.
  if (Tested.IsNull) return sorted->HasNull;
  if (Tested.DataType == 0) return false;
  for (const TSortedItems::TGroup& group : sorted->Groups) {
    if (GroupHolds(items, *sorted, group, Tested, Locale)) return true;
  }
  return std::any_of(sorted->Others.begin(), sorted->Others.end(),
                     [&](std::uint32_t Item) { return ValuesEqual(Tested, items.Value(Item), Locale); });
}

}  // namespace orvane
