// Query parameters without a database: the scan of SQL text into statement
// text and names, shared values of same-name parameters, the engine buffers
// one run hands to a statement, and the older binary form of a stored list.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "dbengine/core/database_error.h"
#include "dbengine/core/field_types.h"
#include "dbengine/expressions/exp_token.h"
#include "dbengine/sql/query_params.h"

namespace orvane {
namespace {

// One row of the scan table: an input text, the text ParseSQL must return for it, the names the
// list must then hold, and the scan state left behind. The three state fields describe one point,
// the character after the last one consumed. For "A;B" that is the B, at position 3, since the
// scan consumes the ";" but not what follows.
struct TScanCase {
  std::string Text;
  std::string Statement;
  // In order of occurrence, repeats included: ":x" written twice gives two entries.
  std::vector<std::string> Names;
  std::uint32_t Position;  // where the scan stops (1-based)
  // A CR LF pair counts as one line break, and so does a lone LF, even inside a comment.
  std::uint32_t Line;
  // 1-based and counted in bytes from the start of the line. In "SELECT a -- :c\r\nFROM t" the six
  // characters of "FROM t" leave it at 7.
  std::uint32_t Column;
};

// A colon starts a parameter only outside quotes, brackets and comments. A name may be bare,
// quoted with doubled quotes inside, or bracketed. A colon without a name still becomes "?" but
// adds no list member, so the statement can hold more "?" than the list has parameters.
TEST(QueryParams, ParseSQLScansOneStatement) {
  // The literals with bytes above 0x7F are split before "d" because a hex escape takes in every
  // hex digit that follows, and "d" is one. That row shows such bytes accepted in a name, and its
  // position 12 counts them one by one.
  const std::vector<TScanCase> cases = {
      {"SELECT * FROM t WHERE a=:x AND b=:x", "SELECT * FROM t WHERE a=? AND b=?", {"x", "x"}, 36, 1, 36},
      {"SELECT ':no' FROM t", "SELECT ':no' FROM t", {}, 20, 1, 20},
      {"SELECT \"a:b\" FROM [my:table]", "SELECT \"a:b\" FROM [my:table]", {}, 29, 1, 29},
      {"SELECT 'it''s :x' FROM t WHERE a=:y", "SELECT 'it''s :x' FROM t WHERE a=?", {"y"}, 36, 1, 36},
      {"SELECT a -- :c\r\nFROM t", "SELECT a -- :c\r\nFROM t", {}, 23, 2, 7},
      {"SELECT /* :c\n */ a FROM t", "SELECT /* :c\n */ a FROM t", {}, 26, 2, 13},
      {"WHERE a = : AND b = :b", "WHERE a = ? AND b = ?", {"b"}, 23, 1, 23},
      {"WHERE a=:\"my \"\"x\"\"\" AND b=:[my param]", "WHERE a=? AND b=?", {"my \"x\"", "my param"}, 38, 1, 38},
      {"WHERE a=:x_1$@!b+1", "WHERE a=?+1", {"x_1$@!b"}, 19, 1, 19},
      {"DELETE FROM a;\r\n-- next\r\nDELETE FROM b", "DELETE FROM a\r\n-- next\r\n", {}, 26, 3, 1},
      {"SELECT 1; /* end */", "SELECT 1 /* end */", {}, 20, 1, 20},
      {"A;B", "A", {}, 3, 1, 3},
      {"SELECT 'a;b'; x", "SELECT 'a;b' ", {}, 15, 1, 15},
      {"SELECT 'open", "SELECT 'open", {}, 13, 1, 13},
      {"\r\n\r\n  SELECT :a\r\n", "\r\n\r\n  SELECT ?\r\n", {"a"}, 18, 4, 1},
      {"x \xB3\xF3" "d\xBC:\xB3\xF3" "d\xBC", "x \xB3\xF3" "d\xBC?", {"\xB3\xF3" "d\xBC"}, 12, 1, 12},
  };
  for (const TScanCase& c : cases) {
    // The checks of the loop share their source lines, so a failure names its row through this
    // trace.
    SCOPED_TRACE(c.Text);
    TORVANEParams params;
    // A new state for each row, so the expected positions count from the start of that row's text.
    TSQLScanState state;
    EXPECT_EQ(params.ParseSQL(c.Text, state, true), c.Statement);
    std::vector<std::string> names;
    // Read by index, since a lookup by name could not show a name that occurs twice.
    for (std::size_t i = 0; i < params.Count(); ++i) names.push_back(params.Items(i).Name());
    EXPECT_EQ(names, c.Names);
    EXPECT_EQ(state.Position, c.Position);
    EXPECT_EQ(state.Line, c.Line);
    EXPECT_EQ(state.Column, c.Column);
  }
}

// A creating scan rebuilds the list from the new text and carries values over by name, ignoring
// case. Here "a" goes, "b" keeps 5 although the text now says ":B", and "c" arrives as NULL.
TEST(QueryParams, RescanKeepsValuesByNameAndScanWithoutCreateKeepsTheList) {
  TORVANEParams params;
  TSQLScanState state;
  params.ParseSQL("SELECT :a, :b", state, true);
  params.ParamByName("b").SetAsInteger(5);
  // The state still holds the stop point of the first text, so it is reset before another text is
  // scanned.
  state = {};
  params.ParseSQL("SELECT :B, :c", state, true);
  // Two and not three: "a" does not occur in the second text.
  ASSERT_EQ(params.Count(), 2u);
  EXPECT_EQ(params.ParamByName("b").AsInteger(), 5);
  EXPECT_TRUE(params.ParamByName("c").IsNull());
  state = {};
  // With false the text is translated just the same, but "z" does not enter the list and the two
  // members stay.
  EXPECT_EQ(params.ParseSQL("SELECT :z", state, false), "SELECT ?");
  EXPECT_EQ(params.Count(), 2u);
}

// Two occurrences of a name that differ in case are two list positions with one value. Setting or
// clearing through either one shows in the other.
TEST(QueryParams, SameNameParametersShareOneValue) {
  TORVANEParams params;
  TSQLScanState state;
  params.ParseSQL("WHERE a=:x AND b=:X", state, true);
  params.Items(0).SetAsInteger(7);
  EXPECT_EQ(params.Items(1).AsInteger(), 7);
  EXPECT_EQ(params.Items(1).DataType(), TFieldType::ftInteger);
  // Compares addresses: for index 1 GetItem returns the very object at index 0, the first
  // parameter of that name, and not an equal copy.
  EXPECT_EQ(&params.GetItem(1), &params.Items(0));
  // The same sharing in the other direction, from the later occurrence to the first.
  params.Items(1).Clear();
  EXPECT_TRUE(params.Items(0).IsNull());
}

// SetValue on a parameter without a type takes the type from the variant, while changing the type
// of a parameter that has a value drops the value. Code that wants both must set the type first.
TEST(QueryParams, ValueSettersAndTypes) {
  TORVANEParams params;
  TORVANEParam& p = params.Add("p");
  p.SetValue("tekst");
  EXPECT_EQ(p.DataType(), TFieldType::ftString);
  EXPECT_TRUE(p.Bound());
  p.SetDataType(TFieldType::ftInteger);  // after Value: the value goes
  EXPECT_TRUE(p.IsNull());
  p.SetAsBoolean(true);
  EXPECT_EQ(p.AsString(), "True");
  p.SetAsBoolean(false);
  EXPECT_EQ(p.AsString(), "False");
  TORVANEParam& q = params.Add("q");
  // 2 to the power 40 does not fit in 32 bits, and the 64-bit variant gives ftLargeint.
  q.SetValue(std::int64_t{1} << 40);
  EXPECT_EQ(q.DataType(), TFieldType::ftLargeint);
  TORVANEParam& r = params.Add("r");
  r.SetValue(TVariant::FromCurrency(15000));
  EXPECT_EQ(r.DataType(), TFieldType::ftBCD);
  // An unknown name throws; the lookup neither adds a parameter nor returns an empty one.
  EXPECT_THROW(params.ParamByName("nope"), EDatabaseError);
}

TEST(QueryParams, TypedSettersGiveWhatTheTypeThenTheValueGive) {
  // Each typed setter, on the second of two same-name parameters that start
  // unbound with another type, leaves what SetDataType then SetValue leave.
  struct TCase {
    TFieldType Type;
    // Must have the variant type the setter stores, because the variant types are compared as well
    // as the values.
    TVariant Value;
    std::function<void(TORVANEParam&)> Set;
  };
  const std::vector<TCase> cases = {
      {TFieldType::ftInteger, TVariant(7), [](TORVANEParam& P) { P.SetAsInteger(7); }},
      {TFieldType::ftSmallint, TVariant(-3), [](TORVANEParam& P) { P.SetAsSmallInt(-3); }},
      {TFieldType::ftLargeint, TVariant(std::int64_t{1} << 40),
       [](TORVANEParam& P) { P.SetAsLargeInt(std::int64_t{1} << 40); }},
      {TFieldType::ftFloat, TVariant(2.5), [](TORVANEParam& P) { P.SetAsFloat(2.5); }},
      {TFieldType::ftBoolean, TVariant(true), [](TORVANEParam& P) { P.SetAsBoolean(true); }},
      {TFieldType::ftString, TVariant(""), [](TORVANEParam& P) { P.SetAsString(""); }},
      {TFieldType::ftMemo, TVariant("m"), [](TORVANEParam& P) { P.SetAsMemo("m"); }},
  };
  for (std::size_t n = 0; n < cases.size(); ++n) {
    SCOPED_TRACE(n);
    // Two lists scanned from the same text: one takes the two-step path, the other the typed
    // setter, and the results must match.
    TORVANEParams expected;
    TSQLScanState state;
    expected.ParseSQL("WHERE a=:x AND b=:X", state, true);
    TORVANEParams actual;
    state = {};
    actual.ParseSQL("WHERE a=:x AND b=:X", state, true);
    // Leaves both lists with a type but no value, so a setter that kept an existing type would be
    // noticed.
    for (TORVANEParams* params : {&expected, &actual}) params->Items(0).SetDataType(TFieldType::ftDate);
    // Type before value; the other order would lose the value when the type changes.
    expected.Items(1).SetDataType(cases[n].Type);
    expected.Items(1).SetValue(cases[n].Value);
    cases[n].Set(actual.Items(1));
    // Written through index 1 and read through index 0, so the test also fails if a typed setter
    // misses the value the two occurrences share.
    const TORVANEParam& a = actual.Items(0);
    const TORVANEParam& e = expected.Items(0);
    EXPECT_EQ(std::tuple(a.DataType(), a.Bound(), a.IsNull()), std::tuple(e.DataType(), e.Bound(), e.IsNull()));
    EXPECT_TRUE(a.Value() == e.Value());
    // Checked apart from the value, so that equal contents held in different variant types do not
    // pass.
    EXPECT_EQ(a.Value().Type(), e.Value().Type());
  }
}

// One slot of a built buffer.
const std::uint8_t* Slot(const TParamBuffers& B, std::size_t I) { return B.Data.data() + B.Descriptors[I].Offset; }

// Reused and Fresh lay out the same values alike.
void ExpectSameBuffers(const TParamBuffers& Reused, const TParamBuffers& Fresh) {
  // A failed ASSERT leaves just this helper, which protects the indexing below; the calling test
  // goes on with its next list.
  ASSERT_EQ(Reused.Descriptors.size(), Fresh.Descriptors.size());
  ASSERT_EQ(Reused.Data.size(), Fresh.Data.size());
  EXPECT_EQ(Reused.Copies.size(), Fresh.Copies.size());
  for (std::size_t i = 0; i < Fresh.Descriptors.size(); ++i) {
    const TParamDescriptor& a = Reused.Descriptors[i];
    const TParamDescriptor& b = Fresh.Descriptors[i];
    EXPECT_EQ(std::tie(a.Number, a.Name, a.DataType, a.SubType, a.Size, a.Scale, a.Offset),
              std::tie(b.Number, b.Name, b.DataType, b.SubType, b.Size, b.Scale, b.Offset));
    ASSERT_EQ(Slot(Reused, i)[0], Slot(Fresh, i)[0]);
    // A blob slot holds a pointer and a length instead of the text, so two equal texts can differ
    // byte for byte in their slots. Other slots are compared raw, NULL ones included, which
    // catches bytes left over from an earlier build.
    if (b.DataType != dtBlob) {
      EXPECT_EQ(0, std::memcmp(Slot(Reused, i) + 1, Slot(Fresh, i) + 1, b.Size));
      continue;
    }
    TMemoParamReference x;
    TMemoParamReference y;
    // Copied out because the value follows a one-byte flag and need not be aligned for the struct.
    std::memcpy(&x, Slot(Reused, i) + 1, sizeof x);
    std::memcpy(&y, Slot(Fresh, i) + 1, sizeof y);
    EXPECT_EQ(std::string(x.Text, x.Length), std::string(y.Text, y.Length));
  }
}

// An ftString loses its trailing spaces, so "ab  " arrives as "ab" and a text of nothing but
// spaces as NULL. An ftFixedChar keeps them. A text too long for a slot of its own travels as a
// memo reference.
TEST(QueryParams, BuffersCarryTextsByTheirRules) {
  TORVANEParams params;
  params.Add("spaces").SetAsString("  ");
  TORVANEParam& fixed = params.Add("fixed");
  // Set before the value, since SetValue alone would make this an ftString and the spaces would be
  // lost.
  fixed.SetDataType(TFieldType::ftFixedChar);
  fixed.SetValue("  ");
  params.Add("empty").SetAsString("");
  params.Add("null").SetDataType(TFieldType::ftString);
  params.Add("trail").SetAsString("ab  ");
  // Long enough to become a memo; the next test shows that 512 characters still stay in the slot.
  params.Add("long").SetAsString(std::string(600, 'q'));
  const TParamBuffers buffers = params.BuildBuffers();
  ASSERT_EQ(buffers.Descriptors.size(), 6u);
  EXPECT_EQ(Slot(buffers, 0)[0], 0);
  EXPECT_EQ(Slot(buffers, 1)[0], 1);
  // Built without a length, so this also relies on the terminating zero in the slot.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(Slot(buffers, 1) + 1)), "  ");
  EXPECT_EQ(buffers.Descriptors[1].SubType, stFixedString);
  EXPECT_EQ(Slot(buffers, 2)[0], 0);
  EXPECT_EQ(Slot(buffers, 3)[0], 0);
  EXPECT_EQ(Slot(buffers, 4)[0], 1);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(Slot(buffers, 4) + 1)), "ab");
  const TParamDescriptor& memo = buffers.Descriptors[5];
  EXPECT_EQ(memo.DataType, dtBlob);
  EXPECT_EQ(memo.SubType, stMemo);
  // The size of the reference, not of the 600 characters it points to.
  EXPECT_EQ(memo.Size, sizeof(TMemoParamReference));
  TMemoParamReference reference;
  std::memcpy(&reference, Slot(buffers, 5) + 1, sizeof reference);
  EXPECT_EQ(reference.Length, 600u);
  EXPECT_EQ(std::string(reference.Text, reference.Length), std::string(600, 'q'));
}

