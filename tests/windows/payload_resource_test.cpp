// The payload resources of a module linked with the generated payload
// script: each file read by its exact name decompresses to the build input,
// byte for byte.
// Built by the main build (demo payload) and by a small second build with a
// vendor folder (tests/payload_build).
#include <windows.h>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/text.h"
#include "engine/payload.h"
#include "tests/support/host_path.h"
#include "tests/support/icon_file.h"

using namespace trevalo;

namespace {

struct Payload {
  const char* name;
  const char* source;
};

const Payload payload[] = {
    {"TREVALO.exe", TREVALO_PAYLOAD_APP},
    {"Uninstall.exe", TREVALO_PAYLOAD_UNINSTALLER},
    {"TREVALO.ico", TREVALO_PAYLOAD_ICON_FILE},
};

// File by file, and all at once as the install's prefetch decodes them
// (there the x86 filter is undone only after the whole stream, whose later
// programs copy from the earlier ones' filtered bytes).
TEST(PayloadResources, EachFileDecompressesToTheBuildInput) {
  const char* const names[] = {payload[0].name, payload[1].name, payload[2].name};
  DecodedFile files[3];
  std::unique_ptr<unsigned char[], FreeMemory> stream;
  decodePayload(names, 3, files, stream);
  for (std::size_t i = 0; i < 3; ++i) {
    const Payload& p = payload[i];
    SCOPED_TRACE(p.source);
    std::string expected = readWholeFile(hostPath(p.source));
    ASSERT_FALSE(expected.empty()) << "cannot read the build input";
    std::string actual;
    MaybeError failed = readPayload(p.name, actual);
    ASSERT_FALSE(failed) << failed->text;
    EXPECT_EQ(actual.size(), expected.size());
    EXPECT_TRUE(actual == expected) << "decompressed file differs from the build input";

    const DecodedFile& file = files[i];
    ASSERT_FALSE(file.failed) << file.failed->text;
    std::string_view atOnce = decodedBytes(file, stream.get());
    EXPECT_TRUE(atOnce == expected) << "decoded at once, the file differs from the build input";
  }
}

TEST(PayloadResources, NamesAreFoundWithoutRegardToCase) {
  std::string bytes;
  EXPECT_FALSE(readPayload("trevalo.EXE", bytes));
  EXPECT_FALSE(readPayload("UNINSTALL.EXE", bytes));
  EXPECT_TRUE(readPayload("TREVALO", bytes));
  EXPECT_TRUE(readPayload("setup.log", bytes));
}

BOOL CALLBACK addName(HMODULE module, LPCWSTR type, LPWSTR name, LONG_PTR names) {
  HRSRC found = FindResourceW(module, name, type);
  // A numbered resource has no place here; it shows as "#" in the list.
  std::string text = IS_INTRESOURCE(name) ? std::string("#") : fromUtf16(name);
  reinterpret_cast<std::map<std::string, DWORD>*>(names)->emplace(text, SizeofResource(module, found));
  return TRUE;
}

// The three files' records and the one stream that holds them all, smaller
// than the files it holds.
TEST(PayloadResources, ThreeFilesInOneCompressedStream) {
  std::map<std::string, DWORD> names;
  EnumResourceNamesW(nullptr, MAKEINTRESOURCEW(10), addName, reinterpret_cast<LONG_PTR>(&names));
  std::vector<std::string> listed;
  std::size_t carried = 0;
  for (const auto& [name, size] : names) {
    listed.push_back(name);
    carried += size;
  }
  EXPECT_EQ(listed, (std::vector<std::string>{"PAYLOAD1", "TREVALO.EXE", "TREVALO.ICO", "UNINSTALL.EXE"}));
  std::size_t plain = 0;
  for (const Payload& p : payload) plain += readWholeFile(hostPath(p.source)).size();
  EXPECT_LT(carried, plain);
}

#if TREVALO_PAYLOAD_IS_DEMO
TEST(DemoPayload, ApplicationPassesTheInstallersFinalCheck) {
  std::string app;
  ASSERT_FALSE(readPayload("TREVALO.exe", app));
  EXPECT_GE(app.size(), 1048576u);
  EXPECT_EQ(app.substr(0, 2), "MZ");
  std::string uninstaller;
  ASSERT_FALSE(readPayload("Uninstall.exe", uninstaller));
  EXPECT_EQ(uninstaller.substr(0, 2), "MZ");
}
#endif

}  // namespace
