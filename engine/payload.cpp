#include "engine/payload.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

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
  // The size is trusted only as far as the data carried bears it out: the
  // buffers are sized by it (and by the records, which must fit in it)
  // before a byte is decoded. The build sizes the dictionary to the stream
  // at most, so anything else is damage.
  std::uint64_t carried = 0;
  if (!lzma2Size({packed.data + streamHeaderSize, packed.size - streamHeaderSize}, carried))
    return damaged("сжатые данные не читаются");
  if (header.total != carried || header.total > largestStream ||
      header.dictionary > (header.total > 4096 ? header.total : 4096) || (header.flags & ~flagX86EachFile) != 0)
    return damaged("неверный заголовок сжатых данных");
  return {};
}

}  // namespace

// A stream being decoded in place: which one, and how far. Its window is a
// byte larger than the stream, so every byte decoded stays where it is.
struct PayloadDecoder {
  Lzma2Decoder lzma;
  const unsigned char* packed = nullptr;  // the stream resource's bytes
  std::size_t packedSize = 0;
  StreamHeader header;
  std::uint64_t position = 0;  // decoded bytes so far
};

PayloadReader::PayloadReader() = default;
PayloadReader::PayloadReader(PayloadReader&&) noexcept = default;
PayloadReader& PayloadReader::operator=(PayloadReader&&) noexcept = default;
PayloadReader::~PayloadReader() = default;