// Both the first size, 70000, and the last offset lie above 65535, so a 16-bit field anywhere on
// the way would cut them.
TEST(QueryParams, LargeValuesGetThirtyTwoBitSizesAndOffsets) {
  TORVANEParams params;
  params.Add("bytes").SetAsBytes(TBytes(70000, 0xAB));
  // 512 characters is a length that still goes into the slot. The letter changes with i, so a slot
  // read at a wrong offset shows.
  for (int i = 0; i < 130; ++i) params.Add("t" + std::to_string(i)).SetAsString(std::string(512, 'a' + i % 26));
  params.Add("last").SetAsInteger(-5);
  const TParamBuffers buffers = params.BuildBuffers();
  EXPECT_EQ(buffers.Descriptors[0].Size, 70000u);
  const TParamDescriptor& last = buffers.Descriptors.back();
  // The bytes slot takes 1 + 70000. A text slot takes 514: the flag, 512 characters and a
  // terminating zero. That puts the last slot at 70001 + 66820 = 136821.
  EXPECT_EQ(last.Offset, 70001u + 130u * 514u);
  std::int32_t value;
  std::memcpy(&value, buffers.Data.data() + last.Offset + 1, 4);
  EXPECT_EQ(value, -5);
  // Slot 0 is "bytes", so slot 129 belongs to "t128", whose letter is 'a' + 24, a "y".
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(Slot(buffers, 129) + 1)), std::string(512, 'a' + 128 % 26));
}

