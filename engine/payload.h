// The files the installer carries, compressed in the executable's RCDATA
// resources (written by tools/buildtime/payload_pack.py at build time):
//   - one record per file, under the file's name ("TREVALO.exe"): which
//     stream holds it, where in that stream's decompressed bytes, its size
//     and its SHA-256; for TREVALO.ico the stream may hold only the file's
//     head, which the images of the executable's own icon group 1 complete
//     (they are the same images, and need not be carried twice);
//   - the streams "PAYLOAD1", "PAYLOAD2", ...: raw LZMA2 data (decoded by
//     core/lzma2.cpp) of the files' parts one after another, each part
//     through the x86 branch filter on its own.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/lzma2.h"

namespace trevalo {

// Test seam: the module whose resources hold the payload; null, the
// default, means the executable itself. Tests point it at a resource-only
// module of their own. Returns the module it replaced.
HMODULE setPayloadModuleForTesting(HMODULE module);

struct PayloadDecoder;

// Reads payload files one after another, keeping the decoder from one file
// to the next. Its window holds the whole stream as far as it has been
// decoded, so each byte is decoded once in any order of the files. The
// window is freed when the stream's last byte has been read, or with the
// reader; a file read after that starts the stream again.
struct PayloadReader {
  std::unique_ptr<PayloadDecoder> decoder;
  std::uint64_t decoded = 0;  // bytes decoded in all, skipped ones included
  PayloadReader();
  PayloadReader(PayloadReader&&) noexcept;
  PayloadReader& operator=(PayloadReader&&) noexcept;
  ~PayloadReader();
};

// Decompresses the payload file `name` whole into *out (left as it was on a
// failure). Resource names compare without regard to case, as Windows
// compares them. Bytes that do not decode, or decode to other bytes than
// the build recorded, or a size the compressed data does not carry (a
// damaged or cut-short download), are an error saying so in the user's
// words.
[[nodiscard]] MaybeError readPayload(PayloadReader& reader, std::string_view name, std::string& out);

// The payload files `names` decoded all at once, each file's bytes or error
// what readPayload gives for it. The files of one stream, in the order they
// were packed (the install's), are decoded into one buffer that is both the
// decoder's window and the files' bytes: a window beside files of their own
// would hold most bytes twice, and the x86 filter is undone there once
// the last byte is decoded. A file that buffer cannot give (of another
// stream, out of order, damaged) is read as readPayload reads it.
struct DecodedFile {
  std::string own;        // the file's bytes, when it is not in the stream
  bool inStream = false;  // else the bytes are [at, at + size) of it
  std::size_t at = 0;
  std::size_t size = 0;
  MaybeError failed;
};
// `files` (`count` of them, in the order of the names) are fresh ones;
// `stream` becomes the decoded stream, the x86 filter undone.
void decodePayload(const char* const* names, std::size_t count, DecodedFile* files,
                   std::unique_ptr<unsigned char[], FreeMemory>& stream);

// A decoded file's bytes: in `stream` (decodePayload's), or its own.
inline std::string_view decodedBytes(const DecodedFile& file, const unsigned char* stream) {
  return file.inStream ? std::string_view(reinterpret_cast<const char*>(stream) + file.at, file.size)
                       : std::string_view(file.own);
}

// The same with a reader of its own, for a single file.
[[nodiscard]] MaybeError readPayload(std::string_view name, std::string& out);

}  // namespace trevalo
