// One benchmark step in a child process of its own, so that the step's peak
// memory is its own: the child resets its high-water mark of resident memory
// (/proc/self/clear_refs, 5) as it starts, runs the step and answers the
// step's outcome, the time between the marks the step sets, and its peak
// resident memory above what the child held when it began (the pages it
// shares with the parent).  Sides that fork from the same parent begin from
// the same state, so their peaks compare.
//
// A child that fails (a crash, an abort, an exception) fails the benchmark:
// RunForked aborts with the child's status.
#pragma once

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <string>
#include <utility>

#include "bench/side_by_side.h"

namespace orvane::bench {

// The timed part of a step: Start and Stop mark it; without marks the whole
// of the step is timed.
class TStepClock {
 public:
  void Start() { Start_ = std::chrono::steady_clock::now(); }
  void Stop() { Stop_ = std::chrono::steady_clock::now(); }
  double Seconds() const { return std::chrono::duration<double>(Stop_ - Start_).count(); }

 private:
  std::chrono::steady_clock::time_point Start_ = std::chrono::steady_clock::now();
  std::chrono::steady_clock::time_point Stop_ = Start_;
};

struct TForkedStep {
  TOutcome Outcome;
  double Seconds = 0;
  std::int64_t PeakBytes = 0;
};

// A "Vm...:   N kB" line of /proc/self/status, in bytes.
inline std::int64_t ProcessStatusBytes(const char* Name) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::size_t length = std::strlen(Name);
  while (std::getline(status, line)) {
    if (line.compare(0, length, Name) == 0 && line.size() > length && line[length] == ':') {
      return std::atoll(line.c_str() + length + 1) * 1024;
    }
  }
  return 0;
}

// Runs Step(TStepClock&) -> TOutcome in a child process named Name (up to
// 15 characters: what a profiler shows, e.g. "engine-3" for step 3).
template <class TStepBody>
TForkedStep RunForked(const std::string& Name, TStepBody&& Step) {
  std::fflush(nullptr);
  int channel[2];
  if (pipe(channel) != 0) std::abort();
  const pid_t child = fork();
  if (child < 0) std::abort();
  if (child == 0) {
    close(channel[0]);
    prctl(PR_SET_NAME, Name.substr(0, 15).c_str());
    {
      std::ofstream reset("/proc/self/clear_refs");
      reset << "5";
    }
    const std::int64_t base = ProcessStatusBytes("VmRSS");
    TForkedStep answer;
    try {
      TStepClock clock;
      answer.Outcome = Step(clock);
      if (clock.Seconds() <= 0) clock.Stop();
      answer.Seconds = clock.Seconds();
    } catch (const std::exception& Error) {
      std::fprintf(stderr, "step failed: %s\n", Error.what());
      _exit(2);
    }
    answer.PeakBytes = ProcessStatusBytes("VmHWM") - base;
    if (write(channel[1], &answer, sizeof answer) != static_cast<ssize_t>(sizeof answer)) _exit(3);
    _exit(0);
  }
  close(channel[1]);
  TForkedStep answer;
  const ssize_t got = read(channel[0], &answer, sizeof answer);
  close(channel[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (got != static_cast<ssize_t>(sizeof answer) || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "a forked step failed (status %d)\n", status);
    std::abort();
  }
  return answer;
}

// Whether ORVANE_BENCH_ONLY_STEPS (numbers from 1, separated by commas)
// leaves out step Step (from 0), for profiling some steps alone: a step left
// out answers nothing on every side, without a child.
inline bool StepLeftOut(std::size_t Step) {
  const char* text = std::getenv("ORVANE_BENCH_ONLY_STEPS");
  if (text == nullptr || *text == 0) return false;
  std::string listed = ",";
  listed += text;
  listed += ",";
  std::string wanted = ",";
  wanted += std::to_string(Step + 1);
  wanted += ",";
  return listed.find(wanted) == std::string::npos;
}

// A side whose every step runs in a child of its own (RunStep, with the
// step's clock), named "<Name>-<step from 1>"; it reports the child's time
// and peak memory.
class TForkedSide : public TSide {
 public:
  explicit TForkedSide(std::string Name) : Name_(std::move(Name)) {}

  TOutcome Run(std::size_t Step) override {
    if (StepLeftOut(Step)) {
      Seconds_ = 0;
      Peak_ = 0;
      return {};
    }
    const TForkedStep answer = RunForked(Name_ + "-" + std::to_string(Step + 1),
                                         [&](TStepClock& Clock) { return RunStep(Step, Clock); });
    Seconds_ = answer.Seconds;
    Peak_ = answer.PeakBytes;
    return answer.Outcome;
  }
  double OwnSeconds() const override { return Seconds_; }
  std::int64_t PeakBytes() const override { return Peak_; }

 protected:
  // Runs in the child.
  virtual TOutcome RunStep(std::size_t Step, TStepClock& Clock) = 0;

 private:
  std::string Name_;
  double Seconds_ = 0;
  std::int64_t Peak_ = 0;
};

}  // namespace orvane::bench
