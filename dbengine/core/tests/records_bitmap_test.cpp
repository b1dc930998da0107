/*
 * Checks TRecordsBitmap, a set of record numbers kept as bits in 64-bit words, against a plain
 * vector of bools that gives the same answers by slow linear walks. The model is read back through
 * GetBit, so counts, searches and set operations are judged by what GetBit reports, while other
 * tests compare with fixed record numbers. One helper looks at the raw words instead, because a
 * stray bit above the record count would not show in a model that ends at that count.
 */
#include "dbengine/core/records_bitmap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <functional>
#include <random>
#include <stdexcept>
#include <vector>

namespace orvane {
namespace {

// The reference model: model[RecNo] for RecNo 1..size (index 0 unused).
using TModel = std::vector<bool>;

TModel ModelOf(const TRecordsBitmap& Set) {
  TModel Model(static_cast<std::size_t>(Set.RecordCount()) + 1, false);
  for (std::int32_t R = 1; R <= Set.RecordCount(); ++R) Model[R] = Set.GetBit(R);
  return Model;
}

std::int64_t ModelCount(const TModel& Model) {
  std::int64_t N = 0;
  for (std::size_t R = 1; R < Model.size(); ++R) N += Model[R];
  return N;
}

// The Count-th set record above RecNo (0 when none).
std::int32_t ModelNext(const TModel& Model, std::int32_t RecNo, std::int32_t Count) {
  if (Count < 1) Count = 1;
  // The walk starts one above RecNo, and a negative RecNo starts at record 1. Count goes down only
  // on set records, because && skips the decrement for clear ones: with 3 and 40 set, RecNo 0 and
  // Count 2, it reaches 1 at record 3 and 0 at record 40.
  for (std::int64_t R = std::max(RecNo, 0) + 1; R < static_cast<std::int64_t>(Model.size()); ++R)
    if (Model[R] && --Count == 0) return static_cast<std::int32_t>(R);
  return 0;
}

std::int32_t ModelPrior(const TModel& Model, std::int32_t RecNo, std::int32_t Count) {
  if (Count < 1) Count = 1;
  // The start is strictly below RecNo and no higher than the last record. With 100 records, RecNo
  // 101 or 500 starts at 100; RecNo 0 gives -1, so the loop does not run and the answer is 0.
  std::int64_t Start = std::min<std::int64_t>(RecNo - 1, static_cast<std::int64_t>(Model.size()) - 1);
  for (std::int64_t R = Start; R >= 1; --R)
    if (Model[R] && --Count == 0) return static_cast<std::int32_t>(R);
  return 0;
}

// No bit above RecordCount may be set in any word the buffer holds.
void ExpectNoBitsAboveCount(const TRecordsBitmap& Set) {
  // The buffer's byte size sets the range, not the record count, so words kept beyond the last
  // used one are checked as well.
  const std::size_t Words = Set.BufferSize() / sizeof(TRecordsBitmap::TWord);
  for (std::size_t W = 0; W < Words; ++W) {
    for (int B = 0; B < 64; ++B) {
      const std::int64_t RecNo = static_cast<std::int64_t>(W) * 64 + B + 1;
      if (RecNo > Set.RecordCount()) {
        ASSERT_EQ((Set.Bits()[W] >> B) & 1U, 0U) << "stray bit of record " << RecNo;
      }
    }
  }
}

// Only sets bits, so the set should start empty. The dice give 0 to 99, so 0 percent sets nothing
// and 100 percent sets every record.
void FillRandom(TRecordsBitmap& Set, std::mt19937& Random, int Percent) {
  std::uniform_int_distribution<int> Dice(0, 99);
  for (std::int32_t R = 1; R <= Set.RecordCount(); ++R)
    if (Dice(Random) < Percent) Set.SetBit(R);
}

void ExpectSearchesMatchModel(const TRecordsBitmap& Set) {
  const TModel Model = ModelOf(Set);
  ASSERT_EQ(Set.Count(), ModelCount(Model));
  // Prefix sums turn a range count into one subtraction. With records 2 and 3 set out of 3,
  // before[2] is 0 and before[4] is 2, so the range 2 to 3 counts 2. The table needs an entry for
  // RecordCount + 1, hence one slot more than the model.
  std::vector<std::int64_t> before(Model.size() + 1, 0);  // set records below each number
  for (std::size_t R = 1; R < Model.size(); ++R) before[R + 1] = before[R] + Model[R];
  for (std::int32_t From = -1; From <= Set.RecordCount() + 2; ++From) {
    // To starts one below From to cover the empty range, and its step grows with To: 0 to 7 are
    // tried one by one, then 9, 11, 13, 15, 18. Both ends also run past the set, where
    // CountBetween must count just the part inside.
    for (std::int32_t To = From - 1; To <= Set.RecordCount() + 2; To += 1 + To / 7) {
      const auto clamp = [&](std::int32_t R) { return std::clamp<std::int64_t>(R, 1, Set.RecordCount() + 1); };
      const std::int64_t want = To < From ? 0 : std::max<std::int64_t>(0, before[clamp(To + 1)] - before[clamp(From)]);
      ASSERT_EQ(Set.CountBetween(From, To), want) << "from " << From << " to " << To;
    }
  }
  for (std::int32_t From = 0; From <= Set.RecordCount() + 1; ++From) {
    // A count of 0 has to act like 1. 63, 64 and 65 lie around the size of a word, and 130 takes a
    // search over more than two full words.
    for (std::int32_t Count : {0, 1, 2, 3, 63, 64, 65, 130}) {
      std::int32_t Next = From;
      const std::int32_t WantNext = ModelNext(Model, From, Count);
      ASSERT_EQ(Set.FindNext(Next, Count), WantNext != 0) << "from " << From << " count " << Count;
      // A search that finds too few records must leave the caller's number as it was, so the
      // expected value falls back to From.
      ASSERT_EQ(Next, WantNext != 0 ? WantNext : From);
      std::int32_t Prior = From;
      const std::int32_t WantPrior = ModelPrior(Model, From, Count);
      ASSERT_EQ(Set.FindPrior(Prior, Count), WantPrior != 0) << "from " << From << " count " << Count;
      ASSERT_EQ(Prior, WantPrior != 0 ? WantPrior : From);
    }
  }
}

TEST(RecordsBitmap, NewSetIsEmpty) {
  TRecordsBitmap Set;
  EXPECT_EQ(Set.RecordCount(), 0);
  EXPECT_EQ(Set.Count(), 0);
  EXPECT_EQ(Set.BufferSize(), 0U);
  std::int32_t RecNo = 0;
  EXPECT_FALSE(Set.FindNext(RecNo));
  EXPECT_FALSE(Set.FindPrior(RecNo));
  EXPECT_EQ(RecNo, 0);
}

TEST(RecordsBitmap, SizesRoundToWholeWords) {
  struct Case {
    std::int32_t Count, WordCount, LastWordBits;
    std::int64_t Rounded;
  };
  // A count that fills its last word has LastWordBits 0, not 64. 1000 records take 15 full words
  // and 40 bits of a sixteenth, which rounds to 1024.
  for (const Case& C : {Case{1, 1, 1, 64}, Case{33, 1, 33, 64}, Case{64, 1, 0, 64},
                        Case{65, 2, 1, 128}, Case{128, 2, 0, 128}, Case{1000, 16, 40, 1024}}) {
    TRecordsBitmap Set;
    Set.SetSize(C.Count);
    EXPECT_EQ(Set.WordCount(), C.WordCount) << C.Count;
    EXPECT_EQ(Set.LastWordBits(), C.LastWordBits) << C.Count;
    EXPECT_EQ(Set.RoundedCount(), C.Rounded) << C.Count;
    Set.SetAll();
    EXPECT_EQ(Set.Count(), C.Count);
    ExpectNoBitsAboveCount(Set);
    Set.ClearAll();
    Set.Invert();
    EXPECT_EQ(Set.Count(), C.Count);
    ExpectNoBitsAboveCount(Set);
  }
}

TEST(RecordsBitmap, SparseSetWalksBothWays) {
  TRecordsBitmap Set;
  Set.SetSize(100);
  Set.SetBit(3);
  Set.SetBit(40);
  std::int32_t RecNo = 0;
  EXPECT_TRUE(Set.FindNext(RecNo, 1));
  EXPECT_EQ(RecNo, 3);
  RecNo = 0;
  EXPECT_TRUE(Set.FindNext(RecNo, 2));
  EXPECT_EQ(RecNo, 40);
  RecNo = 0;
  EXPECT_FALSE(Set.FindNext(RecNo, 3));
  EXPECT_EQ(RecNo, 0);
  RecNo = 41;
  EXPECT_TRUE(Set.FindPrior(RecNo));
  EXPECT_EQ(RecNo, 40);
  EXPECT_TRUE(Set.FindPrior(RecNo));
  EXPECT_EQ(RecNo, 3);
  EXPECT_FALSE(Set.FindPrior(RecNo));
  EXPECT_EQ(RecNo, 3);
}

TEST(RecordsBitmap, FullSetSkipsWholeWords) {
  TRecordsBitmap Set;
  Set.SetSize(100);
  Set.SetAll();
  std::int32_t RecNo = 0;
  EXPECT_TRUE(Set.FindNext(RecNo, 70));
  EXPECT_EQ(RecNo, 70);
  RecNo = 101;
  EXPECT_TRUE(Set.FindPrior(RecNo, 1));
  EXPECT_EQ(RecNo, 100);
  RecNo = 101;
  EXPECT_TRUE(Set.FindPrior(RecNo, 100));
  EXPECT_EQ(RecNo, 1);
  RecNo = 101;
  EXPECT_FALSE(Set.FindPrior(RecNo, 101));
  EXPECT_EQ(RecNo, 101);
}

// A walk down over long runs of empty words finds a lone record wherever it
// lies: in any word of a run, at either end of its word, next to the top.
TEST(RecordsBitmap, WalkDownFindsALoneRecordBelowEmptyWords) {
  // Record 2577 is bit 16 of word 40, which leaves up to 40 empty words to cross. The lone records
  // include both ends of a word, such as 449 and 512 in word 7.
  constexpr std::int32_t kTop = 64 * 40 + 17;
  for (const std::int32_t lone : {1, 2, 64, 65, 128, 449, 512, 513, 577, 1000, 1024, 1536, 2111, 2560,
                                  kTop - 64, kTop - 1}) {
    TRecordsBitmap Set;
    Set.SetSize(kTop);
    Set.SetBit(kTop);
    Set.SetBit(lone);
    std::int32_t RecNo = kTop;
    EXPECT_TRUE(Set.FindPrior(RecNo)) << "lone record " << lone;
    EXPECT_EQ(RecNo, lone);
    EXPECT_FALSE(Set.FindPrior(RecNo)) << "lone record " << lone;
    // Counting 2 from above the top makes the top itself the first match, so the walk must go on
    // below it with one still to find.
    RecNo = kTop + 1;
    EXPECT_TRUE(Set.FindPrior(RecNo, 2)) << "lone record " << lone;
    EXPECT_EQ(RecNo, lone);
  }
}

TEST(RecordsBitmap, SearchesFromExtremeRecordNumbersStayInTheSet) {
  TRecordsBitmap Set;
  Set.SetSize(100);
  Set.SetBit(100);
  Set.SetBit(1);
  std::int32_t RecNo = INT32_MAX;
  EXPECT_TRUE(Set.FindPrior(RecNo)) << "start positions above the set are clamped";
  EXPECT_EQ(RecNo, 100);
  RecNo = INT32_MAX;
  EXPECT_FALSE(Set.FindNext(RecNo));
  EXPECT_EQ(RecNo, INT32_MAX);
  RecNo = -5;
  EXPECT_TRUE(Set.FindNext(RecNo)) << "negative starts search from record 1";
  EXPECT_EQ(RecNo, 1);
  // RecNo - 1 would overflow for this start, so a downward search has to settle the range before
  // it subtracts.
  RecNo = INT32_MIN;
  EXPECT_FALSE(Set.FindPrior(RecNo));
  EXPECT_EQ(RecNo, INT32_MIN);
}

TEST(RecordsBitmap, ShrinkClearsRecordsAboveTheNewCount) {
  TRecordsBitmap Set;
  Set.SetSize(100);
  Set.SetBit(30);
  Set.SetBit(80);
  // Record 64 shares its word with the 50 records that stay, so shrinking must clear part of that
  // word; record 80 lies in the second word, which falls out of use.
  Set.SetBit(64);
  Set.SetSize(50);
  EXPECT_EQ(Set.Count(), 1);
  ExpectNoBitsAboveCount(Set);
  const std::size_t Buffer = Set.BufferSize();
  Set.SetSize(100);
  EXPECT_GE(Set.BufferSize(), Buffer);
  EXPECT_TRUE(Set.GetBit(30));
  EXPECT_FALSE(Set.GetBit(64));
  EXPECT_FALSE(Set.GetBit(80));
  EXPECT_EQ(Set.Count(), 1);
  // Shrinking within one word.
  Set.SetSize(40);
  Set.SetAll();
  Set.SetSize(20);
  Set.SetSize(40);
  EXPECT_EQ(Set.Count(), 20);
}

TEST(RecordsBitmap, SingleBitOutsideTheSetIsRejected) {
  TRecordsBitmap Set;
  Set.SetSize(10);
  EXPECT_THROW(Set.SetBit(0), std::out_of_range);
  EXPECT_THROW(Set.SetBit(11), std::out_of_range);
  EXPECT_THROW(Set.ClearBit(-5), std::out_of_range);
  EXPECT_FALSE(Set.GetBit(11));
  EXPECT_EQ(Set.Count(), 0);
  EXPECT_THROW(Set.SetSize(-1), std::invalid_argument);
  EXPECT_EQ(Set.RecordCount(), 10);
}

TEST(RecordsBitmap, RandomSetsMatchTheModelAcrossWordBoundaries) {
  std::mt19937 Random(20260613);
  for (std::int32_t Size : {1, 63, 64, 65, 127, 128, 129, 200, 321}) {
    for (int Percent : {0, 3, 50, 97, 100}) {
      TRecordsBitmap Set;
      Set.SetSize(Size);
      FillRandom(Set, Random, Percent);
      SCOPED_TRACE(testing::Message() << "size " << Size << " fill " << Percent << "%");
      ExpectSearchesMatchModel(Set);
    }
  }
}

TEST(RecordsBitmap, SetOperationsMatchTheModel) {
  std::mt19937 Random(7);
  for (std::int32_t Size : {1, 64, 65, 130, 257}) {
    TRecordsBitmap A, B;
    A.SetSize(Size);
    B.SetSize(Size);
    FillRandom(A, Random, 40);
    FillRandom(B, Random, 40);
    const TModel MA = ModelOf(A), MB = ModelOf(B);

    TRecordsBitmap And;
    And.Assign(A);
    And.AndBitmap(B);
    TRecordsBitmap Or;
    Or.Assign(A);
    Or.OrBitmap(B);
    TRecordsBitmap Not;
    Not.Assign(A);
    Not.Invert();
    for (std::int32_t R = 1; R <= Size; ++R) {
      ASSERT_EQ(And.GetBit(R), MA[R] && MB[R]) << R;
      ASSERT_EQ(Or.GetBit(R), MA[R] || MB[R]) << R;
      ASSERT_EQ(Not.GetBit(R), !MA[R]) << R;
    }
    ExpectNoBitsAboveCount(Not);
    EXPECT_EQ(Not.Count() + A.Count(), Size);
    ExpectSearchesMatchModel(And);
    ExpectSearchesMatchModel(Not);
  }
}

TEST(RecordsBitmap, CombiningWithSetsOfOtherSizes) {
  TRecordsBitmap Small, Large;
  Small.SetSize(70);
  Large.SetSize(200);
  Large.SetAll();
  Small.SetBit(1);
  Small.SetBit(70);

  TRecordsBitmap OrIntoSmall;
  OrIntoSmall.Assign(Small);
  OrIntoSmall.OrBitmap(Large);
  EXPECT_EQ(OrIntoSmall.Count(), 70) << "no record beyond the set's own size";
  ExpectNoBitsAboveCount(OrIntoSmall);

  TRecordsBitmap AndIntoLarge;
  AndIntoLarge.Assign(Large);
  // The smaller set has no records 71 to 200, so all of those drop out; 71 sits in the same word
  // as 70 and shows the cut inside a word.
  AndIntoLarge.AndBitmap(Small);
  EXPECT_EQ(AndIntoLarge.Count(), 2) << "records the other set lacks count as cleared";
  EXPECT_TRUE(AndIntoLarge.GetBit(70));
  EXPECT_FALSE(AndIntoLarge.GetBit(71));
}

TEST(RecordsBitmap, AssignCopiesSizeAndBits) {
  TRecordsBitmap Source, Target;
  Source.SetSize(150);
  Source.SetBit(1);
  Source.SetBit(64);
  Source.SetBit(65);
  Source.SetBit(150);
  Target.SetSize(400);
  // A full and larger target makes leftovers visible: records 151 to 400 must be gone after the
  // copy.
  Target.SetAll();
  Target.Assign(Source);
  EXPECT_EQ(Target.RecordCount(), 150);
  EXPECT_EQ(ModelOf(Target), ModelOf(Source));
  ExpectNoBitsAboveCount(Target);
  Target.SetSize(400);
  EXPECT_EQ(Target.Count(), 4) << "the larger buffer's old bits stay cleared";
}

// Searches, Count and ClearAll pass over the words below the lowest one that
// may hold a record; every change that can set a record lower must lower it.
TEST(RecordsBitmap, EveryChangeKeepsTheLowRecordsFindable) {
  // One set runs through all the steps, so their order matters: a step without ClearAll builds on
  // what the last one left. The and-ed step, for instance, meets records 10 and 66 and keeps only
  // 66.
  TRecordsBitmap Set;
  Set.SetSize(300);
  const auto with = [](std::vector<std::int32_t> Records, std::int32_t Size) {
    TRecordsBitmap Other;
    Other.SetSize(Size);
    for (const std::int32_t R : Records) Other.SetBit(R);
    return Other;
  };
  struct TStep {
    const char* Name;
    std::function<void()> Change;
  };
  const TStep steps[] = {
      {"a record high up", [&] { Set.SetBit(200); }},
      {"one in a lower word", [&] { Set.SetBit(5); }},
      {"the lower one cleared", [&] { Set.ClearBit(5); }},
      {"the high one cleared", [&] { Set.ClearBit(200); }},
      {"records come and go at the top", [&] { Set.SetBit(290); Set.SetBit(291); Set.ClearBit(291); Set.ClearBit(290); }},
      {"a record below the emptied words", [&] { Set.SetBit(1); }},
      {"a word emptied above a full one", [&] { Set.SetBit(70); Set.SetBit(130); Set.ClearBit(70); }},
      {"cleared, then one record", [&] { Set.ClearAll(); Set.SetBit(64); }},
      {"cleared, then another", [&] { Set.ClearAll(); Set.SetBit(2); }},
      {"cleared, then combined with a low record", [&] { Set.ClearAll(); Set.SetBit(280); Set.OrBitmap(with({3}, 300)); }},
      {"combined with a smaller set", [&] { Set.ClearAll(); Set.OrBitmap(with({10, 66}, 70)); }},
      {"and-ed", [&] { Set.AndBitmap(with({66, 200}, 300)); }},
      {"inverted", [&] { Set.ClearAll(); Set.SetBit(299); Set.Invert(); }},
      {"emptied, then all set", [&] { Set.ClearAll(); Set.SetAll(); }},
      {"copied from a set with a low record", [&] { Set.ClearAll(); Set.SetBit(250); Set.Assign(with({1, 250}, 300)); }},
      {"shrunk past its records, grown, one set", [&] { Set.ClearAll(); Set.SetBit(200); Set.SetSize(100); Set.SetSize(300); Set.SetBit(150); }},
      {"records released from the top down", [&] { for (std::int32_t R = 140; R <= 160; ++R) Set.SetBit(R); for (std::int32_t R = 160; R >= 140; --R) Set.ClearBit(R); Set.SetBit(7); }},
  };
  for (const TStep& step : steps) {
    SCOPED_TRACE(step.Name);
    step.Change();
    ExpectSearchesMatchModel(Set);
    // ClearAll runs on a copy so that the next step still finds its records. The result is counted
    // through GetBit, since Count passes over the same low words and would miss a bit left behind
    // there.
    TRecordsBitmap Copy;
    Copy.Assign(Set);
    Copy.ClearAll();
    EXPECT_EQ(ModelCount(ModelOf(Copy)), 0);
    // LowestWord may lie below the first word that holds a record, but must not lie above it. The
    // minimum keeps the loop inside the words in use when LowestWord points past them.
    for (std::int32_t W = 0; W < std::min(Set.LowestWord(), Set.WordCount()); ++W) ASSERT_EQ(Set.Bits()[W], 0U) << W;
  }
}

}  // namespace
}  // namespace orvane
