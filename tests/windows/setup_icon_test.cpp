// The installer's icon resource as linked from the generated script: group
// 1 in language 1033 over seven PNG images that are byte for byte those of
// the payload's TREVALO.ico. Built by the main build and by the second build
// with a vendor folder (tests/payload_build).
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/host_path.h"
#include "tests/support/icon_file.h"

namespace {

const int sizes[] = {16, 24, 32, 48, 64, 128, 256};
const WORD english = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);

bool resource(const wchar_t* type, const wchar_t* name, WORD language, std::string& out) {
  HRSRC found = FindResourceExW(nullptr, type, name, language);
  if (!found) return false;
  HGLOBAL loaded = LoadResource(nullptr, found);
  const void* data = loaded ? LockResource(loaded) : nullptr;
  if (!data) return false;
  out.assign(static_cast<const char*>(data), SizeofResource(nullptr, found));
  return true;
}

IconFile payloadIcon() {
  IconFile icon;
  EXPECT_TRUE(parseIconFile(readWholeFile(hostPath(TREVALO_PAYLOAD_ICON_FILE)), icon));
  return icon;
}

TEST(SetupIcon, GroupDirectoryInLanguage1033) {
  std::string group;
  ASSERT_TRUE(resource(MAKEINTRESOURCEW(14), MAKEINTRESOURCEW(1), english, group));
  ASSERT_EQ(group.size(), 6u + 14u * 7u);
  EXPECT_EQ(littleEndian(group, 0, 2), 0u);
  EXPECT_EQ(littleEndian(group, 2, 2), 1u);
  EXPECT_EQ(littleEndian(group, 4, 2), 7u);
  IconFile icon = payloadIcon();
  ASSERT_EQ(icon.images.size(), 7u);
  for (std::size_t i = 0; i < 7; ++i) {
    SCOPED_TRACE(sizes[i]);
    std::size_t at = 6 + 14 * i;
    unsigned stored = sizes[i] == 256 ? 0 : static_cast<unsigned>(sizes[i]);
    EXPECT_EQ(static_cast<unsigned char>(group[at]), stored) << "width";
    EXPECT_EQ(static_cast<unsigned char>(group[at + 1]), stored) << "height";
    EXPECT_EQ(group[at + 2], 0) << "colour count";
    EXPECT_EQ(group[at + 3], 0) << "reserved";
    EXPECT_EQ(littleEndian(group, at + 4, 2), 0u) << "planes";
    EXPECT_EQ(littleEndian(group, at + 6, 2), 32u) << "bits per pixel";
    EXPECT_EQ(littleEndian(group, at + 8, 4), icon.images[i].size()) << "bytes";
    EXPECT_EQ(littleEndian(group, at + 12, 2), i + 1) << "image id";
  }
}

TEST(SetupIcon, ImagesAreTheIconFilesImages) {
  IconFile icon = payloadIcon();
  ASSERT_EQ(icon.images.size(), 7u);
  for (std::size_t i = 0; i < 7; ++i) {
    SCOPED_TRACE(sizes[i]);
    std::string image;
    ASSERT_TRUE(resource(MAKEINTRESOURCEW(3), MAKEINTRESOURCEW(static_cast<WORD>(i + 1)), english, image));
    EXPECT_TRUE(image == icon.images[i]) << "icon resource differs from TREVALO.ico's image";
    PngInfo png = parsePng(image);
    EXPECT_TRUE(png.chunksValid);
    EXPECT_EQ(png.width, static_cast<std::uint32_t>(sizes[i]));
    EXPECT_EQ(png.depth, 8);
    EXPECT_EQ(png.colourType, 6);
  }
  std::string none;
  EXPECT_FALSE(resource(MAKEINTRESOURCEW(3), MAKEINTRESOURCEW(8), english, none));
}

// The pixels Windows decodes from one PNG image of an icon, as 32-bit
// values with their alpha, row by row; empty when it cannot decode them.
std::vector<DWORD> decodedPixels(const std::string& png, int size) {
  std::vector<DWORD> pixels;
  HICON icon = CreateIconFromResourceEx(reinterpret_cast<BYTE*>(const_cast<char*>(png.data())),
                                        static_cast<DWORD>(png.size()), TRUE, 0x00030000, size, size, 0);
  if (!icon) return pixels;
  ICONINFO info{};
  if (GetIconInfo(icon, &info) && info.hbmColor) {
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = size;
    bi.bmiHeader.biHeight = -size;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    pixels.resize(static_cast<std::size_t>(size) * size);
    HDC dc = GetDC(nullptr);
    if (GetDIBits(dc, info.hbmColor, 0, size, pixels.data(), &bi, DIB_RGB_COLORS) != size) pixels.clear();
    ReleaseDC(nullptr, dc);
  }
  if (info.hbmColor) DeleteObject(info.hbmColor);
  if (info.hbmMask) DeleteObject(info.hbmMask);
  DestroyIcon(icon);
  return pixels;
}

