#include "bench/bench_report.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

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

void benchFailed(const std::string& what) {
  std::fflush(stdout);
  std::fprintf(stderr, "bench: %s\n", what.c_str());
  std::exit(1);
}
