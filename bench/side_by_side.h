// Side-by-side comparisons for benchmarks that set the engine against a peer
// in one process.
//
// A comparison runs a list of steps on several sides (side 0 is the engine)
// for a number of repetitions.  Every repetition makes each side afresh
// (outside the timing) and runs the steps in order, each step on every side
// before the next step, so the sides' states grow in lockstep and share the
// machine's conditions.  The order in which the sides take a step rotates
// with the repetition and the step, so that no side is always first.  A step
// answers a count and a checksum of what it saw; every side must answer the
// same, or the comparison reports the mismatch instead of times.
//
// Each step's times are reported as the minimum and the median over the
// repetitions per side, and the ratios engine / side of both.  A side that
// runs its steps elsewhere (a child process, say) may time them itself and
// report the peak memory each step took; the table then shows the median
// peak per side and its ratio engine / side.  RegisterSteps
// makes one Google Benchmark entry per step (its time: the engine's median),
// and the first of them prints the whole table to standard error.
#pragma once

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace orvane::bench {

// What a step saw: rows and a checksum of values read, equal on every side.
struct TOutcome {
  std::int64_t Rows = 0;
  std::int64_t Checksum = 0;
  bool operator==(const TOutcome&) const = default;
};

// One side for one repetition: its files made by the constructor, removed by
// the destructor; Run performs step Step (0-based, in order).
class TSide {
 public:
  virtual ~TSide() = default;
  virtual TOutcome Run(std::size_t Step) = 0;
  // The time of the last Run's step when the side measured it itself (the
  // comparison times Run otherwise), and the peak memory it took in bytes
  // where the side measures it (negative: not measured).
  virtual double OwnSeconds() const { return -1; }
  virtual std::int64_t PeakBytes() const { return -1; }
};

struct TComparison {
  std::string Title;
  // Lines that say what each side was given, printed above the table.
  std::vector<std::string> Given;
  std::vector<std::string> SideNames;  // [0] the engine
  std::vector<std::string> StepNames;
  std::function<std::unique_ptr<TSide>(std::size_t Side)> MakeSide;
  int Repetitions = 5;
};

// MakeSide for a comparison of the engine (side 0) with one peer.
template <class TEngineSide, class TPeerSide>
std::function<std::unique_ptr<TSide>(std::size_t Side)> EngineAndPeer() {
  return [](std::size_t Side) -> std::unique_ptr<TSide> {
    if (Side == 0) return std::make_unique<TEngineSide>();
    return std::make_unique<TPeerSide>();
  };
}

struct TStepTimes {
  std::vector<std::vector<double>> Seconds;  // [side][repetition]
  std::vector<std::vector<double>> Peaks;    // [side][repetition], bytes, where measured
  std::vector<TOutcome> Outcomes;            // [side], of the last repetition
};

struct TComparisonResult {
  std::vector<TStepTimes> Steps;
  std::string Mismatch;  // empty when every side agreed
  double LoadBefore = 0;
  double LoadAfter = 0;
};

// The repetitions ORVANE_BENCH_REPETITIONS asks for, else Default.
inline int RepetitionsFromEnvironment(int Default) {
  const char* text = std::getenv("ORVANE_BENCH_REPETITIONS");
  const int value = text != nullptr ? std::atoi(text) : 0;
  return value > 0 ? value : Default;
}

// A text of Length random lowercase letters.
template <class TRandom>
std::string RandomLetters(TRandom& Random, std::size_t Length) {
  std::string text(Length, 'a');
  for (char& c : text) c = static_cast<char>('a' + Random() % 26);
  return text;
}

// The steps ORVANE_BENCH_STEPS asks for (the first N, for profiling the
// early ones alone), else all Count.
inline std::size_t StepsFromEnvironment(std::size_t Count) {
  const char* text = std::getenv("ORVANE_BENCH_STEPS");
  const int value = text != nullptr ? std::atoi(text) : 0;
  return value > 0 ? std::min(Count, static_cast<std::size_t>(value)) : Count;
}

inline double Minimum(std::vector<double> Values) {
  return Values.empty() ? 0 : *std::min_element(Values.begin(), Values.end());
}

inline double Median(std::vector<double> Values) {
  if (Values.empty()) return 0;
  std::sort(Values.begin(), Values.end());
  const std::size_t middle = Values.size() / 2;
  return Values.size() % 2 == 1 ? Values[middle] : (Values[middle - 1] + Values[middle]) / 2;
}

inline double OneMinuteLoad() {
  double load[1] = {0};
  return getloadavg(load, 1) == 1 ? load[0] : -1;
}

inline TComparisonResult RunComparison(const TComparison& Spec) {
  const std::size_t sides = Spec.SideNames.size();
  const std::size_t steps = Spec.StepNames.size();
  TComparisonResult result;
  result.LoadBefore = OneMinuteLoad();
  result.Steps.resize(steps);
  for (TStepTimes& step : result.Steps) {
    step.Seconds.assign(sides, {});
    step.Peaks.assign(sides, {});
    step.Outcomes.assign(sides, {});
  }
  for (int repetition = 0; repetition < Spec.Repetitions && result.Mismatch.empty(); ++repetition) {
    std::vector<std::unique_ptr<TSide>> made;
    for (std::size_t side = 0; side < sides; ++side) made.push_back(Spec.MakeSide(side));
    for (std::size_t step = 0; step < StepsFromEnvironment(steps); ++step) {
      TStepTimes& times = result.Steps[step];
      for (std::size_t turn = 0; turn < sides; ++turn) {
        const std::size_t side = (turn + static_cast<std::size_t>(repetition) + step) % sides;
        const auto start = std::chrono::steady_clock::now();
        const TOutcome outcome = made[side]->Run(step);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const double own = made[side]->OwnSeconds();
        times.Seconds[side].push_back(own >= 0 ? own : seconds);
        const std::int64_t peak = made[side]->PeakBytes();
        if (peak >= 0) times.Peaks[side].push_back(static_cast<double>(peak));
        times.Outcomes[side] = outcome;
      }
      for (std::size_t side = 1; side < sides && result.Mismatch.empty(); ++side) {
        if (!(times.Outcomes[side] == times.Outcomes[0])) {
          result.Mismatch = Spec.StepNames[step] + ": " + Spec.SideNames[0] + " saw " +
                            std::to_string(times.Outcomes[0].Rows) + " rows (checksum " +
                            std::to_string(times.Outcomes[0].Checksum) + "), " + Spec.SideNames[side] +
                            " " + std::to_string(times.Outcomes[side].Rows) + " (checksum " +
                            std::to_string(times.Outcomes[side].Checksum) + ")";
        }
      }
    }
  }
  result.LoadAfter = OneMinuteLoad();
  return result;
}

inline void PrintTable(const TComparison& Spec, const TComparisonResult& Result) {
  std::fprintf(stderr, "\n%s\n", Spec.Title.c_str());
  for (const std::string& line : Spec.Given) std::fprintf(stderr, "  %s\n", line.c_str());
  std::fprintf(stderr, "  %d repetitions, order rotating; load average %.2f before, %.2f after\n",
               Spec.Repetitions, Result.LoadBefore, Result.LoadAfter);
  if (!Result.Mismatch.empty()) {
    std::fprintf(stderr, "  MISMATCH: %s\n", Result.Mismatch.c_str());
    return;
  }
  const bool peaks = std::any_of(Result.Steps.begin(), Result.Steps.end(),
                                 [](const TStepTimes& Step) { return !Step.Peaks.empty() && !Step.Peaks[0].empty(); });
  std::fprintf(stderr, "| step | rows |");
  for (const std::string& side : Spec.SideNames) std::fprintf(stderr, " %s min / median ms |", side.c_str());
  for (std::size_t side = 1; side < Spec.SideNames.size(); ++side) {
    std::fprintf(stderr, " ratio %s (median, min) |", Spec.SideNames[side].c_str());
  }
  if (peaks) {
    for (const std::string& side : Spec.SideNames) std::fprintf(stderr, " %s peak MiB |", side.c_str());
    for (std::size_t side = 1; side < Spec.SideNames.size(); ++side) {
      std::fprintf(stderr, " peak ratio %s |", Spec.SideNames[side].c_str());
    }
  }
  std::fprintf(stderr, "\n|---|---|");
  const std::size_t columns = (peaks ? 2 : 1) * (2 * Spec.SideNames.size() - 1);
  for (std::size_t column = 0; column < columns; ++column) std::fprintf(stderr, "---|");
  std::fprintf(stderr, "\n");
  for (std::size_t step = 0; step < Spec.StepNames.size(); ++step) {
    const TStepTimes& times = Result.Steps[step];
    if (times.Seconds.empty() || times.Seconds[0].empty()) continue;  // not run
    std::fprintf(stderr, "| %s | %lld |", Spec.StepNames[step].c_str(),
                 static_cast<long long>(times.Outcomes[0].Rows));
    for (const std::vector<double>& seconds : times.Seconds) {
      std::fprintf(stderr, " %.2f / %.2f |", Minimum(seconds) * 1000, Median(seconds) * 1000);
    }
    for (std::size_t side = 1; side < times.Seconds.size(); ++side) {
      std::fprintf(stderr, " %.2f× (%.2f×) |", Median(times.Seconds[0]) / Median(times.Seconds[side]),
                   Minimum(times.Seconds[0]) / Minimum(times.Seconds[side]));
    }
    if (peaks) {
      for (const std::vector<double>& bytes : times.Peaks) std::fprintf(stderr, " %.1f |", Median(bytes) / (1 << 20));
      for (std::size_t side = 1; side < times.Peaks.size(); ++side) {
        std::fprintf(stderr, " %.2f× |", Median(times.Peaks[0]) / std::max(1.0, Median(times.Peaks[side])));
      }
    }
    std::fprintf(stderr, "\n");
  }
}

// Registers one benchmark per step under "<Prefix>/<nn>_<step>"; StepNames
// are those MakeSpec will give.  The comparison is made and runs once, when
// the first of them runs.
inline void RegisterSteps(const std::string& Prefix, const std::vector<std::string>& StepNames,
                          std::function<TComparison()> MakeSpec) {
  struct TShared {
    std::function<TComparison()> MakeSpec;
    std::unique_ptr<TComparison> Spec;
    std::unique_ptr<TComparisonResult> Result;
  };
  auto shared = std::make_shared<TShared>();
  shared->MakeSpec = std::move(MakeSpec);
  for (std::size_t step = 0; step < StepNames.size(); ++step) {
    char number[24];
    std::snprintf(number, sizeof number, "%02zu_", step + 1);
    benchmark::RegisterBenchmark(
        (Prefix + "/" + number + StepNames[step]).c_str(),
        [shared, step](benchmark::State& State) {
          if (!shared->Result) {
            shared->Spec = std::make_unique<TComparison>(shared->MakeSpec());
            shared->Result = std::make_unique<TComparisonResult>(RunComparison(*shared->Spec));
            PrintTable(*shared->Spec, *shared->Result);
          }
          const TComparison& spec = *shared->Spec;
          const TComparisonResult& result = *shared->Result;
          for (auto _ : State) {
            if (!result.Mismatch.empty()) {
              State.SkipWithError(result.Mismatch.c_str());
              break;
            }
            const TStepTimes& times = result.Steps[step];
            State.SetIterationTime(Median(times.Seconds[0]));
            State.counters["rows"] = static_cast<double>(times.Outcomes[0].Rows);
            for (std::size_t side = 0; side < spec.SideNames.size(); ++side) {
              State.counters[spec.SideNames[side] + "_med_ms"] = Median(times.Seconds[side]) * 1000;
              State.counters[spec.SideNames[side] + "_min_ms"] = Minimum(times.Seconds[side]) * 1000;
              if (!times.Peaks[side].empty()) {
                State.counters[spec.SideNames[side] + "_peak_mib"] = Median(times.Peaks[side]) / (1 << 20);
              }
              if (side == 0) continue;
              State.counters["x_" + spec.SideNames[side]] =
                  Median(times.Seconds[0]) / Median(times.Seconds[side]);
              State.counters["xmin_" + spec.SideNames[side]] =
                  Minimum(times.Seconds[0]) / Minimum(times.Seconds[side]);
            }
          }
        })
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
  }
}

}  // namespace orvane::bench
