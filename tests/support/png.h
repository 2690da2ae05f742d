// PNG encoding of a rendered frame, for the page pictures of the README.
// Uncompressed (stored deflate blocks): the pictures are few and the
// encoder stays small enough to check by eye.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The CRC-32 of PNG chunks (and zip): polynomial 0xEDB88320, reflected.
std::uint32_t crc32(std::string_view bytes);

// The Adler-32 checksum that ends a zlib stream.
std::uint32_t adler32(std::string_view bytes);

// A complete PNG file of an 8-bit RGB image; rgb holds width × height × 3
// bytes, rows from the top. Returns an empty string when the sizes disagree
// or are zero.
std::string encodePng(std::uint32_t width, std::uint32_t height, std::string_view rgb);