TEST(QueryParams, BuffersBuiltIntoUsedOnesEqualFreshOnes) {
  // Lists one after another into the same buffers: more, fewer, longer and
  // shorter values, memo texts, NULLs.
  const std::vector<std::function<void(TORVANEParams&)>> lists = {
      [](TORVANEParams& P) {
        P.Add("a_rather_long_parameter_name_" + std::string(50, 'n')).SetAsString(std::string(300, 'x'));
        P.Add("memo").SetAsString(std::string(700, 'm'));
        P.Add("i").SetAsInteger(7);
      },
      [](TORVANEParams& P) { P.Add("id").SetAsInteger(42); },
      [](TORVANEParams& P) { P.Add("key").SetAsInteger(5); },
      [](TORVANEParams& P) {
        P.Add("t").SetAsString("ab  ");
        P.Add("null").SetDataType(TFieldType::ftInteger);
        P.Add("f").SetAsFloat(2.5);
        P.Add("big").SetValue(std::int64_t{1} << 40);
      },
      [](TORVANEParams& P) { P.Add("memo").SetAsString(std::string(600, 'q')); },
      [](TORVANEParams&) {},
  };
  // Lives across the loop, so each build meets what the previous list left; the parameter list
  // itself is new in every round.
  TParamBuffers reused;
  for (std::size_t n = 0; n < lists.size(); ++n) {
    SCOPED_TRACE(n);
    TORVANEParams params;
    lists[n](params);
    params.BuildBuffers(reused);
    // The fresh buffers come from the same list, so a difference can only stem from the reuse.
    ExpectSameBuffers(reused, params.BuildBuffers());
  }
}

