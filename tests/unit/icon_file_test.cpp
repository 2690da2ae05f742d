// The committed application icon: seven PNG images, 16 to 256 pixels, in
// the layout the installer's icon resource is made from.
#include "tests/support/icon_file.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/host_path.h"

namespace {

const int sizes[] = {16, 24, 32, 48, 64, 128, 256};

std::string sourceFile(const std::string& relative) {
  return hostPath(std::string(TREVALO_SOURCE_DIR) + "/" + relative);
}

IconFile committedIcon() {
  std::string data = readWholeFile(sourceFile("payload/TREVALO.ico"));
  IconFile icon;
  EXPECT_TRUE(parseIconFile(data, icon)) << "payload/TREVALO.ico is missing or cut short";
  return icon;
}

TEST(IconFile, SevenEntriesFrom16To256) {
  IconFile icon = committedIcon();
  EXPECT_EQ(icon.reserved, 0);
  EXPECT_EQ(icon.type, 1);
  ASSERT_EQ(icon.entries.size(), 7u);
  for (std::size_t i = 0; i < 7; ++i) {
    SCOPED_TRACE(sizes[i]);
    const IconEntry& e = icon.entries[i];
    int stored = sizes[i] == 256 ? 0 : sizes[i];
    EXPECT_EQ(e.width, stored);
    EXPECT_EQ(e.height, stored);
    EXPECT_EQ(e.colours, 0);
    EXPECT_EQ(e.reserved, 0);
    EXPECT_EQ(e.planes, 1);
    EXPECT_EQ(e.bits, 32);
  }
}

TEST(IconFile, ImagesAreWholeRgbaPngsOfTheirSize) {
  IconFile icon = committedIcon();
  ASSERT_EQ(icon.images.size(), 7u);
  for (std::size_t i = 0; i < 7; ++i) {
    SCOPED_TRACE(sizes[i]);
    ASSERT_FALSE(icon.images[i].empty()) << "the entry points outside the file";
    PngInfo png = parsePng(icon.images[i]);
    EXPECT_TRUE(png.signature);
    EXPECT_TRUE(png.chunksValid) << "chunks cut short, bad CRC, or IHDR/IEND out of place";
    EXPECT_EQ(png.width, static_cast<std::uint32_t>(sizes[i]));
    EXPECT_EQ(png.height, static_cast<std::uint32_t>(sizes[i]));
    EXPECT_EQ(png.depth, 8);
    EXPECT_EQ(png.colourType, 6) << "not RGBA";
  }
}

TEST(IconFile, ImagesFollowTheDirectoryWithoutGapsOrOverlap) {
  std::string data = readWholeFile(sourceFile("payload/TREVALO.ico"));
  IconFile icon;
  ASSERT_TRUE(parseIconFile(data, icon));
  std::uint32_t next = 6 + 16 * static_cast<std::uint32_t>(icon.entries.size());
  for (const IconEntry& e : icon.entries) {
    EXPECT_EQ(e.offset, next);
    next = e.offset + e.bytes;
  }
  EXPECT_EQ(next, data.size());
}

TEST(IconFile, CommittedPngsAreTheIconsImages) {
  IconFile icon = committedIcon();
  ASSERT_EQ(icon.images.size(), 7u);
  for (std::size_t i = 0; i < 7; ++i) {
    SCOPED_TRACE(sizes[i]);
    std::string png = readWholeFile(sourceFile("payload/icons/TREVALO-" + std::to_string(sizes[i]) + ".png"));
    EXPECT_FALSE(png.empty());
    EXPECT_TRUE(png == icon.images[i]);
  }
}

TEST(PngReader, RejectsDamagedImages) {
  // The checks above only mean something if the reader notices damage.
  IconFile icon = committedIcon();
  ASSERT_FALSE(icon.images.empty());
  std::string good = icon.images[0];
  ASSERT_TRUE(parsePng(good).chunksValid);
  std::string flipped = good;
  flipped[40] = static_cast<char>(flipped[40] ^ 0x01);
  EXPECT_FALSE(parsePng(flipped).chunksValid);
  EXPECT_FALSE(parsePng(good.substr(0, good.size() - 1)).chunksValid);
  std::string noSignature = good;
  noSignature[1] = 'X';
  EXPECT_FALSE(parsePng(noSignature).signature);
}

}  // namespace
