#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

// The console report, plus a record of each benchmark's time and counters for the
// summary that follows it: the median over the repetitions, or over the runs when
// there are no aggregates.
namespace orl::bench {

class SummaryReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override;

  // Milliseconds per iteration; false when the benchmark did not run or failed.
  bool Time(const std::string& name, double& ms) const { return Value(name, kTime, ms); }
  // A counter's value; false when the benchmark did not run, failed or has no such counter.
  bool Value(const std::string& name, const std::string& key, double& value) const;
  // A counter's (or kTime's) value in another aggregate over the repetitions ("min").
  bool Aggregate(const std::string& name, const std::string& aggregate, const std::string& key,
                 double& value) const;

  static constexpr const char* kTime = "time (ms)";
  // Why the benchmark was skipped; empty when it was not.
  std::string Error(const std::string& name) const;

 private:
  // By benchmark, then by aggregate name, then by kTime or counter name.
  std::map<std::string, std::map<std::string, std::map<std::string, double>>> aggregates_;
  std::map<std::string, std::map<std::string, std::vector<double>>> samples_;
  std::map<std::string, std::string> errors_;
};

// Prints the tables of ratios, the texture and start-up results and the memory
// measurements, in Markdown, to standard output.
void PrintSummary(const SummaryReporter& results);

}  // namespace orl::bench
