#include "core/sha256.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/sha256_hex.h"

using namespace trevalo;

namespace {

struct Vector {
  std::string message;
  const char* digest;
};

TEST(Sha256, Fips180Vectors) {
  const Vector vectors[] = {
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnop"
       "qrstu",
       "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const Vector& v : vectors) {
    EXPECT_EQ(sha256Hex(sha256(v.message)), v.digest) << v.message.size() << " bytes";
    EXPECT_EQ(sha256Hex(sha256Portable(v.message)), v.digest) << v.message.size() << " bytes, portable";
  }
}

// Lengths around the padding edges: 55 bytes leave exactly room for the
// length in one block, 56 need a second block, 64 fill a block whole.
TEST(Sha256, LengthsAroundBlockBoundaries) {
  const std::pair<std::size_t, const char*> vectors[] = {
      {1, "ca978112ca1bbdcafac231b39a23dc4da786eff8147c4e72b9807785afee48bb"},
      {55, "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
      {56, "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
      {57, "f13b2d724659eb3bf47f2dd6af1accc87b81f09f59f2b75e5c0bed6589dfe8c6"},
      {63, "7d3e74a05d7db15bce4ad9ec0658ea98e3f06eeecf16b4c6fff2da457ddc2f34"},
      {64, "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
      {65, "635361c48bb9eab14198e76ea8ab7f1a41685d6ad62aa9146d301d4f17eb0ae0"},
      {119, "31eba51c313a5c08226adf18d4a359cfdfd8d2e816b13f4af952f7ea6584dcfb"},
      {120, "2f3d335432c70b580af0e8e1b3674a7c020d683aa5f73aaaedfdc55af904c21c"},
      {127, "c57e9278af78fa3cab38667bef4ce29d783787a2f731d4e12200270f0c32320a"},
      {128, "6836cf13bac400e9105071cd6af47084dfacad4e5e302c94bfed24e013afb73e"},
  };
  for (const auto& [length, digest] : vectors) {
    EXPECT_EQ(sha256Hex(sha256(std::string(length, 'a'))), digest) << length << " bytes";
    EXPECT_EQ(sha256Hex(sha256Portable(std::string(length, 'a'))), digest) << length << " bytes, portable";
  }
}

// Bytes added in pieces give the one-shot digest, whatever the cuts: pieces
// that end inside a block, fill one exactly, span several, or are empty.
TEST(Sha256, PiecesGiveTheWholeDigest) {
  std::string message;
  for (int i = 0; i < 1000; ++i) message += static_cast<char>(i * 7 + i / 13);
  const std::vector<std::size_t> cuts[] = {
      {},                      // nothing added: the empty message
      {1000},                  // all at once
      {1, 999},                // a byte, then the rest
      {63, 1, 64, 872},        // up to a block edge, onto it, a whole block
      {55, 9, 0, 936},         // an empty piece between others
      {65, 130, 5, 700, 100},  // pieces across block edges
      {999, 1},                // the last byte alone
  };
  for (const auto& pieces : cuts) {
    std::size_t total = 0;
    for (std::size_t n : pieces) total += n;
    Sha256Stream stream = sha256Start();
    std::size_t at = 0;
    for (std::size_t n : pieces) {
      sha256Add(stream, std::string_view(message).substr(at, n));
      at += n;
    }
    EXPECT_EQ(sha256Hex(sha256Finish(stream)), sha256Hex(sha256(message.substr(0, total))))
        << pieces.size() << " pieces, " << total << " bytes";
  }
  // One byte at a time against a published vector, so both ways cannot
  // share a fault.
  Sha256Stream stream = sha256Start();
  for (char c : std::string("abc")) sha256Add(stream, std::string_view(&c, 1));
  EXPECT_EQ(sha256Hex(sha256Finish(stream)), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(Sha256, EveryByteValueCounts) {
  // Bytes above 0x7F and NUL bytes are data like any other (signedness of
  // char must not leak into the message schedule).
  std::string all;
  for (int round = 0; round < 3; ++round)
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  EXPECT_EQ(sha256Hex(sha256(all)), "f3a25aa93aa2fbba28d79260535bbd6a5eb0fc1c24a8b0f04e12b484c1dfe363");
  EXPECT_EQ(sha256Hex(sha256Portable(all)), "f3a25aa93aa2fbba28d79260535bbd6a5eb0fc1c24a8b0f04e12b484c1dfe363");
}

// sha256 takes the processor's SHA instructions where there are any (the
// vectors above then check those) and the portable rounds elsewhere: both
// must agree on every length and content, whole blocks and tails alike.
TEST(Sha256, ProcessorInstructionsAndPortableRoundsAgree) {
  std::uint32_t seed = 12345;
  std::string data;
  for (std::size_t length = 0; length <= 1100; ++length) {
    data.resize(length);
    for (char& c : data) {
      seed = seed * 1103515245 + 12345;
      c = static_cast<char>(seed >> 16);
    }
    ASSERT_EQ(sha256(data), sha256Portable(data)) << length << " bytes";
  }
  data.assign(3 * 1048576 + 17, '\0');
  for (std::size_t i = 0; i < data.size(); i += 4093) data[i] = static_cast<char>(i);
  EXPECT_EQ(sha256(data), sha256Portable(data));
}

TEST(Sha256, OneChangedBitChangesTheDigest) {
  std::string data(1048576, 'x');
  Sha256Digest before = sha256(data);
  data[1048575] = 'y';
  EXPECT_NE(sha256(data), before);
  data[1048575] = 'x';
  EXPECT_EQ(sha256(data), before);
}

}  // namespace
