#include "engine/uninstall_entry.h"

#include <gtest/gtest.h>

using namespace trevalo;

namespace {

using Args = std::vector<std::string>;

TEST(UninstallValues, SevenInOrder) {
  auto values = uninstallValues("C:\\Users\\Мария Иванова\\AppData\\Local\\TREVALO");
  ASSERT_EQ(values.size(), 7u);
  const std::pair<const char*, const char*> expected[] = {
      {"DisplayName", "TREVALO"},
      {"DisplayVersion", "1.0.9"},
      {"Publisher", "TREVALO"},
      {"InstallLocation", "C:\\Users\\Мария Иванова\\AppData\\Local\\TREVALO"},
      {"DisplayIcon", "C:\\Users\\Мария Иванова\\AppData\\Local\\TREVALO\\TREVALO.exe"},
      {"UninstallString", "\"C:\\Users\\Мария Иванова\\AppData\\Local\\TREVALO\\Uninstall.exe\""},
      {"Comments", "TREVALO — стратегия для европейской рулетки"},
  };
  for (std::size_t i = 0; i < 7; ++i) {
    EXPECT_EQ(values[i].name, expected[i].first);
    EXPECT_EQ(values[i].data, expected[i].second);
  }
}

TEST(RegAddArguments, NineWithNameAndDataAsSingleArguments) {
  EXPECT_EQ(regAddArguments({"UninstallString", "\"C:\\a b\\Uninstall.exe\""}),
            (Args{"add", "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\TREVALO", "/v",
                  "UninstallString", "/t", "REG_SZ", "/d", "\"C:\\a b\\Uninstall.exe\"", "/f"}));
}

}  // namespace
