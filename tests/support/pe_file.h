// What the tests read out of a built Windows executable's headers, from its
// bytes alone, so a 64-bit test program can check a 32-bit file and the
// other way round.
#pragma once

#include <cstdint>
#include <set>
#include <string>

#include "tests/support/icon_file.h"

// The machine and optional-header kind a build makes (set per build, so the
// same checks hold the i686 and the x86-64 executables to their own kind).
#ifndef TREVALO_PE_MACHINE
#define TREVALO_PE_MACHINE 0x14C
#endif
#ifndef TREVALO_PE_MAGIC
#define TREVALO_PE_MAGIC 0x10B
#endif

struct PeFacts {
  bool valid = false;
  unsigned machine = 0;
  unsigned magic = 0;  // 0x10B PE32, 0x20B PE32+
  unsigned subsystem = 0;
  unsigned osMajor = 0, osMinor = 0;
  unsigned subsystemMajor = 0, subsystemMinor = 0;
  std::set<std::string> imports;  // lower case
  std::set<std::string> sections;
};

inline std::string lowerAscii(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

inline PeFacts readPe(const std::string& d) {
  PeFacts pe;
  if (d.size() < 0x40 || d.compare(0, 2, "MZ") != 0) return pe;
  std::size_t nt = littleEndian(d, 0x3C, 4);
  if (nt + 24 + 96 > d.size() || d.compare(nt, 4, std::string("PE\0\0", 4)) != 0) return pe;
  pe.machine = littleEndian(d, nt + 4, 2);
  std::size_t sectionCount = littleEndian(d, nt + 6, 2);
  std::size_t optionalSize = littleEndian(d, nt + 20, 2);
  std::size_t opt = nt + 24;
  pe.magic = littleEndian(d, opt, 2);
  if (pe.magic != 0x10B && pe.magic != 0x20B) return pe;
  pe.osMajor = littleEndian(d, opt + 40, 2);
  pe.osMinor = littleEndian(d, opt + 42, 2);
  pe.subsystemMajor = littleEndian(d, opt + 48, 2);
  pe.subsystemMinor = littleEndian(d, opt + 50, 2);
  pe.subsystem = littleEndian(d, opt + 68, 2);
  // Data directory 1, the imports: PE32+ has four wider fields before it.
  std::size_t directories = opt + (pe.magic == 0x10B ? 96 : 112);
  std::uint32_t importRva = littleEndian(d, directories + 8, 4);
  std::size_t sections = opt + optionalSize;
  auto fileOffset = [&](std::uint32_t rva) -> std::size_t {
    for (std::size_t i = 0; i < sectionCount; ++i) {
      std::size_t s = sections + 40 * i;
      std::uint32_t va = littleEndian(d, s + 12, 4), size = littleEndian(d, s + 16, 4),
                    raw = littleEndian(d, s + 20, 4);
      if (rva >= va && rva < va + size) return raw + (rva - va);
    }
    return d.size();
  };
  for (std::size_t i = 0; i < sectionCount && sections + 40 * (i + 1) <= d.size(); ++i) {
    std::string name = d.substr(sections + 40 * i, 8);
    std::size_t nameEnd = name.find('\0');
    name = name.substr(0, nameEnd);
    if (!name.empty() && name[0] == '/') {
      // A long name: an offset into the COFF string table.
      std::size_t table = littleEndian(d, nt + 12, 4) + 18 * littleEndian(d, nt + 16, 4);
      std::size_t at = table + std::stoul(name.substr(1));
      if (at < d.size()) name = d.substr(at, d.find('\0', at) - at);
    }
    pe.sections.insert(name);
  }
  for (std::size_t desc = fileOffset(importRva); desc + 20 <= d.size(); desc += 20) {
    std::uint32_t nameRva = littleEndian(d, desc + 12, 4);
    if (nameRva == 0) break;
    std::size_t at = fileOffset(nameRva);
    if (at >= d.size()) return pe;
    pe.imports.insert(lowerAscii(d.substr(at, d.find('\0', at) - at)));
  }
  pe.valid = true;
  return pe;
}
