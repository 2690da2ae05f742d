#include "tests/support/png.h"

#include <algorithm>
#include <array>

namespace {

void putBigEndian(std::string& out, std::uint32_t value) {
  out += static_cast<char>(value >> 24);
  out += static_cast<char>(value >> 16);
  out += static_cast<char>(value >> 8);
  out += static_cast<char>(value);
}

void putChunk(std::string& out, std::string_view type, std::string_view data) {
  putBigEndian(out, static_cast<std::uint32_t>(data.size()));
  std::string typed(type);
  typed += data;
  out += typed;
  putBigEndian(out, crc32(typed));
}

// A zlib stream of stored (uncompressed) deflate blocks.
std::string storedZlib(std::string_view data) {
  constexpr std::size_t maxBlock = 65535;
  std::string out = "\x78\x01";  // deflate, 32 KiB window, no dictionary, check bits
  std::size_t offset = 0;
  do {
    std::size_t length = std::min(maxBlock, data.size() - offset);
    bool last = offset + length == data.size();
    out += static_cast<char>(last ? 1 : 0);  // BFINAL, BTYPE 00
    out += static_cast<char>(length & 0xFF);
    out += static_cast<char>(length >> 8);
    out += static_cast<char>(~length & 0xFF);
    out += static_cast<char>((~length >> 8) & 0xFF);
    out.append(data.substr(offset, length));
    offset += length;
  } while (offset < data.size());
  putBigEndian(out, adler32(data));
  return out;
}

}  // namespace

std::uint32_t crc32(std::string_view bytes) {
  static const std::array<std::uint32_t, 256> table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t n = 0; n < 256; ++n) {
      std::uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  std::uint32_t c = 0xFFFFFFFFu;
  for (char b : bytes) c = table[(c ^ static_cast<std::uint8_t>(b)) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

std::uint32_t adler32(std::string_view bytes) {
  constexpr std::uint32_t modulus = 65521;
  std::uint32_t a = 1, b = 0;
  for (char byte : bytes) {
    a = (a + static_cast<std::uint8_t>(byte)) % modulus;
    b = (b + a) % modulus;
  }
  return (b << 16) | a;
}

std::string encodePng(std::uint32_t width, std::uint32_t height, std::string_view rgb) {
  if (width == 0 || height == 0 || width > rgb.size() / 3) return {};
  std::size_t rowBytes = static_cast<std::size_t>(width) * 3;
  if (rgb.size() % rowBytes != 0 || rgb.size() / rowBytes != height) return {};

  // Every row starts with filter type 0: the bytes as they are.
  std::string raw;
  raw.reserve((rowBytes + 1) * height);
  for (std::uint32_t y = 0; y < height; ++y) {
    raw += '\0';
    raw.append(rgb.substr(y * rowBytes, rowBytes));
  }

  std::string header;
  putBigEndian(header, width);
  putBigEndian(header, height);
  header += '\x08';  // bit depth
  header += '\x02';  // colour type: RGB
  header += '\0';    // compression: deflate
  header += '\0';    // filter method: adaptive
  header += '\0';    // no interlace

  std::string out = "\x89PNG\r\n\x1a\n";
  putChunk(out, "IHDR", header);
  putChunk(out, "IDAT", storedZlib(raw));
  putChunk(out, "IEND", {});
  return out;
}