TEST(QueryParams, BuffersBuiltAgainFromOneChangingListEqualFreshOnes) {
  // One list changed step by step between builds into the same buffers: new
  // values of the same types, other types, NULLs, a rename, a new member.
  const std::vector<std::function<void(TORVANEParams&)>> steps = {
      [](TORVANEParams& P) {
        P.Add("id").SetAsInteger(42);
        P.Add("f").SetAsFloat(2.5);
      },
      [](TORVANEParams& P) { P.ParamByName("id").SetAsInteger(-7); },
      [](TORVANEParams& P) { P.ParamByName("f").Clear(); },
      [](TORVANEParams& P) { P.ParamByName("id").SetAsLargeInt(std::int64_t{1} << 40); },
      [](TORVANEParams& P) { P.ParamByName("id").SetAsSmallInt(5); },
      [](TORVANEParams& P) { P.ParamByName("id").SetAsString("forty-two"); },
      [](TORVANEParams& P) { P.ParamByName("id").SetAsInteger(9); },
      [](TORVANEParams& P) { P.ParamByName("f").SetAsInteger(3); },
      [](TORVANEParams& P) { P.ParamByName("f").SetName("g"); },
      [](TORVANEParams& P) { P.Add("h").SetAsBoolean(true); },
  };
  // Unlike in the test before, the list lives across the rounds too, so a build that reuses an
  // earlier layout must notice a changed type, name or count.
  TORVANEParams params;
  TParamBuffers reused;
  for (std::size_t n = 0; n < steps.size(); ++n) {
    SCOPED_TRACE(n);
    // The steps depend on their order: once "f" is renamed to "g", a ParamByName("f") would throw.
    steps[n](params);
    params.BuildBuffers(reused);
    ExpectSameBuffers(reused, params.BuildBuffers());
  }
}

