#include "engine/uninstall_entry.h"

#include <gtest/gtest.h>

#include "tests/support/install_oracle.h"

using namespace trevalo;

namespace {

using Args = std::vector<std::string>;

TEST(UninstallValues, SevenInOrder) {
  const std::string dir = "C:\\Users\\Мария Иванова\\AppData\\Local\\TREVALO";
  auto values = uninstallValues(dir);
  ASSERT_EQ(values.size(), 7u);
  const std::vector<ExpectedValue> expected = expectedUninstallValues(dir);
  ASSERT_EQ(expected.size(), values.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(values[i].name, expected[i].name);
    EXPECT_EQ(values[i].data, expected[i].data);
  }
}

TEST(RegAddArguments, NineWithNameAndDataAsSingleArguments) {
  EXPECT_EQ(regAddArguments({"UninstallString", "\"C:\\a b\\Uninstall.exe\""}),
            (Args{"add", expectedUninstallKey(), "/v", "UninstallString", "/t", "REG_SZ", "/d",
                  "\"C:\\a b\\Uninstall.exe\"", "/f"}));
}

}  // namespace
