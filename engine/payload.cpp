#include "engine/payload.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "core/lzma2.h"
#include "core/sha256.h"
#include "core/text.h"
#include "platform/system.h"

namespace trevalo {


namespace {

HMODULE payloadModule = nullptr;

constexpr std::size_t recordSize = 24 + 32;
constexpr std::size_t streamHeaderSize = 20;
// Each file's part of the stream went through the x86 branch filter on its
// own before the stream was compressed.
constexpr std::uint32_t flagX86EachFile = 2;
// In a record's stream number: the stream holds the file's head only, and
// the images of the module's icon group 1 follow it.
constexpr std::uint32_t recordIconImages = 0x80000000u;
// No payload comes near this; a larger figure can only be damage, and must
// not turn into an allocation that ends the program. The sizes a stream's
// chunks state are held to it too, whatever they add up to.
constexpr std::uint64_t largestStream = 1ull << 30;

struct Bytes {
  const unsigned char* data = nullptr;
  std::size_t size = 0;
};

std::uint64_t little(const unsigned char* at, int width) {
  std::uint64_t value = 0;
  for (int i = width - 1; i >= 0; --i) value = value << 8 | at[i];
  return value;
}

[[nodiscard]] MaybeError findResource(HMODULE module, std::string_view name, Bytes& out) {
  auto wideName = ptr(name);
  if (!wideName) return errorf("в установщике нет файла %s", {name});
  HRSRC resource = FindResourceW(module, wideName.get(), RT_RCDATA);
  if (!resource) {
    DWORD code = GetLastError();
    return systemError(code, "в установщике нет файла %s", {name});
  }
  DWORD size = SizeofResource(module, resource);
  HGLOBAL loaded = LoadResource(module, resource);
  const void* data = loaded ? LockResource(loaded) : nullptr;
  if (!data) {
    DWORD code = GetLastError();
    return systemError(code, "не удалось загрузить файл %s из установщика", {name});
  }
  out = {static_cast<const unsigned char*>(data), size};
  return {};
}

[[nodiscard]] Error damaged(std::string_view what) {
  return errorf("данные установщика повреждены (%s), скачайте установщик заново", {what});
}

// The header of a stream resource, checked.
struct StreamHeader {
  std::uint32_t flags = 0;
  std::uint32_t dictionary = 0;
  std::uint64_t total = 0;
};

// How many bytes raw LZMA2 data decompresses to, from its chunk headers
// alone: each chunk states its decompressed size, and the decoder fails a
// chunk that yields any other, so no data decodes to more than this. False
// when the chunks do not run exactly to the end marker at the data's end.
bool lzma2Size(Bytes data, std::uint64_t& size) {
  size = 0;
  for (std::size_t at = 0; at < data.size;) {
    const unsigned char* chunk = data.data + at;
    unsigned control = chunk[0];
    if (control == 0) return at + 1 == data.size;
    // 1 and 2: stored bytes; from 0x80: LZMA, new properties from 0xC0.
    std::size_t head = control >= 0xC0 ? 6 : control >= 0x80 ? 5 : control <= 2 ? 3 : 0;
    if (head == 0 || data.size - at < head) return false;
    std::size_t low = (std::size_t{chunk[1]} << 8 | chunk[2]) + 1;
    if (control >= 0x80) {
      size += (std::uint64_t{control & 0x1Fu} << 16) + low;
      at += head + (std::size_t{chunk[3]} << 8 | chunk[4]) + 1;
    } else {
      size += low;
      at += head + low;
    }
  }
  return false;
}

[[nodiscard]] MaybeError readStreamHeader(Bytes packed, StreamHeader& header) {
  if (packed.size < streamHeaderSize || std::memcmp(packed.data, "TPS1", 4) != 0)
    return damaged("неверный заголовок сжатых данных");
  header.flags = static_cast<std::uint32_t>(little(packed.data + 4, 4));
  header.dictionary = static_cast<std::uint32_t>(little(packed.data + 8, 4));
  header.total = little(packed.data + 12, 8);
  // The build sizes the dictionary to the stream at most, so anything else
  // is damage.
  if (header.total > largestStream || header.dictionary > (header.total > 4096 ? header.total : 4096) ||
      (header.flags & ~flagX86EachFile) != 0)
    return damaged("неверный заголовок сжатых данных");
  // The size is trusted only as far as the data carried bears it out: the
  // buffers are sized by it (and by the records, which must fit in it)
  // before a byte is decoded.
  std::uint64_t carried = 0;
  if (!lzma2Size({packed.data + streamHeaderSize, packed.size - streamHeaderSize}, carried))
    return damaged("сжатые данные не читаются");
  if (header.total != carried) return damaged("неверный заголовок сжатых данных");
  return {};
}

}  // namespace

// A stream being decoded: which one, and how far.
struct PayloadDecoder {
  Lzma2Decoder lzma;
  const unsigned char* packed = nullptr;  // the stream resource's bytes
  std::size_t packedSize = 0;
  std::uint64_t position = 0;             // decoded bytes so far
};

PayloadReader::PayloadReader() = default;
PayloadReader::PayloadReader(PayloadReader&&) noexcept = default;
PayloadReader& PayloadReader::operator=(PayloadReader&&) noexcept = default;
PayloadReader::~PayloadReader() = default;

namespace {

// Decompresses bytes [offset, offset + size) of `packed`, a stream resource
// whose header has been checked and which holds them, going on from where
// the reader's decoder stands when it can.
[[nodiscard]] MaybeError decodeStream(PayloadReader& reader, Bytes packed, const StreamHeader& header,
                                      std::uint64_t offset, std::uint64_t size, std::string& out) {
  PayloadDecoder* decoder = reader.decoder.get();
  if (decoder == nullptr || decoder->packed != packed.data || decoder->packedSize != packed.size ||
      decoder->position > offset) {
    reader.decoder.reset();
    auto fresh = std::make_unique<PayloadDecoder>();
    if (!lzma2Start(fresh->lzma, packed.data + streamHeaderSize, packed.size - streamHeaderSize, header.dictionary))
      return errorf("недостаточно памяти для распаковки");
    fresh->packed = packed.data;
    fresh->packedSize = packed.size;
    reader.decoder = std::move(fresh);
    decoder = reader.decoder.get();
  }

  // A broken stream cannot be read on from: the reader starts afresh next time.
  auto broken = [&reader] {
    reader.decoder.reset();
    return damaged("сжатые данные не читаются");
  };
  // What lies between the last file read and this one is decoded and dropped.
  if (decoder->position < offset) {
    std::string skipped(std::min<std::uint64_t>(offset - decoder->position, 1 << 16), '\0');
    for (std::uint64_t left = offset - decoder->position; left > 0;) {
      std::size_t piece = std::min<std::uint64_t>(left, skipped.size());
      if (!lzma2Read(decoder->lzma, reinterpret_cast<unsigned char*>(skipped.data()), piece)) return broken();
      reader.decoded += piece;
      left -= piece;
    }
  }
  std::string data(size, '\0');
  auto* bytes = reinterpret_cast<unsigned char*>(data.data());
  if (!lzma2Read(decoder->lzma, bytes, size)) return broken();
  reader.decoded += size;
  decoder->position = offset + size;
  // Nothing more to read from this stream: it must end here, and its window
  // goes now, not with the reader.
  if (decoder->position == header.total) {
    if (!lzma2Finished(decoder->lzma)) return broken();
    reader.decoder.reset();
  }
  if (header.flags & flagX86EachFile) x86Decode(bytes, size);
  out.swap(data);
  return {};
}

// The images of the module's icon group 1, one after another in the
// group's order: the tail of a file whose record says so.
[[nodiscard]] MaybeError iconImages(HMODULE module, std::string& out) {
  Bytes group;
  HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(1), RT_GROUP_ICON);
  HGLOBAL loaded = found ? LoadResource(module, found) : nullptr;
  group.data = loaded ? static_cast<const unsigned char*>(LockResource(loaded)) : nullptr;
  group.size = found ? SizeofResource(module, found) : 0;
  if (!group.data || group.size < 6) return damaged("нет значка установщика");
  std::size_t count = little(group.data + 4, 2);
  if (group.size < 6 + 14 * count) return damaged("нет значка установщика");
  std::string images;
  for (std::size_t i = 0; i < count; ++i) {
    auto id = static_cast<WORD>(little(group.data + 6 + 14 * i + 12, 2));
    HRSRC image = FindResourceW(module, MAKEINTRESOURCEW(id), RT_ICON);
    HGLOBAL imageLoaded = image ? LoadResource(module, image) : nullptr;
    const void* bytes = imageLoaded ? LockResource(imageLoaded) : nullptr;
    if (!bytes) return damaged("нет значка установщика");
    images.append(static_cast<const char*>(bytes), SizeofResource(module, image));
  }
  out.swap(images);
  return {};
}

// A file's record, checked, with the icon group's images when they end the
// file (`part` is then what the stream holds of it, the file less them).
struct Record {
  std::uint32_t number = 0;
  std::uint64_t offset = 0;
  std::uint64_t part = 0;
  const unsigned char* digest = nullptr;
  std::string tail;
};

[[nodiscard]] MaybeError readRecord(HMODULE module, std::string_view name, Record& out) {
  Bytes record;
  if (auto failed = findResource(module, name, record)) return failed;
  if (record.size != recordSize || std::memcmp(record.data, "TPF1", 4) != 0)
    return damaged("неверное описание файла");
  out.number = static_cast<std::uint32_t>(little(record.data + 4, 4));
  out.offset = little(record.data + 8, 8);
  out.part = little(record.data + 16, 8);
  out.digest = record.data + 24;
  out.tail.clear();
  if (out.number & recordIconImages) {
    out.number &= ~recordIconImages;
    if (auto failed = iconImages(module, out.tail)) return failed;
    if (out.tail.size() > out.part) return damaged("контрольная сумма не совпадает");
    out.part -= out.tail.size();
  }
  return {};
}

[[nodiscard]] MaybeError findStream(HMODULE module, std::uint32_t number, Bytes& packed, StreamHeader& header) {
  std::string streamName = "PAYLOAD" + std::to_string(number);
  if (auto missing = findResource(module, streamName, packed)) return damaged("нет сжатых данных файла");
  return readStreamHeader(packed, header);
}

[[nodiscard]] MaybeError checkPart(const StreamHeader& header, const Record& record) {
  if (record.offset > header.total || record.part > header.total - record.offset)
    return damaged("неверное описание файла");
  return {};
}

[[nodiscard]] MaybeError checkDigest(std::string_view data, const Record& record) {
  Sha256Digest digest = sha256(data);
  if (std::memcmp(digest.data(), record.digest, digest.size()) != 0) return damaged("контрольная сумма не совпадает");
  return {};
}

HMODULE currentPayloadModule() { return payloadModule ? payloadModule : GetModuleHandleW(nullptr); }

}  // namespace

