#include "engine/payload.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <new>
#include <string>
#include <vector>

#include "core/text.h"
#include "engine/payload_prefetch.h"
#include "platform/system.h"
#include "tests/support/host_path.h"
#include "tests/support/windows_support.h"

using namespace trevalo;

namespace {

// The largest single request to operator new while `watchRequests` is set:
// a size a damaged download claims must end in an error, not in a request
// for that much memory (which a 32-bit installer cannot have, and dies of).
std::atomic<bool> watchRequests{false};
std::atomic<std::size_t> largestRequest{0};

}  // namespace

// On the process heap rather than malloc: GCC takes free() inlined into a
// delete for a mismatched pair and fails the build.
void* operator new(std::size_t size) {
  if (watchRequests.load()) {
    std::size_t seen = largestRequest.load();
    while (size > seen && !largestRequest.compare_exchange_weak(seen, size)) {
    }
  }
  if (void* memory = HeapAlloc(GetProcessHeap(), 0, size ? size : 1)) return memory;
  throw std::bad_alloc();
}
void operator delete(void* memory) noexcept {
  if (memory) HeapFree(GetProcessHeap(), 0, memory);
}
void operator delete(void* memory, std::size_t) noexcept { operator delete(memory); }

namespace {

// The module the engine reads the payload from, loaded and freed here.
HMODULE payloadModule = nullptr;

HMODULE loadModule(const std::string& name) {
  std::string path = testDirectory() + "\\" + name;
  return LoadLibraryExW(ptr(path).get(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
}

struct PayloadModule : ::testing::Test {
  void TearDown() override {
    resetPayloadPrefetchForTesting();  // before its module goes
    if (payloadModule) FreeLibrary(payloadModule);
    payloadModule = nullptr;
    setPayloadModuleForTesting(payloadModule);
  }
};

TEST_F(PayloadModule, ReadsEachFileWholeByItsName) {
  payloadModule = loadModule("payload_full.dll");
  setPayloadModuleForTesting(payloadModule);
  ASSERT_NE(payloadModule, nullptr);
  std::string fixtures = testDirectory() + "\\fixtures\\";
  const std::pair<const char*, std::string> files[] = {
      {"TREVALO.exe", fixtures + "TREVALO-1048576.exe"},
      {"Uninstall.exe", fixtures + "uninstaller.bin"},
      {"TREVALO.ico", fixtures + "icon.bin"},
  };
  for (const auto& [name, source] : files) {
    std::string data = "left over";
    ASSERT_FALSE(readPayload(name, data)) << name;
    EXPECT_EQ(data, readBytes(source)) << name;
  }
  std::string executable;
  ASSERT_FALSE(readPayload("TREVALO.exe", executable));
  EXPECT_EQ(executable.size(), 1048576u);
}

TEST_F(PayloadModule, MissingNameIsAnError) {
  payloadModule = loadModule("payload_no_uninstaller.dll");
  setPayloadModuleForTesting(payloadModule);
  ASSERT_NE(payloadModule, nullptr);
  std::string data;
  MaybeError failed = readPayload("Uninstall.exe", data);
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->text, "в установщике нет файла Uninstall.exe: " + systemMessage(ERROR_RESOURCE_NAME_NOT_FOUND));
  EXPECT_FALSE(readPayload("TREVALO.ico", data));
  failed = readPayload("TREVALO.exe.tmp", data);
  EXPECT_TRUE(failed);
}

// A damaged download is told as such and leaves the caller's buffer alone.
// The damage lies in the application's part of the stream: the files after
// it cannot be read either, while a wrong recorded digest spoils only its
// own file. A size claimed beyond what the stream carries (1 GiB, in the
// stream's header, the application's record or both) is damage too, found
// before any memory is asked for it. The same reader then still reads what
// is sound.
TEST_F(PayloadModule, DamagedDataIsAnErrorSayingSo) {
  const struct {
    const char* module;
    const char* what;
    bool iconReads;
  } cases[] = {
      {"payload_flipped.dll", "сжатые данные не читаются", false},
      {"payload_cut.dll", "сжатые данные не читаются", false},
      {"payload_wrong_digest.dll", "контрольная сумма не совпадает", true},
      {"payload_claims_huge.dll", "неверный заголовок сжатых данных", false},
      {"payload_stream_claims_huge.dll", "неверный заголовок сжатых данных", false},
      {"payload_record_claims_huge.dll", "неверное описание файла", true},
  };
  std::string icon = readBytes(testDirectory() + "\\fixtures\\icon.bin");
  // The most any case may ask for at once: the real application's buffer,
  // with room to spare, far below what the damage claims.
  std::size_t app = readBytes(testDirectory() + "\\fixtures\\TREVALO-1048576.exe").size();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.module);
    payloadModule = loadModule(c.module);
    setPayloadModuleForTesting(payloadModule);
    ASSERT_NE(payloadModule, nullptr);
    PayloadReader reader;
    std::string data = "left over";
    largestRequest = 0;
    watchRequests = true;
    MaybeError failed = readPayload(reader, "TREVALO.exe", data);
    watchRequests = false;
    EXPECT_LE(largestRequest.load(), 2 * app);
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->text, std::string("данные установщика повреждены (") + c.what + "), скачайте установщик заново");
    EXPECT_EQ(data, "left over");
    failed = readPayload(reader, "TREVALO.ico", data);
    if (c.iconReads) {
      ASSERT_FALSE(failed) << failed->text;
      EXPECT_EQ(data, icon);
    } else {
      ASSERT_TRUE(failed);
      EXPECT_EQ(failed->text.rfind("данные установщика повреждены (", 0), 0u) << failed->text;
      EXPECT_EQ(data, "left over");
    }
    FreeLibrary(payloadModule);
    payloadModule = loadModule("payload_full.dll");
    setPayloadModuleForTesting(payloadModule);
    ASSERT_FALSE(readPayload(reader, "TREVALO.ico", data));
    EXPECT_EQ(data, icon);
    FreeLibrary(payloadModule);
    payloadModule = nullptr;
    setPayloadModuleForTesting(payloadModule);
  }
}