// Two limits of a run: at most 1023 parameters, and a type for each. A parameter with a type but
// no value is fine and goes out as NULL.
TEST(QueryParams, BuffersRefuseWhatCannotRun) {
  TORVANEParams many;
  for (int i = 0; i < 1024; ++i) many.Add("p" + std::to_string(i)).SetAsInteger(i);
  EXPECT_THROW(many.BuildBuffers(), EDatabaseError);
  // Empties the list so that the same names can be added again for the largest count that still
  // builds.
  many.Clear();
  for (int i = 0; i < 1023; ++i) many.Add("p" + std::to_string(i)).SetAsInteger(i);
  EXPECT_EQ(many.BuildBuffers().Descriptors.size(), 1023u);

  TORVANEParams untyped;
  untyped.Add("nothing");
  // Caught by hand because the message has to be checked too, not just the exception type.
  try {
    untyped.BuildBuffers();
    FAIL() << "an untyped parameter ran";
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message(), "No parameter type for parameter 'nothing'");
  }
}

// The older stored form of a list.
class TDataForm {
 public:
  TDataForm& Count(std::uint32_t N) { return U32(N); }
  // Appends the four bytes as they lie in memory, so the form comes out in the machine's byte
  // order; on a little-endian one, 3 becomes 03 00 00 00.
  TDataForm& U32(std::uint32_t N) {
    Bytes.insert(Bytes.end(), reinterpret_cast<std::uint8_t*>(&N), reinterpret_cast<std::uint8_t*>(&N) + 4);
    return *this;
  }
  TDataForm& Byte(std::uint8_t B) {
    Bytes.push_back(B);
    return *this;
  }
  // A length and then the characters, with no terminating zero. It serves for names and also for a
  // value such as "abc".
  TDataForm& Text(const std::string& S) {
    U32(static_cast<std::uint32_t>(S.size()));
    Bytes.insert(Bytes.end(), S.begin(), S.end());
    return *this;
  }
  std::vector<std::uint8_t> Bytes;
};

