#include "core/lzma2.h"

namespace trevalo {

namespace {

constexpr unsigned probabilityBits = 11;
constexpr std::uint16_t probabilityHalf = 1 << (probabilityBits - 1);
constexpr unsigned moveBits = 5;
constexpr std::uint32_t topValue = 1u << 24;

constexpr unsigned stateCount = 12;
constexpr unsigned literalStates = 7;  // below this the last thing decoded was a literal
constexpr unsigned positionStatesMax = 16;
constexpr unsigned lengthToPositionStates = 4;
constexpr unsigned endPositionModel = 14;
constexpr unsigned fullDistances = 128;
constexpr unsigned alignBits = 4;
constexpr unsigned minMatch = 2;

// Where each group of probabilities lies in the one array.
constexpr std::size_t isMatch = 0;
constexpr std::size_t isRep = isMatch + stateCount * positionStatesMax;
constexpr std::size_t isRepG0 = isRep + stateCount;
constexpr std::size_t isRepG1 = isRepG0 + stateCount;
constexpr std::size_t isRepG2 = isRepG1 + stateCount;
constexpr std::size_t isRep0Long = isRepG2 + stateCount;
constexpr std::size_t positionSlot = isRep0Long + stateCount * positionStatesMax;
constexpr std::size_t specialPosition = positionSlot + lengthToPositionStates * 64;
constexpr std::size_t align = specialPosition + fullDistances - endPositionModel;
// A length coder: choice, choice 2, 16 x 8 low, 16 x 8 middle, 256 high.
constexpr std::size_t lengthChoice2 = 1;
constexpr std::size_t lengthLow = 2;
constexpr std::size_t lengthMiddle = lengthLow + positionStatesMax * 8;
constexpr std::size_t lengthHigh = lengthMiddle + positionStatesMax * 8;
constexpr std::size_t lengthCoderSize = lengthHigh + 256;
constexpr std::size_t matchLength = align + (1u << alignBits);
constexpr std::size_t repLength = matchLength + lengthCoderSize;
constexpr std::size_t literal = repLength + lengthCoderSize;
constexpr std::size_t literalCoderSize = 0x300;
// LZMA2 allows lc + lp up to 4.
constexpr std::size_t probabilityCount = literal + (literalCoderSize << 4);

// The range decoder's steps. Each returns false when it would read past the
// current chunk's data.
bool normalize(Lzma2Decoder& d) {
  if (d.range >= topValue) return true;
  if (d.inPos >= d.chunkEnd) return false;
  d.range <<= 8;
  d.code = d.code << 8 | d.in[d.inPos++];
  return true;
}

// One bit with its probability; -1 for data that runs out.
int bit(Lzma2Decoder& d, std::uint16_t& probability) {
  if (!normalize(d)) return -1;
  std::uint32_t bound = (d.range >> probabilityBits) * probability;
  if (d.code < bound) {
    d.range = bound;
    probability += ((1u << probabilityBits) - probability) >> moveBits;
    return 0;
  }
  d.range -= bound;
  d.code -= bound;
  probability -= probability >> moveBits;
  return 1;
}

// `count` bits of a symbol coded most significant first, with a tree of
// probabilities; false for data that runs out.
bool bitTree(Lzma2Decoder& d, std::uint16_t* probabilities, unsigned count, std::uint32_t& symbol) {
  std::uint32_t node = 1;
  for (unsigned i = 0; i < count; ++i) {
    int b = bit(d, probabilities[node]);
    if (b < 0) return false;
    node = node << 1 | static_cast<unsigned>(b);
  }
  symbol = node - (1u << count);
  return true;
}

// The same, least significant bit first.
bool reverseBitTree(Lzma2Decoder& d, std::uint16_t* probabilities, unsigned count, std::uint32_t& symbol) {
  std::uint32_t node = 1;
  symbol = 0;
  for (unsigned i = 0; i < count; ++i) {
    int b = bit(d, probabilities[node]);
    if (b < 0) return false;
    node = node << 1 | static_cast<unsigned>(b);
    symbol |= static_cast<std::uint32_t>(b) << i;
  }
  return true;
}

bool directBits(Lzma2Decoder& d, unsigned count, std::uint32_t& value) {
  value = 0;
  for (unsigned i = 0; i < count; ++i) {
    if (!normalize(d)) return false;
    d.range >>= 1;
    std::uint32_t b = d.code >= d.range ? 1 : 0;
    if (b) d.code -= d.range;
    value = value << 1 | b;
  }
  return true;
}

bool length(Lzma2Decoder& d, std::size_t coder, unsigned positionState, std::uint32_t& value) {
  std::uint16_t* p = d.probabilities.get() + coder;
  int choice = bit(d, p[0]);
  if (choice < 0) return false;
  if (choice == 0) return bitTree(d, p + lengthLow + positionState * 8, 3, value);
  int choice2 = bit(d, p[lengthChoice2]);
  if (choice2 < 0) return false;
  if (choice2 == 0) {
    if (!bitTree(d, p + lengthMiddle + positionState * 8, 3, value)) return false;
    value += 8;
    return true;
  }
  if (!bitTree(d, p + lengthHigh, 8, value)) return false;
  value += 16;
  return true;
}

// The distance of a match of `len` (less the shortest match), less one.
bool distance(Lzma2Decoder& d, std::uint32_t len, std::uint32_t& value) {
  std::uint16_t* p = d.probabilities.get();
  unsigned lengthState = len < lengthToPositionStates - 1 ? len : lengthToPositionStates - 1;
  std::uint32_t slot = 0;
  if (!bitTree(d, p + positionSlot + lengthState * 64, 6, slot)) return false;
  if (slot < 4) {
    value = slot;
    return true;
  }
  unsigned direct = (slot >> 1) - 1;
  value = (2 | (slot & 1)) << direct;
  std::uint32_t low = 0;
  if (slot < endPositionModel) {
    if (!reverseBitTree(d, p + specialPosition + value - slot - 1, direct, low)) return false;
    value += low;
    return true;
  }
  std::uint32_t middle = 0;
  if (!directBits(d, direct - alignBits, middle) || !reverseBitTree(d, p + align, alignBits, low)) return false;
  value += middle << alignBits | low;
  return true;
}

void resetState(Lzma2Decoder& d) {
  for (std::size_t i = 0; i < probabilityCount; ++i) d.probabilities[i] = probabilityHalf;
  d.state = 0;
  for (std::uint32_t& rep : d.reps) rep = 0;
  d.matchLeft = 0;
}

// The byte `back` + 1 places behind the next one; 0 before the first.
unsigned char behind(const Lzma2Decoder& d, std::uint32_t back) {
  if (d.position <= back) return 0;
  std::uint32_t at = d.windowPos >= back + 1 ? d.windowPos - back - 1 : d.windowPos + d.windowSize - back - 1;
  return d.window[at];
}

void put(Lzma2Decoder& d, unsigned char*& out, unsigned char byte) {
  d.window[d.windowPos] = byte;
  if (++d.windowPos == d.windowSize) d.windowPos = 0;
  ++d.position;
  --d.chunkLeft;
  *out++ = byte;
}

// Produces up to `room` bytes of the match in progress.
void copyMatch(Lzma2Decoder& d, unsigned char*& out, std::size_t room) {
  std::uint32_t back = d.reps[0];
  std::size_t count = d.matchLeft < room ? d.matchLeft : room;
  for (std::size_t i = 0; i < count; ++i) put(d, out, behind(d, back));
  d.matchLeft -= static_cast<std::uint32_t>(count);
}

// Decodes one literal or starts one match (which copyMatch produces).
bool decodeSymbol(Lzma2Decoder& d, unsigned char*& out) {
  std::uint16_t* p = d.probabilities.get();
  unsigned positionState = static_cast<unsigned>(d.position) & ((1u << d.pb) - 1);
  int matched = bit(d, p[isMatch + d.state * positionStatesMax + positionState]);
  if (matched < 0) return false;
  if (matched == 0) {
    unsigned previous = behind(d, 0);
    std::size_t context = ((static_cast<std::size_t>(d.position) & ((1u << d.lp) - 1)) << d.lc) +
                          (previous >> (8 - d.lc));
    std::uint16_t* coder = p + literal + literalCoderSize * context;
    std::uint32_t symbol = 1;
    if (d.state >= literalStates) {
      // After a match: the byte at the last distance guides the first bits.
      unsigned matchByte = behind(d, d.reps[0]);
      while (symbol < 0x100) {
        unsigned matchBit = (matchByte >> 7) & 1;
        matchByte <<= 1;
        int b = bit(d, coder[0x100 + (matchBit << 8) + symbol]);
        if (b < 0) return false;
        symbol = symbol << 1 | static_cast<unsigned>(b);
        if (matchBit != static_cast<unsigned>(b)) break;
      }
    }
    while (symbol < 0x100) {
      int b = bit(d, coder[symbol]);
      if (b < 0) return false;
      symbol = symbol << 1 | static_cast<unsigned>(b);
    }
    put(d, out, static_cast<unsigned char>(symbol));
    d.state = d.state < 4 ? 0 : d.state < 10 ? d.state - 3 : d.state - 6;
    return true;
  }

  std::uint32_t len = 0;
  int rep = bit(d, p[isRep + d.state]);
  if (rep < 0) return false;
  if (rep == 0) {
    std::uint32_t back = 0;
    if (!length(d, matchLength, positionState, len) || !distance(d, len, back)) return false;
    d.state = d.state < literalStates ? 7 : 10;
    d.reps[3] = d.reps[2];
    d.reps[2] = d.reps[1];
    d.reps[1] = d.reps[0];
    d.reps[0] = back;
  } else {
    int g0 = bit(d, p[isRepG0 + d.state]);
    if (g0 < 0) return false;
    if (g0 == 0) {
      int longRep = bit(d, p[isRep0Long + d.state * positionStatesMax + positionState]);
      if (longRep < 0) return false;
      if (longRep == 0) {
        // One byte from the last distance.
        if (d.position <= d.reps[0] || d.reps[0] >= d.windowSize) return false;
        d.state = d.state < literalStates ? 9 : 11;
        put(d, out, behind(d, d.reps[0]));
        return true;
      }
    } else {
      std::uint32_t back = 0;
      int g1 = bit(d, p[isRepG1 + d.state]);
      if (g1 < 0) return false;
      if (g1 == 0) {
        back = d.reps[1];
      } else {
        int g2 = bit(d, p[isRepG2 + d.state]);
        if (g2 < 0) return false;
        if (g2 == 0) {
          back = d.reps[2];
        } else {
          back = d.reps[3];
          d.reps[3] = d.reps[2];
        }
        d.reps[2] = d.reps[1];
      }
      d.reps[1] = d.reps[0];
      d.reps[0] = back;
    }
    if (!length(d, repLength, positionState, len)) return false;
    d.state = d.state < literalStates ? 8 : 11;
  }
  // LZMA2 has no end marker inside a chunk; a match reaches no further back
  // than the window holds, nor past the chunk's end.
  std::uint64_t held = d.position < d.windowSize ? d.position : d.windowSize;
  if (d.reps[0] >= held || len + minMatch > d.chunkLeft) return false;
  d.matchLeft = len + minMatch;
  return true;
}

// Ends the current LZMA chunk: its data must be used up exactly, and the
// range decoder must end where its encoder did.
bool endLzmaChunk(Lzma2Decoder& d) { return normalize(d) && d.inPos == d.chunkEnd && d.code == 0; }

// Reads the next chunk's header; false for one that breaks the rules.
bool startChunk(Lzma2Decoder& d) {
  if (d.inPos >= d.inSize) return false;
  unsigned control = d.in[d.inPos++];
  if (control == 0) {
    d.phase = Lzma2Decoder::Phase::ended;
    return true;
  }
  if (control >= 0xE0 || control == 1) {
    d.needProperties = true;
    d.needDictionaryReset = false;
    // Only `position` goes back: no match reaches past it, so the window
    // may go on where it stands, and a window that holds the whole stream
    // keeps every byte where it was produced.
    d.position = 0;
  } else if (d.needDictionaryReset) {
    return false;
  }
  if (control < 0x80) {
    if (control > 2 || d.inSize - d.inPos < 2) return false;
    d.chunkLeft = (std::uint32_t{d.in[d.inPos]} << 8 | d.in[d.inPos + 1]) + 1;
    d.inPos += 2;
    if (d.inSize - d.inPos < d.chunkLeft) return false;
    d.phase = Lzma2Decoder::Phase::stored;
    return true;
  }
  std::size_t head = control >= 0xC0 ? 5 : 4;
  if (d.inSize - d.inPos < head) return false;
  d.chunkLeft = ((control & 0x1Fu) << 16) + (std::uint32_t{d.in[d.inPos]} << 8 | d.in[d.inPos + 1]) + 1;
  std::size_t packed = (std::size_t{d.in[d.inPos + 2]} << 8 | d.in[d.inPos + 3]) + 1;
  d.inPos += 4;
  if (control >= 0xC0) {
    unsigned properties = d.in[d.inPos++];
    if (properties >= 9 * 5 * 5) return false;
    d.lc = properties % 9;
    d.lp = properties / 9 % 5;
    d.pb = properties / 45;
    if (d.lc + d.lp > 4) return false;
    d.needProperties = false;
  } else if (d.needProperties) {
    return false;
  }
  if (control >= 0xA0) resetState(d);
  // Each LZMA chunk starts its range decoder afresh: a zero, then the code.
  if (packed < 5 || d.inSize - d.inPos < packed || d.in[d.inPos] != 0) return false;
  d.chunkEnd = d.inPos + packed;
  d.range = 0xFFFFFFFFu;
  d.code = 0;
  for (int i = 1; i <= 4; ++i) d.code = d.code << 8 | d.in[d.inPos + i];
  d.inPos += 5;
  d.phase = Lzma2Decoder::Phase::lzma;
  return true;
}

bool broken(Lzma2Decoder& d) {
  d.phase = Lzma2Decoder::Phase::broken;
  return false;
}

}  // namespace

[[nodiscard]] bool lzma2Start(Lzma2Decoder& decoder, const unsigned char* data, std::size_t size,
                              std::uint32_t dictionary) {
  decoder = Lzma2Decoder{};
  decoder.in = data;
  decoder.inSize = size;
  decoder.windowSize = dictionary < 4096 ? 4096 : dictionary;
  decoder.window.reset(static_cast<unsigned char*>(std::malloc(decoder.windowSize)));
  decoder.probabilities.reset(static_cast<std::uint16_t*>(std::malloc(probabilityCount * sizeof(std::uint16_t))));
  if (!decoder.window || !decoder.probabilities) {
    decoder = Lzma2Decoder{};
    return false;
  }
  return true;
}

[[nodiscard]] bool lzma2Read(Lzma2Decoder& d, unsigned char* out, std::size_t size) {
  unsigned char* end = out + size;
  while (out < end) {
    switch (d.phase) {
      case Lzma2Decoder::Phase::broken:
      case Lzma2Decoder::Phase::ended: return broken(d);
      case Lzma2Decoder::Phase::control:
        if (!startChunk(d)) return broken(d);
        break;
      case Lzma2Decoder::Phase::stored: {
        std::size_t count = d.chunkLeft < static_cast<std::size_t>(end - out) ? d.chunkLeft : end - out;
        for (std::size_t i = 0; i < count; ++i) put(d, out, d.in[d.inPos++]);
        if (d.chunkLeft == 0) d.phase = Lzma2Decoder::Phase::control;
        break;
      }
      case Lzma2Decoder::Phase::lzma:
        if (d.matchLeft > 0) {
          copyMatch(d, out, end - out);
        } else if (d.chunkLeft == 0) {
          if (!endLzmaChunk(d)) return broken(d);
          d.phase = Lzma2Decoder::Phase::control;
        } else if (!decodeSymbol(d, out)) {
          return broken(d);
        }
        break;
    }
  }
  return true;
}

[[nodiscard]] bool lzma2ReadInPlace(Lzma2Decoder& d, std::size_t size) {
  // Strictly less than the room left: the window never comes round to its
  // start, so nothing produced is ever written over.
  if (size >= d.windowSize - d.windowPos) return broken(d);
  // put() stores each byte in the window and at `out`, here the same place.
  return lzma2Read(d, d.window.get() + d.windowPos, size);
}

[[nodiscard]] bool lzma2Finished(Lzma2Decoder& d) {
  for (;;) {
    switch (d.phase) {
      case Lzma2Decoder::Phase::ended: return d.inPos == d.inSize;
      case Lzma2Decoder::Phase::control:
        if (!startChunk(d)) return broken(d);
        // A chunk that produces bytes means the stream was not over.
        if (d.phase != Lzma2Decoder::Phase::ended) return broken(d);
        break;
      case Lzma2Decoder::Phase::lzma:
        if (d.matchLeft > 0 || d.chunkLeft > 0 || !endLzmaChunk(d)) return broken(d);
        d.phase = Lzma2Decoder::Phase::control;
        break;
      case Lzma2Decoder::Phase::stored:
        if (d.chunkLeft > 0) return broken(d);
        d.phase = Lzma2Decoder::Phase::control;
        break;
      case Lzma2Decoder::Phase::broken: return false;
    }
  }
}

void x86Decode(unsigned char* data, std::size_t size) {
  static const bool allowed[8] = {true, true, true, false, true, false, false, false};
  static const std::uint32_t bitNumber[8] = {0, 1, 2, 2, 3, 3, 3, 3};
  auto plausible = [](unsigned char b) { return b == 0 || b == 0xFF; };
  if (size < 5) return;
  std::uint32_t previousMask = 0;
  std::uint32_t previousPosition = static_cast<std::uint32_t>(-5);
  for (std::size_t at = 0; at <= size - 5;) {
    unsigned char b = data[at];
    if (b != 0xE8 && b != 0xE9) {
      ++at;
      continue;
    }
    std::uint32_t here = static_cast<std::uint32_t>(at);
    std::uint32_t offset = here - previousPosition;
    previousPosition = here;
    if (offset > 5) {
      previousMask = 0;
    } else {
      for (std::uint32_t i = 0; i < offset; ++i) previousMask = (previousMask & 0x77) << 1;
    }
    b = data[at + 4];
    if (plausible(b) && allowed[(previousMask >> 1) & 7] && (previousMask >> 1) < 0x10) {
      std::uint32_t source = std::uint32_t{b} << 24 | std::uint32_t{data[at + 3]} << 16 |
                             std::uint32_t{data[at + 2]} << 8 | data[at + 1];
      std::uint32_t target;
      for (;;) {
        target = source - (here + 5);
        if (previousMask == 0) break;
        std::uint32_t i = bitNumber[previousMask >> 1];
        b = static_cast<unsigned char>(target >> (24 - i * 8));
        if (!plausible(b)) break;
        source = target ^ ((1u << (32 - i * 8)) - 1);
      }
      data[at + 4] = static_cast<unsigned char>(~(((target >> 24) & 1) - 1));
      data[at + 3] = static_cast<unsigned char>(target >> 16);
      data[at + 2] = static_cast<unsigned char>(target >> 8);
      data[at + 1] = static_cast<unsigned char>(target);
      at += 5;
      previousMask = 0;
    } else {
      ++at;
      previousMask |= 1;
      if (plausible(b)) previousMask |= 0x10;
    }
  }
}

}  // namespace trevalo