namespace {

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

// `out` is a fresh one.
[[nodiscard]] MaybeError readRecord(HMODULE module, std::string_view name, Record& out) {
  Bytes record;
  if (auto failed = findResource(module, name, record)) return failed;
  if (record.size != recordSize || std::memcmp(record.data, "TPF1", 4) != 0) return damaged("неверное описание файла");
  out.number = static_cast<std::uint32_t>(little(record.data + 4, 4));
  out.offset = little(record.data + 8, 8);
  out.part = little(record.data + 16, 8);
  out.digest = record.data + 24;
  if (out.number & recordIconImages) {
    out.number &= ~recordIconImages;
    if (auto failed = iconImages(module, out.tail)) return failed;
    if (out.tail.size() > out.part) return damaged("контрольная сумма не совпадает");
    out.part -= out.tail.size();
  }
  return {};
}

[[nodiscard]] MaybeError findStream(HMODULE module, std::uint32_t number, Bytes& packed, StreamHeader& header) {
  // "PAYLOAD" and the number, written here: std::to_string of an unsigned
  // int would bring a copy and a digit table of its own (the installer
  // links it only for int and unsigned long).
  char streamName[17];
  char* start = streamName + sizeof streamName;
  do *--start = static_cast<char>('0' + number % 10);
  while ((number /= 10) != 0);
  start -= 7;
  std::memcpy(start, "PAYLOAD", 7);
  std::string_view name(start, streamName + sizeof streamName - start);
  if (auto missing = findResource(module, name, packed)) return damaged("нет сжатых данных файла");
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

namespace {

// Decodes `record`'s stream in the reader's window up to the end of the
// record's part, going on from where the reader stands when it can; the
// part is then at `bytes`, still through the x86 filter. A broken stream
// is started afresh by the next call.
[[nodiscard]] MaybeError decodeUpTo(PayloadReader& reader, HMODULE module, const Record& record,
                                    const unsigned char*& bytes) {
  Bytes packed;
  StreamHeader header;
  if (auto failed = findStream(module, record.number, packed, header)) return failed;
  if (auto failed = checkPart(header, record)) return failed;
  PayloadDecoder* decoder = reader.decoder.get();
  if (decoder == nullptr || decoder->packed != packed.data || decoder->packedSize != packed.size ||
      decoder->lzma.phase == Lzma2Decoder::Phase::broken) {
    reader.decoder.reset();  // its window goes before the next is made
    reader.decoder.reset(decoder = new PayloadDecoder{});
    if (!lzma2Start(decoder->lzma, packed.data + streamHeaderSize, packed.size - streamHeaderSize,
                    static_cast<std::uint32_t>(header.total + 1))) {
      reader.decoder.reset();
      return errorf("недостаточно памяти для распаковки");
    }
    decoder->packed = packed.data;
    decoder->packedSize = packed.size;
    decoder->header = header;
  }
  std::uint64_t end = record.offset + record.part;
  if (end > decoder->position) {
    // What lies between the last file read and this one is decoded and left
    // there; after the stream's last byte it must end.
    if (!lzma2ReadInPlace(decoder->lzma, end - decoder->position) ||
        (end == header.total && !lzma2Finished(decoder->lzma)))
      return damaged("сжатые данные не читаются");
    reader.decoded += end - decoder->position;
    decoder->position = end;
  }
  bytes = decoder->lzma.window.get() + record.offset;
  return {};
}

}  // namespace

[[nodiscard]] MaybeError readPayload(PayloadReader& reader, std::string_view name, std::string& out) {
  HMODULE module = currentPayloadModule();
  Record record;
  if (auto failed = readRecord(module, name, record)) return failed;
  const unsigned char* bytes = nullptr;
  if (auto failed = decodeUpTo(reader, module, record, bytes)) return failed;
  std::string data(reinterpret_cast<const char*>(bytes), record.part);
  PayloadDecoder& decoder = *reader.decoder;
  if (decoder.header.flags & flagX86EachFile) x86Decode(reinterpret_cast<unsigned char*>(data.data()), data.size());
  // Nothing more to read from this stream: its window goes now, not with
  // the reader.
  if (decoder.position == decoder.header.total) reader.decoder.reset();
  data += record.tail;
  if (auto failed = checkDigest(data, record)) return failed;
  out.swap(data);
  return {};
}

void decodePayload(const char* const* names, std::size_t count, DecodedFile* files,
                   std::unique_ptr<unsigned char[], FreeMemory>& stream) {
  HMODULE module = currentPayloadModule();
  PayloadReader reader;  // the first file's stream, its window the files' bytes
  std::uint32_t number = 0;
  std::uint64_t end = 0;  // of the files in the window so far
  for (std::size_t i = 0; i < count; ++i) {
    DecodedFile& file = files[i];
    Record record;
    if (readRecord(module, names[i], record)) continue;
    if (!reader.decoder) number = record.number;
    // Only the one stream, each byte of it for one file: its window must
    // hold every file's part, and each part has its filter undone once.
    // After damage the stream starts again, and the parts before the damage
    // decode to the same bytes as before.
    const unsigned char* bytes = nullptr;
    file.inStream = record.number == number && record.offset >= end && !decodeUpTo(reader, module, record, bytes);
    if (!file.inStream) continue;
    end = record.offset + record.part;
    file.at = record.offset;
    file.size = record.part;
  }
  bool x86 = reader.decoder && (reader.decoder->header.flags & flagX86EachFile);
  if (reader.decoder) stream = std::move(reader.decoder->lzma.window);
  reader.decoder.reset();

  // The filter is undone only now, with nothing left to decode: until then
  // the filtered bytes are the window later matches copy from. A file the
  // window does not give whole and sound (a bad record, another stream,
  // out of order, damage) is read as readPayload reads it, and so fails as
  // it fails there.
  PayloadReader apart;
  for (std::size_t i = 0; i < count; ++i) {
    DecodedFile& file = files[i];
    // The record is read again rather than kept from the first pass: the
    // resources stay where they are, and keeping records costs the
    // executable more code than a second look.
    Record record;
    // No window at all when starting the stream again found no memory.
    bool sound = file.inStream && stream && !readRecord(module, names[i], record);
    if (sound) {
      char* bytes = reinterpret_cast<char*>(stream.get()) + file.at;
      if (x86) x86Decode(reinterpret_cast<unsigned char*>(bytes), file.size);
      std::string_view data(bytes, file.size);
      if (!record.tail.empty()) {
        record.tail.insert(0, data);
        file.own.swap(record.tail);
        data = file.own;
        file.inStream = false;
      }
      sound = !checkDigest(data, record);
    }
    if (!sound) {
      file.inStream = false;
      file.own.clear();
      if (auto failed = readPayload(apart, names[i], file.own)) file.failed.emplace(std::move(*failed));
    }
  }
}

[[nodiscard]] MaybeError readPayload(std::string_view name, std::string& out) {
  PayloadReader reader;
  return readPayload(reader, name, out);
}

}  // namespace trevalo