// One reader decodes each byte of the stream once, in any order of the
// files: a file before the last one read is still in its window. It lets
// go of the window after the stream's last byte; a file read after that
// starts the stream again.
TEST_F(PayloadModule, ReaderDecodesEachByteOnceInAnyOrder) {
  payloadModule = loadModule("payload_full.dll");
  setPayloadModuleForTesting(payloadModule);
  ASSERT_NE(payloadModule, nullptr);
  std::string fixtures = testDirectory() + "\\fixtures\\";
  std::string app = readBytes(fixtures + "TREVALO-1048576.exe");
  std::string uninstaller = readBytes(fixtures + "uninstaller.bin");
  std::string icon = readBytes(fixtures + "icon.bin");

  PayloadReader inOrder;
  std::string data;
  ASSERT_FALSE(readPayload(inOrder, "TREVALO.exe", data));
  EXPECT_EQ(data, app);
  ASSERT_FALSE(readPayload(inOrder, "Uninstall.exe", data));
  EXPECT_EQ(data, uninstaller);
  EXPECT_NE(inOrder.decoder, nullptr);
  ASSERT_FALSE(readPayload(inOrder, "TREVALO.ico", data));
  EXPECT_EQ(data, icon);
  EXPECT_EQ(inOrder.decoder, nullptr);
  EXPECT_EQ(inOrder.decoded, app.size() + uninstaller.size() + icon.size());

  PayloadReader outOfOrder;
  ASSERT_FALSE(readPayload(outOfOrder, "Uninstall.exe", data));
  EXPECT_EQ(data, uninstaller);
  ASSERT_FALSE(readPayload(outOfOrder, "TREVALO.exe", data));
  EXPECT_EQ(data, app);
  ASSERT_FALSE(readPayload(outOfOrder, "TREVALO.exe", data));
  EXPECT_EQ(data, app);
  EXPECT_EQ(outOfOrder.decoded, app.size() + uninstaller.size());
  ASSERT_FALSE(readPayload(outOfOrder, "TREVALO.ico", data));
  EXPECT_EQ(data, icon);
  EXPECT_EQ(outOfOrder.decoder, nullptr);
  ASSERT_FALSE(readPayload(outOfOrder, "TREVALO.exe", data));
  EXPECT_EQ(data, app);
  EXPECT_EQ(outOfOrder.decoded, 2 * app.size() + uninstaller.size() + icon.size());
}

