#include "tests/support/png.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

std::string bytes(std::initializer_list<int> list) {
  std::string out;
  for (int b : list) out += static_cast<char>(b);
  return out;
}

std::uint32_t bigEndian(const std::string& s, std::size_t at) {
  auto b = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<std::uint8_t>(s[at + i])); };
  return (b(0) << 24) | (b(1) << 16) | (b(2) << 8) | b(3);
}

TEST(Checksums, KnownValues) {
  EXPECT_EQ(crc32("123456789"), 0xCBF43926u);
  EXPECT_EQ(crc32(""), 0u);
  EXPECT_EQ(crc32("IEND"), 0xAE426082u);
  EXPECT_EQ(adler32("Wikipedia"), 0x11E60398u);
  EXPECT_EQ(adler32(""), 1u);
}

TEST(EncodePng, TwoByTwoMatchesAnIndependentEncoder) {
  // The same image written by Python's zlib (level 0) and struct modules.
  std::string rgb = bytes({255, 0, 0, 0, 255, 0, 0, 0, 255, 7, 13, 34});
  std::string expected = bytes({
      0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52, 0x00,
      0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x08, 0x02, 0x00, 0x00, 0x00, 0xFD, 0xD4, 0x9A, 0x73, 0x00,
      0x00, 0x00, 0x19, 0x49, 0x44, 0x41, 0x54, 0x78, 0x01, 0x01, 0x0E, 0x00, 0xF1, 0xFF, 0x00, 0xFF, 0x00,
      0x00, 0x00, 0xFF, 0x00, 0x00, 0x00, 0x00, 0xFF, 0x07, 0x0D, 0x22, 0x1A, 0x45, 0x03, 0x34, 0x1F, 0x01,
      0xA1, 0x7B, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82,
  });
  EXPECT_EQ(encodePng(2, 2, rgb), expected);
}

TEST(EncodePng, LargeImageSplitsIntoValidStoredBlocks) {
  // 980 × 620 RGB with filter bytes is far more than one 65535-byte block.
  const std::uint32_t width = 980, height = 620;
  std::string rgb(static_cast<std::size_t>(width) * height * 3, '\0');
  for (std::size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<char>(i * 7 % 251);
  std::string png = encodePng(width, height, rgb);
  ASSERT_FALSE(png.empty());

  // Walk the chunks, checking each CRC, and gather the IDAT data.
  std::size_t at = 8;
  std::string idat;
  std::vector<std::string> types;
  while (at < png.size()) {
    std::uint32_t length = bigEndian(png, at);
    std::string typeAndData = png.substr(at + 4, 4 + length);
    EXPECT_EQ(bigEndian(png, at + 8 + length), crc32(typeAndData));
    types.push_back(typeAndData.substr(0, 4));
    if (types.back() == "IDAT") idat += typeAndData.substr(4);
    at += 12 + length;
  }
  EXPECT_EQ(at, png.size());
  EXPECT_EQ(types, (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));

  // Undo the stored blocks: each length has its complement, only the last is final.
  ASSERT_EQ(idat.substr(0, 2), "\x78\x01");
  std::string raw;
  std::size_t p = 2;
  bool final = false;
  int blocks = 0;
  while (!final) {
    ASSERT_LT(p + 5, idat.size());
    final = idat[p] == 1;
    EXPECT_TRUE(idat[p] == 0 || idat[p] == 1);
    std::uint32_t len = static_cast<std::uint8_t>(idat[p + 1]) | (static_cast<std::uint8_t>(idat[p + 2]) << 8);
    std::uint32_t nlen = static_cast<std::uint8_t>(idat[p + 3]) | (static_cast<std::uint8_t>(idat[p + 4]) << 8);
    EXPECT_EQ(len ^ 0xFFFFu, nlen);
    raw += idat.substr(p + 5, len);
    p += 5 + len;
    ++blocks;
  }
  EXPECT_GT(blocks, 1);
  ASSERT_EQ(p + 4, idat.size());
  EXPECT_EQ(bigEndian(idat, p), adler32(raw));

  // Each row is filter 0 followed by the row's bytes unchanged.
  ASSERT_EQ(raw.size(), (width * 3 + 1) * height);
  for (std::uint32_t y = 0; y < height; ++y) {
    ASSERT_EQ(raw[y * (width * 3 + 1)], '\0');
    ASSERT_EQ(raw.substr(y * (width * 3 + 1) + 1, width * 3), rgb.substr(y * width * 3, width * 3)) << "row " << y;
  }
}

TEST(EncodePng, RefusesSizesThatDisagreeWithThePixels) {
  EXPECT_EQ(encodePng(0, 1, ""), "");
  EXPECT_EQ(encodePng(1, 0, ""), "");
  EXPECT_EQ(encodePng(2, 2, std::string(11, 'x')), "");
  EXPECT_EQ(encodePng(2, 2, std::string(15, 'x')), "");
  EXPECT_EQ(encodePng(3, 1, std::string(6, 'x')), "");
  EXPECT_NE(encodePng(1, 1, std::string(3, 'x')), "");
}

}  // namespace
