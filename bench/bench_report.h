// Figures as the benchmark programs print them, one line each, for
// tools/bench.sh to gather into one table:
//   FIGURE <tab> name <tab> median <tab> min <tab> max <tab> goal <tab> yes|no
//   STEP   <tab> name <tab> installer median <tab> floor median
//   NOTE   <tab> text
//   PROGRESS <tab> what is being measured (tools/bench.sh shows it at once)
// Every figure is a median over repeated runs; its goal is judged on the
// median.
#pragma once

#include <string>
#include <vector>

// Milliseconds on the performance counter, from an arbitrary origin.
double nowMs();

double medianOf(std::vector<double> samples);
double lowestOf(const std::vector<double>& samples);
double highestOf(const std::vector<double>& samples);

// A number with `decimals` digits after the point and an optional unit.
std::string number(double value, int decimals, const char* unit = "");

// One FIGURE line: the samples' median, min and max shown with `decimals`
// and `unit`, the goal as text, and whether the median meets it.
void printFigure(const std::string& name, const std::vector<double>& samples, int decimals, const char* unit,
                 const std::string& goal, bool met);

void printStep(const std::string& name, double installer, double floor);
void printNote(const std::string& text);

// The quick mode (TREVALO_BENCH_QUICK=1 in the environment): every figure
// of a full run from fewer rounds, to show that each benchmark still runs;
// its medians are not the ones goals are judged on.
bool quickMode();

// `full`, or `quick` in the quick mode.
int roundsOf(int full, int quick);

// One PROGRESS line: what the program measures now.
void printProgress(const std::string& what);

// A PROGRESS line for round `round` (from 0) of `rounds` in `what`, at the
// first round and then whenever 5 s have passed since the last progress
// line, so a long phase still shows that it moves.
void printRound(const std::string& what, int round, int rounds);

// Prints "bench: <what>" on the standard error stream and ends the program
// with exit code 1: a benchmark that cannot run its work prints no figure.
[[noreturn]] void benchFailed(const std::string& what);