// Decoded all at once, every file is what readPayload gives it alone, its
// bytes or its error, whatever the damage, and in any order of the names.
// In the packed order the files come from the one decoded stream, the
// icon's head completed by the icon group outside it; a file before one
// already decoded is read on its own. A name asked again after damage
// starts the stream again, and the sound files before the damage still
// come from it.
TEST_F(PayloadModule, DecodedAtOnceEachFileIsWhatReadPayloadGives) {
  const std::vector<std::vector<const char*>> orders = {
      {"TREVALO.exe", "Uninstall.exe", "TREVALO.ico"},
      {"Uninstall.exe", "TREVALO.exe", "TREVALO.ico"},
      {"TREVALO.exe", "Uninstall.exe", "TREVALO.ico", "TREVALO.ico"},
  };
  for (const char* module :
       {"payload_full.dll", "payload_no_uninstaller.dll", "payload_flipped.dll", "payload_flipped_late.dll",
        "payload_cut.dll", "payload_wrong_digest.dll", "payload_claims_huge.dll", "payload_stream_claims_huge.dll",
        "payload_record_claims_huge.dll", "payload_icon_group.dll", "payload_other_icon_group.dll"}) {
    SCOPED_TRACE(module);
    payloadModule = loadModule(module);
    setPayloadModuleForTesting(payloadModule);
    ASSERT_NE(payloadModule, nullptr);
    bool full = std::string(module) == "payload_full.dll";
    for (std::size_t order = 0; order < orders.size(); ++order) {
      const std::vector<const char*>& names = orders[order];
      SCOPED_TRACE("order " + std::to_string(order));
      DecodedFile files[4];
      std::unique_ptr<unsigned char[], FreeMemory> stream;
      decodePayload(names.data(), names.size(), files, stream);
      for (std::size_t i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(names[i]);
        const DecodedFile& file = files[i];
        std::string alone;
        MaybeError expected = readPayload(names[i], alone);
        ASSERT_EQ(file.failed.has_value(), expected.has_value()) << (expected ? expected->text : file.failed->text);
        if (expected) {
          EXPECT_EQ(file.failed->text, expected->text);
          EXPECT_FALSE(file.inStream);
          EXPECT_TRUE(file.own.empty());
          continue;
        }
        std::string_view bytes = decodedBytes(file, stream.get());
        EXPECT_TRUE(bytes == alone);
        // The first file that reads comes from the stream, whatever follows
        // it; with nothing damaged, only a file out of order, or asked
        // again, is read on its own.
        if (i == 0) {
          EXPECT_TRUE(file.inStream);
        }
        if (full) {
          EXPECT_EQ(file.inStream, !(order == 1 && i == 1) && !(order == 2 && i == 3));
        }
      }
    }
    FreeLibrary(payloadModule);
    payloadModule = nullptr;
    setPayloadModuleForTesting(payloadModule);
  }
}

// Decoded ahead, each file is handed out once, byte for byte what
// readPayload gives, and its taker decodes nothing; the files stay whole
// while held, all at once and after the last is taken. Taken again (a
// second install attempt), a file is decoded by the taker's reader. A
// damaged file's error is readPayload's too, and the sound files after it
// still come.
TEST_F(PayloadModule, PrefetchHandsOutEachFileOnceAsReadPayloadReadsIt) {
  std::string fixtures = testDirectory() + "\\fixtures\\";
  const std::pair<const char*, std::string> files[] = {
      {"TREVALO.exe", readBytes(fixtures + "TREVALO-1048576.exe")},
      {"Uninstall.exe", readBytes(fixtures + "uninstaller.bin")},
      {"TREVALO.ico", readBytes(fixtures + "icon.bin")},
  };
  payloadModule = loadModule("payload_full.dll");
  setPayloadModuleForTesting(payloadModule);
  ASSERT_NE(payloadModule, nullptr);
  ASSERT_FALSE(startPayloadPrefetch());
  ASSERT_FALSE(startPayloadPrefetch()) << "a second start does nothing";
  PayloadReader reader;
  {
    PayloadFile taken[3];
    for (int i = 0; i < 3; ++i) {
      ASSERT_FALSE(takePayload(reader, files[i].first, taken[i])) << files[i].first;
      EXPECT_TRUE(taken[i].bytes() == files[i].second) << files[i].first;
    }
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(taken[i].bytes() == files[i].second) << files[i].first << ", all taken";
  }
  EXPECT_EQ(reader.decoded, 0u) << "the install's own reader decoded nothing";
  PayloadFile again;
  ASSERT_FALSE(takePayload(reader, "TREVALO.exe", again));
  EXPECT_TRUE(again.bytes() == files[0].second);
  EXPECT_EQ(reader.decoded, files[0].second.size());
  MaybeError unknown = takePayload(reader, "TREVALO.exe.tmp", again);
  ASSERT_TRUE(unknown);
  EXPECT_EQ(unknown->text, "в установщике нет файла TREVALO.exe.tmp: " + systemMessage(ERROR_RESOURCE_NAME_NOT_FOUND));
  EXPECT_TRUE(again.bytes().empty());

  resetPayloadPrefetchForTesting();
  FreeLibrary(payloadModule);
  payloadModule = loadModule("payload_wrong_digest.dll");
  setPayloadModuleForTesting(payloadModule);
  ASSERT_NE(payloadModule, nullptr);
  ASSERT_FALSE(startPayloadPrefetch());
  PayloadReader second;
  PayloadFile data;
  MaybeError failed = takePayload(second, "TREVALO.exe", data);
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->text, "данные установщика повреждены (контрольная сумма не совпадает), скачайте установщик заново");
  EXPECT_TRUE(data.bytes().empty());
  ASSERT_FALSE(takePayload(second, "Uninstall.exe", data));
  EXPECT_TRUE(data.bytes() == files[1].second);
  EXPECT_EQ(second.decoded, 0u);
}

