// Every resource of a built executable, read through the loader as data (so
// a 64-bit test reads a 32-bit file and the other way round), and what the
// tests hold the executables' one manifest to.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "core/text.h"

using namespace trevalo;

// A resource's type and name as text: "#3" for numbers, the name otherwise.
inline std::string resourceKey(const wchar_t* id) {
  if (IS_INTRESOURCE(id)) return "#" + std::to_string(reinterpret_cast<ULONG_PTR>(id));
  return fromUtf16(id);
}

struct PeResource {
  std::string type, name;
  WORD language;
  std::string data;
};

namespace pe_resources_detail {

struct Walk {
  HMODULE module;
  std::vector<PeResource> found;
};

inline BOOL CALLBACK onLanguage(HMODULE module, LPCWSTR type, LPCWSTR name, WORD language, LONG_PTR param) {
  auto* walk = reinterpret_cast<Walk*>(param);
  PeResource r{resourceKey(type), resourceKey(name), language, {}};
  HRSRC res = FindResourceExW(module, type, name, language);
  if (res) {
    const void* bytes = LockResource(LoadResource(module, res));
    if (bytes) r.data.assign(static_cast<const char*>(bytes), SizeofResource(module, res));
  }
  walk->found.push_back(r);
  return TRUE;
}

inline BOOL CALLBACK onName(HMODULE module, LPCWSTR type, LPWSTR name, LONG_PTR param) {
  EnumResourceLanguagesW(module, type, name, onLanguage, param);
  return TRUE;
}

inline BOOL CALLBACK onType(HMODULE module, LPWSTR type, LONG_PTR param) {
  EnumResourceNamesW(module, type, onName, param);
  return TRUE;
}

}  // namespace pe_resources_detail

inline std::vector<PeResource> resourcesOf(const std::string& path) {
  pe_resources_detail::Walk walk{};
  walk.module = LoadLibraryExW(ptr(path).get(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  EXPECT_NE(walk.module, nullptr) << path;
  if (!walk.module) return {};
  EnumResourceTypesW(walk.module, pe_resources_detail::onType, reinterpret_cast<LONG_PTR>(&walk));
  FreeLibrary(walk.module);
  return walk.found;
}

// The manifests (type 24) among `resources`.
inline std::vector<PeResource> manifestsOf(const std::vector<PeResource>& resources) {
  std::vector<PeResource> manifests;
  for (const PeResource& r : resources)
    if (r.type == "#24") manifests.push_back(r);
  return manifests;
}

// One manifest, id 1 (the one Windows reads when it starts the program), in
// English-US, the bytes of `source`, whose elements are exactly the trust
// information asking for the invoker's rights: no DPI setting, supported-OS
// list or dependency that would change how Windows treats the program.
inline void expectAsInvokerManifestOnly(const std::vector<PeResource>& resources, const std::string& source) {
  std::vector<PeResource> manifests = manifestsOf(resources);
  ASSERT_EQ(manifests.size(), 1u) << "exactly one manifest";
  const PeResource& m = manifests[0];
  EXPECT_EQ(m.name, "#1") << "CREATEPROCESS_MANIFEST_RESOURCE_ID";
  EXPECT_EQ(m.language, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));
  EXPECT_EQ(m.data, source) << "the manifest is the source file, byte for byte";

  std::vector<std::string> elements;
  static const std::regex element("<([A-Za-z][A-Za-z0-9:]*)");
  for (auto it = std::sregex_iterator(m.data.begin(), m.data.end(), element); it != std::sregex_iterator(); ++it)
    elements.push_back((*it)[1]);
  EXPECT_EQ(elements, (std::vector<std::string>{"assembly", "trustInfo", "security", "requestedPrivileges",
                                                "requestedExecutionLevel"}));
  static const std::regex level("<requestedExecutionLevel\\s+level=\"([^\"]*)\"\\s+uiAccess=\"([^\"]*)\"\\s*/>");
  std::smatch found;
  ASSERT_TRUE(std::regex_search(m.data, found, level)) << m.data;
  EXPECT_EQ(found[1], "asInvoker");
  EXPECT_EQ(found[2], "false");
  EXPECT_NE(m.data.find("xmlns=\"urn:schemas-microsoft-com:asm.v3\""), std::string::npos) << "trustInfo namespace";
}