HMODULE setPayloadModuleForTesting(HMODULE module) { return std::exchange(payloadModule, module); }

[[nodiscard]] MaybeError readPayload(PayloadReader& reader, std::string_view name, std::string& out) {
  HMODULE module = currentPayloadModule();
  Record record;
  if (auto failed = readRecord(module, name, record)) return failed;
  Bytes packed;
  StreamHeader header;
  if (auto failed = findStream(module, record.number, packed, header)) return failed;
  if (auto failed = checkPart(header, record)) return failed;
  std::string data;
  if (auto failed = decodeStream(reader, packed, header, record.offset, record.part, data)) return failed;
  data += record.tail;
  if (auto failed = checkDigest(data, record)) return failed;
  out.swap(data);
  return {};
}

void decodePayload(const char* const* names, std::size_t count, DecodedPayload& out) {
  HMODULE module = currentPayloadModule();
  out = DecodedPayload{};
  out.files.resize(count);
  std::vector<Record> records(count);
  PayloadReader reader;  // for a file the one buffer cannot hold

  // The stream of the first file with a sound record, decoded in place into
  // a window a byte larger than the stream, so that it never comes round.
  bool opened = false;
  std::uint32_t number = 0;
  Bytes packed;
  StreamHeader header;
  Lzma2Decoder lzma;
  MaybeError streamFailed;  // once set, no file of the stream can be had
  std::uint64_t position = 0;
  for (std::size_t i = 0; i < count; ++i) {
    DecodedFile& file = out.files[i];
    Record& record = records[i];
    if ((file.failed = readRecord(module, names[i], record))) continue;
    if (!opened) {
      opened = true;
      number = record.number;
      streamFailed = findStream(module, number, packed, header);
      if (!streamFailed && !lzma2Start(lzma, packed.data + streamHeaderSize, packed.size - streamHeaderSize,
                                       static_cast<std::uint32_t>(header.total + 1)))
        streamFailed = errorf("недостаточно памяти для распаковки");
    }
    if (record.number != number || record.offset < position) {
      file.failed = readPayload(reader, names[i], file.own);
      continue;
    }
    if (streamFailed) {
      file.failed = streamFailed;
      continue;
    }
    if ((file.failed = checkPart(header, record))) continue;
    // What lies between the last file and this one is decoded and left there.
    std::uint64_t end = record.offset + record.part;
    if (!lzma2ReadInPlace(lzma, end - position) || (end == header.total && !lzma2Finished(lzma))) {
      file.failed = streamFailed = damaged("сжатые данные не читаются");
      continue;
    }
    position = end;
    file.inStream = true;
    file.at = record.offset;
    file.size = record.part;
  }
  out.stream = std::move(lzma.window);
  lzma = Lzma2Decoder{};

  // Only now, with nothing left to decode: until then the filtered bytes
  // are the window later matches copy from.
  for (std::size_t i = 0; i < count; ++i) {
    DecodedFile& file = out.files[i];
    if (!file.inStream) continue;
    unsigned char* bytes = out.stream.get() + file.at;
    if (header.flags & flagX86EachFile) x86Decode(bytes, file.size);
    if (!records[i].tail.empty()) {
      file.own.assign(reinterpret_cast<const char*>(bytes), file.size);
      file.own += records[i].tail;
      file.inStream = false;
    }
    file.failed = checkDigest(file.inStream ? std::string_view(reinterpret_cast<const char*>(bytes), file.size)
                                            : std::string_view(file.own),
                              records[i]);
    if (file.failed) {
      file.inStream = false;
      std::string().swap(file.own);
    }
  }
}

[[nodiscard]] MaybeError readPayload(std::string_view name, std::string& out) {
  PayloadReader reader;
  return readPayload(reader, name, out);
}

}  // namespace trevalo