// TREVALO.ico's images are the module's own icon group: the stream holds
// only the file's head, and the file still reads whole, byte for byte. An
// icon group of other images gives a file that fails its digest.
TEST_F(PayloadModule, IconImagesComeFromTheIconGroup) {
  std::string icon = readBytes(hostPath(TREVALO_REAL_ICON));
  payloadModule = loadModule("payload_icon_group.dll");
  setPayloadModuleForTesting(payloadModule);
  ASSERT_NE(payloadModule, nullptr);
  PayloadReader reader;
  std::string data;
  ASSERT_FALSE(readPayload(reader, "TREVALO.exe", data));
  ASSERT_FALSE(readPayload(reader, "Uninstall.exe", data));
  ASSERT_FALSE(readPayload(reader, "TREVALO.ico", data));
  EXPECT_EQ(data, icon);
  // Far less than the images alone: they are not in the stream.
  HRSRC stream = FindResourceW(payloadModule, L"PAYLOAD1", RT_RCDATA);
  ASSERT_NE(stream, nullptr);
  EXPECT_LT(SizeofResource(payloadModule, stream), 4096u);
  EXPECT_EQ(reader.decoded, 1048576u + readBytes(testDirectory() + "\\fixtures\\uninstaller.bin").size() + 118u);
  FreeLibrary(payloadModule);

  payloadModule = loadModule("payload_other_icon_group.dll");
  setPayloadModuleForTesting(payloadModule);
  ASSERT_NE(payloadModule, nullptr);
  data = "left over";
  MaybeError failed = readPayload("TREVALO.ico", data);
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->text, "данные установщика повреждены (контрольная сумма не совпадает), скачайте установщик заново");
  EXPECT_EQ(data, "left over");
  ASSERT_FALSE(readPayload("TREVALO.exe", data));
}

// The files are carried compressed: the module is far smaller than they are.
TEST_F(PayloadModule, CarriedCompressed) {
  std::string fixtures = testDirectory() + "\\fixtures\\";
  std::size_t plain = readBytes(fixtures + "TREVALO-1048576.exe").size() +
                      readBytes(fixtures + "uninstaller.bin").size() + readBytes(fixtures + "icon.bin").size();
  std::size_t module = readBytes(testDirectory() + "\\payload_full.dll").size();
  EXPECT_LT(module * 10, plain);
}

TEST_F(PayloadModule, WithoutAModuleReadsTheExecutableItself) {
  payloadModule = nullptr;
  setPayloadModuleForTesting(payloadModule);
  std::string data;
  ASSERT_FALSE(readPayload("TREVALO.ico", data));
  EXPECT_EQ(data, readBytes(testDirectory() + "\\fixtures\\icon.bin"));
  EXPECT_TRUE(readPayload("TREVALO.exe", data));
}

}  // namespace
