#include "engine/log.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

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