// The build may recompress the icon's images (the demo icon always, a
// vendor's when asked): Windows must decode them to exactly the pixels of
// the icon as given, alpha included, and for the demo icon they must have
// got smaller.
TEST(SetupIcon, ImagesDecodeToThePixelsOfTheIconAsGiven) {
  IconFile given;
  ASSERT_TRUE(parseIconFile(readWholeFile(hostPath(TREVALO_PAYLOAD_ICON_GIVEN)), given));
  ASSERT_EQ(given.images.size(), 7u);
  std::size_t carriedBytes = 0, givenBytes = 0;
  for (std::size_t i = 0; i < 7; ++i) {
    SCOPED_TRACE(sizes[i]);
    std::string image;
    ASSERT_TRUE(resource(MAKEINTRESOURCEW(3), MAKEINTRESOURCEW(static_cast<WORD>(i + 1)), english, image));
    std::vector<DWORD> carried = decodedPixels(image, sizes[i]);
    ASSERT_EQ(carried.size(), static_cast<std::size_t>(sizes[i] * sizes[i]));
    EXPECT_TRUE(carried == decodedPixels(given.images[i], sizes[i]));
    carriedBytes += image.size();
    givenBytes += given.images[i].size();
  }
  if (TREVALO_PAYLOAD_IS_DEMO && TREVALO_PAYLOAD_ICON_RECOMPRESSED) {
    EXPECT_LT(carriedBytes, givenBytes * 4 / 5);
  }
  if (!TREVALO_PAYLOAD_ICON_RECOMPRESSED) {
    EXPECT_EQ(carriedBytes, givenBytes);
  }
}

BOOL CALLBACK countName(HMODULE, LPCWSTR, LPWSTR, LONG_PTR counter) {
  ++*reinterpret_cast<int*>(counter);
  return TRUE;
}

TEST(SetupIcon, OneGroupOnly) {
  int groups = 0;
  EnumResourceNamesW(nullptr, MAKEINTRESOURCEW(14), countName, reinterpret_cast<LONG_PTR>(&groups));
  EXPECT_EQ(groups, 1);
}

// What the installer does at start-up: load id 1 at 164 pixels and draw it.
TEST(SetupIcon, LoadsAt164PixelsAndDraws) {
  HICON icon = static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(1), IMAGE_ICON, 164, 164, 0));
  ASSERT_NE(icon, nullptr);
  ICONINFO info{};
  ASSERT_TRUE(GetIconInfo(icon, &info));
  BITMAP bm{};
  GetObjectW(info.hbmColor ? info.hbmColor : info.hbmMask, sizeof bm, &bm);
  EXPECT_EQ(bm.bmWidth, 164);
  if (info.hbmColor) DeleteObject(info.hbmColor);
  if (info.hbmMask) DeleteObject(info.hbmMask);

  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof bi.bmiHeader;
  bi.bmiHeader.biWidth = 164;
  bi.bmiHeader.biHeight = -164;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP bitmap = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  ASSERT_NE(bitmap, nullptr);
  HGDIOBJ old = SelectObject(dc, bitmap);
  auto* pixels = static_cast<DWORD*>(bits);
  const DWORD magenta = 0x00FF00FF;
  for (int i = 0; i < 164 * 164; ++i) pixels[i] = magenta;
  EXPECT_TRUE(DrawIconEx(dc, 0, 0, icon, 164, 164, 0, nullptr, DI_NORMAL));
  GdiFlush();
  int changed = 0;
  for (int i = 0; i < 164 * 164; ++i) changed += (pixels[i] & 0xFFFFFF) != magenta;
  DWORD centre = pixels[82 * 164 + 82] & 0xFFFFFF;
  SelectObject(dc, old);
  DeleteObject(bitmap);
  DeleteDC(dc);
  DestroyIcon(icon);
  // Most of the square is covered by the image; its centre is drawn.
  EXPECT_GT(changed, 164 * 164 / 2);
  EXPECT_NE(centre, magenta);
}

}  // namespace
