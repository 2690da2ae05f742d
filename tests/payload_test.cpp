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

// A damaged download is told as such and leaves the caller's buffer alone.
// The files before the damage in the stream (the icon comes first) still read.
TEST_F(PayloadModule, DamagedDataIsAnErrorSayingSo) {
  const struct {
    const char* module;
    const char* what;
  } cases[] = {
      {"payload_flipped.dll", "сжатые данные не читаются"},
      {"payload_cut.dll", "сжатые данные не читаются"},
      {"payload_wrong_digest.dll", "контрольная сумма не совпадает"},
  };
  std::string icon = readBytes(testDirectory() + "\\fixtures\\icon.bin");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.module);
    payloadModule = loadModule(c.module);
    ASSERT_NE(payloadModule, nullptr);
    std::string data = "left over";
    MaybeError failed = readPayload("TREVALO.exe", data);
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->text, std::string("данные установщика повреждены (") + c.what + "), скачайте установщик заново");
    EXPECT_EQ(data, "left over");
    ASSERT_FALSE(readPayload("TREVALO.ico", data));
    EXPECT_EQ(data, icon);
    FreeLibrary(payloadModule);
    payloadModule = nullptr;
  }
}

// The files are carried compressed: the module is far smaller than they are.
TEST_F(PayloadModule, CarriedCompressed) {
  std::string fixtures = testDirectory() + "\\fixtures\\";
  std::size_t plain = readBytes(fixtures + "TREVALO-1048576.exe").size() + readBytes(fixtures + "uninstaller.bin").size() +
                      readBytes(fixtures + "icon.bin").size();
  std::size_t module = readBytes(testDirectory() + "\\payload_full.dll").size();
  EXPECT_LT(module * 10, plain);
}

TEST_F(PayloadModule, WithoutAModuleReadsTheExecutableItself) {
  payloadModule = nullptr;
  std::string data;
  ASSERT_FALSE(readPayload("TREVALO.ico", data));
  EXPECT_EQ(data, readBytes(testDirectory() + "\\fixtures\\icon.bin"));
  EXPECT_TRUE(readPayload("TREVALO.exe", data));
}

}  // namespace