// A parameter is stored as its name, a type byte, its value as length and bytes, then a NULL flag
// and a bound flag. "MONTH" has length 2, bytes 5 and 0, then 0 and 1: the value 5, not NULL,
// bound. "gone" has no value part, and its flags 1 and 0 make it NULL and unbound.
TEST(QueryParams, DataFormReadsAWellFormedList) {
  TDataForm form;
  form.Count(3)
      .Text("MONTH").Byte(static_cast<std::uint8_t>(TFieldType::ftSmallint)).U32(2).Byte(5).Byte(0).Byte(0).Byte(1)
      .Text("body").Byte(static_cast<std::uint8_t>(TFieldType::ftGraphic)).Text("abc").Byte(0).Byte(1)
      .Text("gone").Byte(static_cast<std::uint8_t>(TFieldType::ftUnknown)).Byte(1).Byte(0);
  TORVANEParams params;
  params.ReadDataForm(form.Bytes);
  ASSERT_EQ(params.Count(), 3u);
  EXPECT_EQ(params.ParamByName("month").DataType(), TFieldType::ftSmallint);
  EXPECT_EQ(params.ParamByName("month").AsInteger(), 5);
  EXPECT_TRUE(params.ParamByName("month").Bound());
  // The type is not taken over as stored: ftGraphic comes back as ftBlob.
  EXPECT_EQ(params.ParamByName("body").DataType(), TFieldType::ftBlob);
  EXPECT_EQ(params.ParamByName("body").AsBlob(), "abc");
  EXPECT_TRUE(params.ParamByName("gone").IsNull());
  EXPECT_FALSE(params.ParamByName("gone").Bound());
}

// The rows break the form in different places: a missing or cut count, a count or name length
// beyond the data, type 200, a smallint of 4 bytes, a length near the top of 32 bits, a missing
// flag, and a spare byte at the end.
TEST(QueryParams, DamagedDataFormLeavesTheListEmpty) {
  const auto smallint = static_cast<std::uint8_t>(TFieldType::ftSmallint);
  const std::vector<std::vector<std::uint8_t>> damaged = {
      {},
      {1, 0},
      TDataForm().Count(0xFFFFFFFF).Bytes,
      TDataForm().Count(1).U32(0x7FFFFFFF).Bytes,
      TDataForm().Count(1).Text("a").Byte(200).Byte(0).Byte(0).Bytes,
      TDataForm().Count(1).Text("a").Byte(smallint).U32(4).Byte(1).Byte(0).Byte(0).Byte(0).Byte(0).Byte(0).Bytes,
      TDataForm().Count(1).Text("a").Byte(smallint).U32(0xFFFFFFF0).Byte(0).Byte(0).Bytes,
      TDataForm().Count(1).Text("a").Byte(static_cast<std::uint8_t>(TFieldType::ftBytes)).U32(1).Byte(1)
          .Byte(0).Byte(0).Bytes,
      TDataForm().Count(1).Text("a").Byte(0).Byte(0).Bytes,
      TDataForm().Count(1).Text("a").Byte(0).Byte(0).Byte(0).Byte(9).Bytes,
  };
  for (std::size_t i = 0; i < damaged.size(); ++i) {
    SCOPED_TRACE(i);
    TORVANEParams params;
    // Gives the list a member, so the final check proves that a failed read also removes what was
    // there before.
    params.Add("before").SetAsInteger(1);
    try {
      params.ReadDataForm(damaged[i]);
      FAIL() << "a damaged form was read";
    } catch (const EDatabaseError& e) {
      // rfind with start 0 can match only at the front, so this tests for a prefix and leaves the
      // rest of the message open.
      EXPECT_EQ(std::string(e.Message()).rfind("Damaged parameter data: ", 0), 0u) << e.Message();
    }
    EXPECT_EQ(params.Count(), 0u);
  }
}

}  // namespace
}  // namespace orvane
