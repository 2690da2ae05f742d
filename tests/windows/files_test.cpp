#include "platform/files.h"

#include <windows.h>

#include <gtest/gtest.h>

#include "core/text.h"
#include "platform/handle.h"
#include "platform/system.h"
#include "tests/support/sha256_hex.h"
#include "tests/support/windows_support.h"

using namespace trevalo;

namespace {

// Bytes a text-mode write or read would change: CR LF, lone LF, Ctrl-Z,
// NUL and high bytes.
std::string awkwardBytes() {
  std::string bytes = "MZ\r\n\n\r\x1a";
  bytes += '\0';
  for (int b = 0; b < 256; ++b) bytes += static_cast<char>(b);
  return bytes + "\xff\xfe tail\r\n";
}

TEST(CreateDirectories, MakesEveryMissingParentAndAcceptsExisting) {
  TempDirectory temp;
  std::string deep = temp.path + "\\Мария O’Brien\\a b\\TREVALO";
  EXPECT_FALSE(createDirectories(deep));
  EXPECT_TRUE(isDirectoryPath(deep));
  EXPECT_FALSE(createDirectories(deep)) << "an existing directory is no error";
  EXPECT_FALSE(createDirectories(temp.path));
}

TEST(CreateDirectories, NormalisesTheGivenPath) {
  TempDirectory temp;
  EXPECT_FALSE(createDirectories(temp.path + "/x/./y//z/../w"));
  EXPECT_TRUE(isDirectoryPath(temp.path + "\\x\\y\\w"));
  EXPECT_FALSE(exists(temp.path + "\\x\\y\\z"));
}

TEST(CreateDirectories, FileInTheWayNamesTheBlockedDirectory) {
  TempDirectory temp;
  std::string blocker = temp.path + "\\Local";
  writeBytes(blocker, "not a directory");
  // The blocked element itself, and a path below it.
  for (const std::string& wanted : {blocker, blocker + "\\TREVALO"}) {
    MaybeError failed = createDirectories(wanted);
    ASSERT_TRUE(failed) << wanted;
    EXPECT_EQ(failed->text, "не удалось создать каталог " + blocker + ": " + systemMessage(ERROR_ALREADY_EXISTS));
  }
  EXPECT_EQ(readBytes(blocker), "not a directory");
}

TEST(WriteFile, RoundTripsEveryByte) {
  TempDirectory temp;
  std::string path = temp.path + "\\файл.bin";
  std::string data = awkwardBytes();
  ASSERT_FALSE(writeFile(path, data));
  std::string back;
  ASSERT_FALSE(readFile(path, back));
  EXPECT_EQ(back, data);
  std::uint64_t size = 0;
  ASSERT_FALSE(fileSize(path, size));
  EXPECT_EQ(size, data.size());
}

TEST(WriteFile, LargeFileInSeveralPieces) {
  TempDirectory temp;
  std::string path = temp.path + "\\large.bin";
  std::string data;
  for (int i = 0; data.size() < 3 * 1048576 + 17; ++i) data += std::to_string(i) + awkwardBytes();
  ASSERT_FALSE(writeFile(path, data));
  EXPECT_EQ(readBytes(path), data);
}

TEST(WriteFile, TruncatesALongerFileAndLeavesItWritable) {
  TempDirectory temp;
  std::string path = temp.path + "\\t.bin";
  writeBytes(path, std::string(100000, 'x'));
  ASSERT_FALSE(writeFile(path, "short"));
  EXPECT_EQ(readBytes(path), "short");
  ASSERT_FALSE(writeFile(path, ""));
  EXPECT_EQ(readBytes(path), "");
  DWORD attributes = GetFileAttributesW(ptr(path).get());
  ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(attributes & FILE_ATTRIBUTE_READONLY, 0u);
}

TEST(WriteFile, ReadersMayWatchWhileItWrites) {
  TempDirectory temp;
  std::string path = temp.path + "\\watched.bin";
  writeBytes(path, "old");
  UniqueHandle reader(CreateFileW(ptr(path).get(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(reader.valid());
  EXPECT_FALSE(writeFile(path, "new content"));
  reader.reset();
  EXPECT_EQ(readBytes(path), "new content");
}

// The digest of a file read a buffer at a time equals the digest of its
// bytes held whole: empty, within one buffer, and across many buffers with
// a tail.
TEST(FileSha256, MatchesTheDigestOfTheWholeContent) {
  TempDirectory temp;
  std::string large;
  for (int i = 0; large.size() < 3 * 65536 + 17; ++i) large += std::to_string(i) + awkwardBytes();
  for (const std::string& data : {std::string(), awkwardBytes(), large}) {
    std::string path = temp.path + "\\digest.bin";
    writeBytes(path, data);
    Sha256Digest digest{};
    ASSERT_FALSE(fileSha256(path, digest)) << data.size();
    EXPECT_EQ(sha256Hex(digest), sha256Hex(sha256(data))) << data.size() << " bytes";
  }
  Sha256Digest untouched{};
  MaybeError failed = fileSha256(temp.path + "\\missing.bin", untouched);
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->text,
            "не удалось открыть файл " + temp.path + "\\missing.bin: " + systemMessage(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(untouched, Sha256Digest{});
}

TEST(Files, FailuresNameOperationPathAndSystemMessage) {
  TempDirectory temp;
  std::string missing = temp.path + "\\нет такого.bin";
  std::string missingDir = temp.path + "\\нет каталога\\f.bin";
  std::string directory = temp.path + "\\каталог.tmp";
  ASSERT_FALSE(createDirectories(directory));
  MaybeError failed = writeFile(missingDir, "x");
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->text, "не удалось создать файл " + missingDir + ": " + systemMessage(ERROR_PATH_NOT_FOUND));

  failed = writeFile(directory, "x");
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->text, "не удалось создать файл " + directory + ": " + systemMessage(ERROR_ACCESS_DENIED));
  EXPECT_TRUE(isDirectoryPath(directory));

  std::string out = "untouched";
  failed = readFile(missing, out);
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->text, "не удалось открыть файл " + missing + ": " + systemMessage(ERROR_FILE_NOT_FOUND));

  failed = removeFile(missing);
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->text, "не удалось удалить файл " + missing + ": " + systemMessage(ERROR_FILE_NOT_FOUND));

  std::uint64_t size = 77;
  failed = fileSize(missing, size);
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->text, "не удалось узнать размер файла " + missing + ": " + systemMessage(ERROR_FILE_NOT_FOUND));
}

