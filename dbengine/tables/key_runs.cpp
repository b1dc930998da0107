// Sets of key positions (contract in key_runs.h).
#include "dbengine/tables/key_runs.h"

#include <algorithm>

namespace orvane {

TSeqRuns TSeqRuns::Of(TSeqRun Run) {
  TSeqRuns runs;
  runs.Add(Run);
  return runs;
}

std::int64_t TSeqRuns::Count() const {
  std::int64_t count = 0;
  for (const TSeqRun& run : Runs_) count += run.Count();
  return count;
}

// Rebuilds the sorted list in one pass, folding every run that overlaps or touches Run into it:
// adding 4..6 to {1..3, 7..9} gives the single run 1..9.
void TSeqRuns::Add(TSeqRun Run) {
  if (Run.Count() == 0) return;
  std::vector<TSeqRun> merged;
  merged.reserve(Runs_.size() + 1);
  bool placed = false;
  for (const TSeqRun& run : Runs_) {
    if (run.Last + 1 < Run.First) {
      merged.push_back(run);
    } else if (Run.Last + 1 < run.First) {
      if (!placed) merged.push_back(Run);
      placed = true;
      merged.push_back(run);
    } else {
      // Run grows here and is stored only later, so the following runs are tested against the
      // widened bounds.
      Run.First = std::min(Run.First, run.First);
      Run.Last = std::max(Run.Last, run.Last);
    }
  }
  if (!placed) merged.push_back(Run);
  Runs_ = std::move(merged);
}

void TSeqRuns::Add(const TSeqRuns& Other) {
  for (const TSeqRun& run : Other.Runs_) Add(run);
}

TSeqRuns TSeqRuns::Intersect(const TSeqRuns& Other) const {
  TSeqRuns result;
  for (const TSeqRun& a : Runs_) {
    for (const TSeqRun& b : Other.Runs_) {
      // A pair without overlap gives an inverted run, such as 8..5 from 1..5 and 8..9, which Add
      // drops as empty.
      result.Add({std::max(a.First, b.First), std::min(a.Last, b.Last)});
    }
  }
  return result;
}

TSeqRuns TSeqRuns::Complement(std::int64_t Total) const {
  TSeqRuns result;
  std::int64_t next = 1;
  for (const TSeqRun& run : Runs_) {
    // Adds the gap before each run: for {3..5} and Total 10 that is 1..2, then 6..10 after the
    // loop.
    result.Add({next, std::min(run.First - 1, Total)});
    next = std::max(next, run.Last + 1);
  }
  result.Add({next, Total});
  return result;
}

}  // namespace orvane
