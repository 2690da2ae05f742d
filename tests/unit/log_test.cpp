#include "core/log.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <string>

using namespace trevalo;

namespace {

std::tm at(int year, int month, int day, int hour, int minute, int second) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  return t;
}

TEST(LogEntry, DateTimePrefixAndOneLineFeed) {
  std::tm t = at(2026, 3, 7, 9, 5, 2);
  EXPECT_EQ(logEntry(t, "TREVALO Setup v9 started"), "2026/03/07 09:05:02 TREVALO Setup v9 started\n");
  EXPECT_EQ(logEntry(t, "ends with feed\n"), "2026/03/07 09:05:02 ends with feed\n");
  EXPECT_EQ(logEntry(t, "two\nlines"), "2026/03/07 09:05:02 two\nlines\n");
  EXPECT_EQ(logEntry(t, ""), "2026/03/07 09:05:02 \n");
  EXPECT_EQ(logEntry(at(2026, 12, 31, 23, 59, 59), "x"), "2026/12/31 23:59:59 x\n");
}

// Fields no calendar gives (and years past 9999) still come out exactly as
// "%04d/%02d/%02d %02d:%02d:%02d " prints them into a 64-byte buffer.
TEST(LogEntry, FieldsOutOfRangeAsPrintfPrintsThem) {
  const int cases[][6] = {
      // tm_year, tm_mon, tm_mday, tm_hour, tm_min, tm_sec
      {10445, 0, 1, 2, 3, 4},
      {-1905, -3, 0, -1, 100, -40},
      {-1901, 9, -9, 999, 0, 61},
      {INT_MIN, INT_MIN, INT_MIN, INT_MIN, INT_MIN, INT_MIN},
      {INT_MAX - 1900, INT_MAX - 1, INT_MAX, INT_MAX, INT_MAX, INT_MAX},
  };
  for (const auto& c : cases) {
    std::tm t{};
    t.tm_year = c[0];
    t.tm_mon = c[1];
    t.tm_mday = c[2];
    t.tm_hour = c[3];
    t.tm_min = c[4];
    t.tm_sec = c[5];
    char prefix[64];
    std::snprintf(prefix, sizeof prefix, "%04d/%02d/%02d %02d:%02d:%02d ", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                  t.tm_hour, t.tm_min, t.tm_sec);
    EXPECT_EQ(logEntry(t, "x"), std::string(prefix) + "x\n") << prefix;
  }
}

TEST(LogMessage, GoesToTheRedirectedFileThenBackToStderr) {
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  logToFile(file);
  logMessage("первая");
  logMessage("вторая\n");
  logToFile(nullptr);
  logMessage("to stderr, not the file");

  std::rewind(file);
  std::string content;
  char buffer[256];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) content.append(buffer, n);
  std::fclose(file);

  // "YYYY/MM/DD HH:MM:SS " is 20 bytes.
  ASSERT_EQ(content.size(), 20 + std::string("первая\n").size() + 20 + std::string("вторая\n").size());
  EXPECT_EQ(content.substr(20, std::string("первая\n").size()), "первая\n");
  EXPECT_EQ(content[4], '/');
  EXPECT_EQ(content[7], '/');
  EXPECT_EQ(content[13], ':');
  EXPECT_EQ(content.find("to stderr"), std::string::npos);
}

}  // namespace
