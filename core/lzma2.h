// A decoder for raw LZMA2 data (the chunks of an .xz filter chain's LZMA2
// filter, without any container), and the x86 branch filter's decoding
// side. Pure logic: it builds natively, for the tests against the reference
// decoder and for fuzzing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace trevalo {

// Memory from malloc, which returns null when there is none: the program is
// built without exceptions, and operator new's no-throw form would bring
// the exception run-time back.
struct FreeMemory {
  void operator()(void* memory) const { std::free(memory); }
};

// One LZMA2 stream being decoded from a buffer that holds all of it. Its
// dictionary is a window of the size the stream was made with; the bytes
// are produced in order, any number at a time.
struct Lzma2Decoder {
  const unsigned char* in = nullptr;
  std::size_t inSize = 0;
  std::size_t inPos = 0;

  std::unique_ptr<unsigned char[], FreeMemory> window;
  std::uint32_t windowSize = 0;
  std::uint32_t windowPos = 0;
  std::uint64_t position = 0;  // bytes since the last dictionary reset

  enum class Phase { control, lzma, stored, ended, broken };
  Phase phase = Phase::control;
  std::uint32_t chunkLeft = 0;  // bytes the current chunk still produces
  std::size_t chunkEnd = 0;     // where the current LZMA chunk's data ends
  bool needDictionaryReset = true;
  bool needProperties = true;

  unsigned lc = 0, lp = 0, pb = 0;
  std::uint32_t range = 0, code = 0;
  unsigned state = 0;
  std::uint32_t reps[4] = {};
  std::uint32_t matchLeft = 0;  // bytes of the current match not yet produced

  std::unique_ptr<std::uint16_t[], FreeMemory> probabilities;
};

// Sets `decoder` to decode `size` bytes at `data`, with a window of
// `dictionary` bytes. False when the window cannot be had.
[[nodiscard]] bool lzma2Start(Lzma2Decoder& decoder, const unsigned char* data, std::size_t size,
                              std::uint32_t dictionary);

// Decodes the next `size` bytes of the stream into `out`. False when the
// data is broken or ends first; the decoder is of no further use then.
[[nodiscard]] bool lzma2Read(Lzma2Decoder& decoder, unsigned char* out, std::size_t size);

// Decodes the next `size` bytes into the window itself, where they stay: for
// a decoder started with a window larger than the whole stream and read
// only this way, the window ends up holding the stream from its first byte.
// False as lzma2Read, and when the bytes would not fit.
[[nodiscard]] bool lzma2ReadInPlace(Lzma2Decoder& decoder, std::size_t size);

// True when the stream's end marker has been read and it is the last byte
// of the data.
[[nodiscard]] bool lzma2Finished(Lzma2Decoder& decoder);

// Undoes the x86 branch filter on `data`, filtered whole from its first
// byte: relative call and jump targets turned back from the absolute form
// the filter gave them.
void x86Decode(unsigned char* data, std::size_t size);

}  // namespace trevalo
