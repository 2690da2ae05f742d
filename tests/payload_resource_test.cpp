// The payload resources of a module linked with the generated payload
// script: each file under its exact name, byte for byte the build input.
// Built by the main build (demo payload) and by a small second build with a
// vendor folder (tests/payload_build).
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "tests/host_path.h"
#include "tests/icon_file.h"

namespace {

struct Payload {
  const wchar_t* name;
  const char* source;
};

const Payload payload[] = {
    {L"TREVALO.exe", TREVALO_PAYLOAD_APP},
    {L"Uninstall.exe", TREVALO_PAYLOAD_UNINSTALLER},
    {L"TREVALO.ico", TREVALO_PAYLOAD_ICON_FILE},
};

// The resource `name` of type RT_RCDATA in this program, or nothing.
bool resourceBytes(const wchar_t* name, std::string& out) {
  HRSRC found = FindResourceW(nullptr, name, MAKEINTRESOURCEW(10));  // RT_RCDATA
  if (!found) return false;
  HGLOBAL loaded = LoadResource(nullptr, found);
  const void* data = loaded ? LockResource(loaded) : nullptr;
  if (!data) return false;
  out.assign(static_cast<const char*>(data), SizeofResource(nullptr, found));
  return true;
}

TEST(PayloadResources, EachFileByteForByteUnderItsName) {
  for (const Payload& p : payload) {
    SCOPED_TRACE(p.source);
    std::string expected = readWholeFile(hostPath(p.source));
    ASSERT_FALSE(expected.empty()) << "cannot read the build input";
    std::string actual;
    ASSERT_TRUE(resourceBytes(p.name, actual)) << "no RCDATA resource of that name";
    EXPECT_EQ(actual.size(), expected.size());
    EXPECT_TRUE(actual == expected) << "resource differs from the build input";
  }
}

TEST(PayloadResources, NamesAreFoundWithoutRegardToCase) {
  std::string bytes;
  EXPECT_TRUE(resourceBytes(L"trevalo.EXE", bytes));
  EXPECT_TRUE(resourceBytes(L"UNINSTALL.EXE", bytes));
  EXPECT_FALSE(resourceBytes(L"TREVALO", bytes));
  EXPECT_FALSE(resourceBytes(L"setup.log", bytes));
}

BOOL CALLBACK countName(HMODULE, LPCWSTR, LPWSTR, LONG_PTR counter) {
  ++*reinterpret_cast<int*>(counter);
  return TRUE;
}

TEST(PayloadResources, ExactlyThreeFiles) {
  int count = 0;
  EnumResourceNamesW(nullptr, MAKEINTRESOURCEW(10), countName, reinterpret_cast<LONG_PTR>(&count));
  EXPECT_EQ(count, 3);
}

#if TREVALO_PAYLOAD_IS_DEMO
TEST(DemoPayload, ApplicationPassesTheInstallersFinalCheck) {
  std::string app;
  ASSERT_TRUE(resourceBytes(L"TREVALO.exe", app));
  EXPECT_GE(app.size(), 1048576u);
  EXPECT_EQ(app.substr(0, 2), "MZ");
  std::string uninstaller;
  ASSERT_TRUE(resourceBytes(L"Uninstall.exe", uninstaller));
  EXPECT_EQ(uninstaller.substr(0, 2), "MZ");
}
#endif

}  // namespace
