// The LZMA2 decoder and the x86 filter on arbitrary data: whatever the
// bytes, they read and write only inside their buffers (the sanitizers
// watch), and a decoder that has failed keeps failing. The first byte picks
// the window (4 KiB to 512 KiB) and the size of the pieces read; the
// second, when odd, reads in place into a window a byte larger than the
// output, as the payload's prefetch does.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "core/lzma2.h"
#include "tests/fuzz/fuzz_support.h"

using namespace trevalo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  std::uint32_t dictionary = 4096u << (data[0] & 7);
  std::size_t piece = 1 + (data[0] >> 3) * 2113u;
  bool inPlace = data[1] & 1;
  std::vector<unsigned char> out(1 << 17);
  Lzma2Decoder decoder;
  if (!lzma2Start(decoder, data + 2, size - 2, inPlace ? static_cast<std::uint32_t>(out.size() + 1) : dictionary))
    return 0;
  std::size_t done = 0;
  bool sound = true;
  while (sound && done < out.size()) {
    std::size_t count = std::min(piece, out.size() - done);
    sound = inPlace ? lzma2ReadInPlace(decoder, count) : lzma2Read(decoder, out.data() + done, count);
    if (sound) done += count;
  }
  if (inPlace && done > 0) std::copy(decoder.window.get(), decoder.window.get() + done, out.data());
  if (sound) {
    (void)lzma2Finished(decoder);
  } else {
    fuzzCheck(!lzma2Read(decoder, out.data(), 1), "a decoder that failed keeps failing");
    fuzzCheck(!lzma2Finished(decoder), "a decoder that failed never finishes");
  }
  x86Decode(out.data(), done);
  return 0;
}
