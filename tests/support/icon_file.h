// Reading icon files and PNG headers for the icon tests.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

struct IconEntry {
  int width = 0;  // as stored: 0 stands for 256
  int height = 0;
  int colours = 0;
  int reserved = 0;
  int planes = 0;
  int bits = 0;
  std::uint32_t bytes = 0;
  std::uint32_t offset = 0;
};

struct IconFile {
  int reserved = -1;
  int type = -1;
  std::vector<IconEntry> entries;
  std::vector<std::string> images;  // the bytes each entry points at
};

struct PngInfo {
  bool signature = false;    // starts with the PNG signature
  bool chunksValid = false;  // every chunk lies inside, has a good CRC, IHDR first and IEND last
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  int depth = 0;
  int colourType = 0;
};

inline std::string readWholeFile(const std::string& path) {
  std::string data;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return data;
  char buffer[65536];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) data.append(buffer, n);
  std::fclose(f);
  return data;
}

inline std::uint32_t littleEndian(const std::string& d, std::size_t at, int size) {
  std::uint32_t v = 0;
  for (int i = size - 1; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(d[at + i]);
  return v;
}

inline std::uint32_t bigEndian(const std::string& d, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v = v << 8 | static_cast<unsigned char>(d[at + i]);
  return v;
}

// Parses the header and directory of an icon file; entries whose data lie
// outside the file get an empty image. False when the header is cut short.
inline bool parseIconFile(const std::string& d, IconFile& out) {
  if (d.size() < 6) return false;
  out.reserved = static_cast<int>(littleEndian(d, 0, 2));
  out.type = static_cast<int>(littleEndian(d, 2, 2));
  std::size_t count = littleEndian(d, 4, 2);
  if (d.size() < 6 + 16 * count) return false;
  for (std::size_t i = 0; i < count; ++i) {
    std::size_t at = 6 + 16 * i;
    IconEntry e;
    e.width = static_cast<unsigned char>(d[at]);
    e.height = static_cast<unsigned char>(d[at + 1]);
    e.colours = static_cast<unsigned char>(d[at + 2]);
    e.reserved = static_cast<unsigned char>(d[at + 3]);
    e.planes = static_cast<int>(littleEndian(d, at + 4, 2));
    e.bits = static_cast<int>(littleEndian(d, at + 6, 2));
    e.bytes = littleEndian(d, at + 8, 4);
    e.offset = littleEndian(d, at + 12, 4);
    out.entries.push_back(e);
    bool inside = e.offset <= d.size() && e.bytes <= d.size() - e.offset;
    out.images.push_back(inside ? d.substr(e.offset, e.bytes) : std::string());
  }
  return true;
}

inline std::uint32_t crc32(const std::string& d, std::size_t at, std::size_t length) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (std::size_t i = at; i < at + length; ++i) {
    crc ^= static_cast<unsigned char>(d[i]);
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return crc ^ 0xFFFFFFFFu;
}

inline PngInfo parsePng(const std::string& d) {
  PngInfo info;
  static const char signature[] = "\x89PNG\r\n\x1a\n";
  info.signature = d.size() >= 8 && d.compare(0, 8, signature, 8) == 0;
  if (!info.signature) return info;
  std::size_t at = 8;
  bool first = true;
  bool ended = false;
  while (at + 12 <= d.size() && !ended) {
    std::uint32_t length = bigEndian(d, at);
    if (length > d.size() - at - 12) return info;
    std::string kind = d.substr(at + 4, 4);
    if (first != (kind == "IHDR")) return info;
    if (crc32(d, at + 4, length + 4) != bigEndian(d, at + 8 + length)) return info;
    if (kind == "IHDR") {
      if (length != 13) return info;
      info.width = bigEndian(d, at + 8);
      info.height = bigEndian(d, at + 12);
      info.depth = static_cast<unsigned char>(d[at + 16]);
      info.colourType = static_cast<unsigned char>(d[at + 17]);
    }
    ended = kind == "IEND";
    first = false;
    at += 12 + length;
  }
  info.chunksValid = ended && at == d.size();
  return info;
}
