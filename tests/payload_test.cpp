#include "engine/payload.h"

#include <windows.h>

#include <gtest/gtest.h>

#include "engine/text.h"
#include "platform/system.h"
#include "tests/windows_support.h"

namespace {

HMODULE loadModule(const std::string& name) {
  std::string path = testDirectory() + "\\" + name;
  return LoadLibraryExW(ptr(path).get(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
}

struct PayloadModule : ::testing::Test {
  void TearDown() override {
    if (payloadModule) FreeLibrary(payloadModule);
    payloadModule = nullptr;
  }
};

TEST_F(PayloadModule, ReadsEachFileWholeByItsName) {
  payloadModule = loadModule("payload_full.dll");
  ASSERT_NE(payloadModule, nullptr);
  std::string fixtures = testDirectory() + "\\fixtures\\";
  const std::pair<const char*, std::string> files[] = {
      {"TREVALO.exe", fixtures + "TREVALO-1048576.exe"},
      {"Uninstall.exe", fixtures + "uninstaller.bin"},
      {"TREVALO.ico", fixtures + "icon.bin"},
  };
  for (const auto& [name, source] : files) {
    std::string data = "left over";
    ASSERT_FALSE(readPayload(name, data)) << name;
    EXPECT_EQ(data, readBytes(source)) << name;
  }
  std::string executable;
  ASSERT_FALSE(readPayload("TREVALO.exe", executable));
  EXPECT_EQ(executable.size(), 1048576u);
}

TEST_F(PayloadModule, MissingNameIsAnError) {
  payloadModule = loadModule("payload_no_uninstaller.dll");
  ASSERT_NE(payloadModule, nullptr);
  std::string data;
  MaybeError failed = readPayload("Uninstall.exe", data);
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->text, "в установщике нет файла Uninstall.exe: " + systemMessage(ERROR_RESOURCE_NAME_NOT_FOUND));
  EXPECT_FALSE(readPayload("TREVALO.ico", data));
  failed = readPayload("TREVALO.exe.tmp", data);
  EXPECT_TRUE(failed);
}

TEST_F(PayloadModule, WithoutAModuleReadsTheExecutableItself) {
  payloadModule = nullptr;
  std::string data;
  ASSERT_FALSE(readPayload("TREVALO.ico", data));
  EXPECT_EQ(data, readBytes(testDirectory() + "\\fixtures\\icon.bin"));
  EXPECT_TRUE(readPayload("TREVALO.exe", data));
}

}  // namespace
