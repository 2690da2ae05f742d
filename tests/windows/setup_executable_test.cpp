// The built TREVALO-Setup.exe as a file: its headers and every resource it
// carries, read back out of the executable itself.
#include <windows.h>

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/text.h"
#include "engine/payload.h"
#include "tests/support/host_path.h"
#include "tests/support/icon_file.h"
#include "tests/support/pe_file.h"
#include "tests/support/pe_resources.h"

using namespace trevalo;

namespace {

const WORD english = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);

std::string setupPath() { return hostPath(TREVALO_SETUP_EXE); }

std::vector<PeResource> allResources() { return resourcesOf(setupPath()); }

TEST(SetupExecutable, HeadersOfAGuiProgramForWindows10) {
  PeFacts pe = readPe(readWholeFile(setupPath()));
  ASSERT_TRUE(pe.valid);
  EXPECT_EQ(pe.machine, TREVALO_PE_MACHINE) << "machine: i386 (x86-64 in the x86-64 build)";
  EXPECT_EQ(pe.magic, TREVALO_PE_MAGIC) << "PE32 (PE32+ in the x86-64 build)";
  EXPECT_EQ(pe.osMajor, 10u) << "major OS version";
  EXPECT_EQ(pe.osMinor, 0u) << "minor OS version";
  EXPECT_EQ(pe.subsystemMajor, 10u) << "major subsystem version";
  EXPECT_EQ(pe.subsystemMinor, 0u) << "minor subsystem version";
  EXPECT_EQ(pe.subsystem, 2u) << "subsystem: Windows GUI";
}

TEST(SetupExecutable, CarriesThePayloadAndOneIconGroupAndNothingElse) {
  std::map<std::string, std::vector<std::string>> names;
  for (const PeResource& f : allResources()) {
    EXPECT_EQ(f.language, english) << f.type << " " << f.name;
    names[f.type].push_back(f.name);
  }
  // No version resource (16): only icons, the payload, the icon group and
  // the one manifest.
  std::map<std::string, std::vector<std::string>> expected = {
      {"#3", {"#1", "#2", "#3", "#4", "#5", "#6", "#7"}},
      {"#10", {"PAYLOAD1", "TREVALO.EXE", "TREVALO.ICO", "UNINSTALL.EXE"}},
      {"#14", {"#1"}},
      {"#24", {"#1"}},
  };
  EXPECT_EQ(names, expected);
}

TEST(SetupExecutable, ManifestAsksForTheInvokersRightsAndNothingElse) {
  // Without it Windows takes a 32-bit "...Setup.exe" for an installer and
  // asks for an administrator before it starts.
  expectAsInvokerManifestOnly(allResources(), readWholeFile(hostPath(TREVALO_MANIFEST)));
}

// Read the way the installer reads them, the files are byte for byte the
// build inputs; the executable carries them compressed.
TEST(SetupExecutable, PayloadDecompressesToTheBuildInputs) {
  HMODULE module = LoadLibraryExW(ptr(setupPath()).get(), nullptr,
                                  LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  ASSERT_NE(module, nullptr);
  setPayloadModuleForTesting(module);
  const std::pair<const char*, const char*> files[] = {
      {"TREVALO.exe", TREVALO_PAYLOAD_APP},
      {"Uninstall.exe", TREVALO_PAYLOAD_UNINSTALLER},
      {"TREVALO.ico", TREVALO_PAYLOAD_ICON_FILE},
  };
  std::size_t plain = 0;
  for (const auto& [name, source] : files) {
    std::string expected = readWholeFile(hostPath(source));
    std::string data;
    MaybeError failed = readPayload(name, data);
    EXPECT_FALSE(failed) << name << ": " << failed->text;
    EXPECT_TRUE(data == expected) << name << " differs from " << source;
    plain += expected.size();
  }
  setPayloadModuleForTesting(nullptr);
  FreeLibrary(module);

  std::size_t carried = 0;
  for (const PeResource& f : allResources())
    if (f.type == "#10") carried += f.data.size();
  EXPECT_LT(carried * 2, plain) << "the payload is carried compressed";

  // TREVALO.ico's images are carried once, as the icon group: its record
  // says the stream holds only the file's head.
  int records = 0;
  for (const PeResource& f : allResources()) {
    if (f.type != "#10" || f.name != "TREVALO.ICO") continue;
    ++records;
    ASSERT_EQ(f.data.size(), 56u);
    EXPECT_EQ(static_cast<unsigned char>(f.data[7]) & 0x80, 0x80) << "the icon's images are stored twice";
  }
  EXPECT_EQ(records, 1);
}

TEST(SetupExecutable, IconGroupOverTheSevenImagesOfTheIconFile) {
  IconFile icon;
  ASSERT_TRUE(parseIconFile(readWholeFile(hostPath(TREVALO_PAYLOAD_ICON_FILE)), icon));
  ASSERT_EQ(icon.images.size(), 7u);

  std::string group;
  std::map<std::string, std::string> images;
  for (const PeResource& f : allResources()) {
    if (f.type == "#14") group = f.data;
    if (f.type == "#3") images[f.name] = f.data;
  }
  ASSERT_EQ(group.size(), 6u + 14u * 7u);
  EXPECT_EQ(littleEndian(group, 0, 2), 0u);
  EXPECT_EQ(littleEndian(group, 2, 2), 1u);
  EXPECT_EQ(littleEndian(group, 4, 2), 7u);
  const int sizes[] = {16, 24, 32, 48, 64, 128, 256};
  for (int i = 0; i < 7; ++i) {
    SCOPED_TRACE(sizes[i]);
    std::size_t at = 6 + 14 * i;
    unsigned side = sizes[i] == 256 ? 0 : sizes[i];
    EXPECT_EQ(littleEndian(group, at, 1), side) << "width";
    EXPECT_EQ(littleEndian(group, at + 1, 1), side) << "height";
    EXPECT_EQ(littleEndian(group, at + 2, 1), 0u) << "colour count";
    EXPECT_EQ(littleEndian(group, at + 3, 1), 0u) << "reserved";
    EXPECT_EQ(littleEndian(group, at + 4, 2), 0u) << "planes";
    EXPECT_EQ(littleEndian(group, at + 6, 2), 32u) << "bits per pixel";
    EXPECT_EQ(littleEndian(group, at + 8, 4), icon.images[i].size()) << "bytes";
    EXPECT_EQ(littleEndian(group, at + 12, 2), static_cast<unsigned>(i + 1)) << "image id";
    std::string image = images["#" + std::to_string(i + 1)];
    EXPECT_EQ(image, icon.images[i]) << "image " << i + 1 << " differs from the icon file's";
    PngInfo png = parsePng(image);
    EXPECT_TRUE(png.signature && png.chunksValid);
    EXPECT_EQ(png.width, static_cast<std::uint32_t>(sizes[i]));
    EXPECT_EQ(png.depth, 8);
    EXPECT_EQ(png.colourType, 6) << "RGBA";
  }
}

TEST(SetupExecutable, ImportsOnlyTheSystemLibrariesItNeeds) {
  PeFacts pe = readPe(readWholeFile(setupPath()));
  ASSERT_TRUE(pe.valid);
  EXPECT_EQ(pe.imports, (std::set<std::string>{"gdi32.dll", "kernel32.dll", "msvcrt.dll", "user32.dll"}));
}

}  // namespace