TEST(ReadFile, RefusedWhileSomeoneHoldsTheFileExclusively) {
  TempDirectory temp;
  std::string path = temp.path + "\\held.bin";
  writeBytes(path, "data");
  UniqueHandle holder(CreateFileW(ptr(path).get(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(holder.valid());
  std::string out;
  MaybeError failed = readFile(path, out);
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->text, "не удалось открыть файл " + path + ": " + systemMessage(ERROR_SHARING_VIOLATION));
}

TEST(RemoveFile, RemovesIt) {
  TempDirectory temp;
  std::string path = temp.path + "\\gone.tmp";
  writeBytes(path, "x");
  EXPECT_FALSE(removeFile(path));
  EXPECT_FALSE(exists(path));
}

TEST(FileSize, ExactAtTheInstallBoundary) {
  TempDirectory temp;
  for (std::size_t size : {std::size_t{0}, std::size_t{1048575}, std::size_t{1048576}}) {
    std::string path = temp.path + "\\s" + std::to_string(size);
    writeBytes(path, std::string(size, 'z'));
    std::uint64_t got = 1;
    ASSERT_FALSE(fileSize(path, got));
    EXPECT_EQ(got, size);
  }
}

TEST(Files, PathWithNulByteFailsCleanly) {
  // ptr gives no string at all for such a path; the call must fail, not
  // act on a shortened path.
  TempDirectory temp;
  std::string path = temp.path + "\\a";
  path += '\0';
  path += "b";
  EXPECT_TRUE(writeFile(path, "x"));
  EXPECT_FALSE(exists(temp.path + "\\a"));
  std::string out;
  EXPECT_TRUE(readFile(path, out));
  EXPECT_TRUE(createDirectories(path));
  EXPECT_FALSE(exists(temp.path + "\\a"));
}

}  // namespace
