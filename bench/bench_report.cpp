#include "bench/bench_report.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

double nowMs() {
  static const double ticksPerMs = [] {
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    return static_cast<double>(frequency.QuadPart) / 1000.0;
  }();
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return static_cast<double>(now.QuadPart) / ticksPerMs;
}

double medianOf(std::vector<double> samples) {
  if (samples.empty()) return 0;
  std::sort(samples.begin(), samples.end());
  std::size_t middle = samples.size() / 2;
  return samples.size() % 2 ? samples[middle] : (samples[middle - 1] + samples[middle]) / 2;
}

double lowestOf(const std::vector<double>& samples) {
  return samples.empty() ? 0 : *std::min_element(samples.begin(), samples.end());
}

double highestOf(const std::vector<double>& samples) {
  return samples.empty() ? 0 : *std::max_element(samples.begin(), samples.end());
}

std::string number(double value, int decimals, const char* unit) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f%s%s", decimals, value, *unit ? " " : "", unit);
  return text;
}

void printFigure(const std::string& name, const std::vector<double>& samples, int decimals, const char* unit,
                 const std::string& goal, bool met) {
  std::printf("FIGURE\t%s\t%s\t%s\t%s\t%s\t%s\n", name.c_str(), number(medianOf(samples), decimals, unit).c_str(),
              number(lowestOf(samples), decimals, unit).c_str(), number(highestOf(samples), decimals, unit).c_str(),
              goal.c_str(), met ? "yes" : "no");
  std::fflush(stdout);
}

void printStep(const std::string& name, double installer, double floor) {
  std::printf("STEP\t%s\t%s\t%s\n", name.c_str(), number(installer, 1, "ms").c_str(), number(floor, 1, "ms").c_str());
  std::fflush(stdout);
}

void printNote(const std::string& text) {
  std::printf("NOTE\t%s\n", text.c_str());
  std::fflush(stdout);
}

bool quickMode() {
  static const bool quick = [] {
    wchar_t value[8];
    DWORD length = GetEnvironmentVariableW(L"TREVALO_BENCH_QUICK", value, 8);
    return length > 0 && length < 8 && value[0] != L'0';
  }();
  return quick;
}

int roundsOf(int full, int quick) { return quickMode() ? quick : full; }

namespace {
double lastProgressMs = -1e9;
}

void printProgress(const std::string& what) {
  std::printf("PROGRESS\t%s\n", what.c_str());
  std::fflush(stdout);
  lastProgressMs = nowMs();
}

void printRound(const std::string& what, int round, int rounds) {
  if (round == 0 || nowMs() - lastProgressMs >= 5000)
    printProgress(what + ": round " + std::to_string(round + 1) + " of " + std::to_string(rounds));
}

void benchFailed(const std::string& what) {
  std::fflush(stdout);
  std::fprintf(stderr, "bench: %s\n", what.c_str());
  std::exit(1);
}
