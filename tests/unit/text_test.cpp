#include "core/text.h"

#include <gtest/gtest.h>

#include <vector>

using namespace trevalo;

namespace {

std::vector<unsigned> units(std::string_view text) {
  auto buffer = ptr(text);
  std::vector<unsigned> out;
  if (!buffer) return out;
  for (std::size_t i = 0;; ++i) {
    out.push_back(static_cast<unsigned>(buffer[i]));
    if (buffer[i] == 0) break;
  }
  return out;
}

struct PtrCase {
  const char* name;
  std::string input;
  std::vector<unsigned> expected;  // including the terminating 0
};

class PtrTest : public testing::TestWithParam<PtrCase> {};

TEST_P(PtrTest, ConvertsAsDefined) { EXPECT_EQ(units(GetParam().input), GetParam().expected); }

const unsigned R = 0xFFFD;

INSTANTIATE_TEST_SUITE_P(Table, PtrTest,
                         testing::Values(PtrCase{"empty", "", {0}},
                                         PtrCase{"ascii", "reg.exe", {'r', 'e', 'g', '.', 'e', 'x', 'e', 0}},
                                         PtrCase{"cyrillic", "\xD0\x9F\xD1\x83", {0x41F, 0x443, 0}},
                                         PtrCase{"threeByte", "\xE2\x86\x92", {0x2192, 0}},
                                         PtrCase{"fourByteToSurrogates", "\xF0\x9F\x98\x80", {0xD83D, 0xDE00, 0}},
                                         PtrCase{"largestCodePoint", "\xF4\x8F\xBF\xBF", {0xDBFF, 0xDFFF, 0}},
                                         PtrCase{"overlongSlash", "\xC0\xAF", {R, R, 0}},
                                         PtrCase{"overlongThreeByte", "\xE0\x80\xAF", {R, R, R, 0}},
                                         PtrCase{"overlongFourByte", "\xF0\x80\x80\xAF", {R, R, R, R, 0}},
                                         PtrCase{"encodedSurrogate", "\xED\xA0\x80", {R, R, R, 0}},
                                         PtrCase{"aboveMaximum", "\xF4\x90\x80\x80", {R, R, R, R, 0}},
                                         PtrCase{"leadF5", "\xF5\x80\x80\x80", {R, R, R, R, 0}},
                                         PtrCase{"truncatedAtEnd", "a\xE2\x86", {'a', R, R, 0}},
                                         PtrCase{"truncatedBeforeAscii", "\xE2\x86x", {R, R, 'x', 0}},
                                         PtrCase{"strayContinuation", "\x80\xBFz", {R, R, 'z', 0}},
                                         PtrCase{"latin1Byte", "caf\xE9!", {'c', 'a', 'f', R, '!', 0}},
                                         PtrCase{"lastBeforeSurrogates", "\xED\x9F\xBF", {0xD7FF, 0}},
                                         PtrCase{"firstAfterSurrogates", "\xEE\x80\x80", {0xE000, 0}}),
                         [](const testing::TestParamInfo<PtrCase>& info) { return info.param.name; });

TEST(Ptr, TextWithNulGivesNull) {
  EXPECT_EQ(ptr(std::string_view("a\0b", 3)), nullptr);
  EXPECT_EQ(ptr(std::string_view("\0", 1)), nullptr);
  EXPECT_EQ(ptr(std::string_view("abc\0", 4)), nullptr);
}

TEST(FromUtf16, RoundTripsAndReplacesLoneSurrogates) {
  std::string text = "\xD0\x9F\xD1\x80\xD0\xB8 \xF0\x9F\x98\x80 \xE2\x80\x99";
  auto wide = ptr(text);
  ASSERT_NE(wide, nullptr);
  EXPECT_EQ(fromUtf16(wide.get()), text);

  const wchar_t lone[] = {L'a', static_cast<wchar_t>(0xD800), L'b', static_cast<wchar_t>(0xDC00), 0};
  EXPECT_EQ(fromUtf16(lone),
            "a\xEF\xBF\xBD"
            "b\xEF\xBF\xBD");
  EXPECT_EQ(fromUtf16(nullptr), "");
}

struct CutCase {
  const char* name;
  std::string input;
  std::size_t limit;
  std::string expected;
};

class CutTest : public testing::TestWithParam<CutCase> {};

TEST_P(CutTest, CountsCharactersNotBytes) {
  EXPECT_EQ(std::string(cutCharacters(GetParam().input, GetParam().limit)), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Table, CutTest,
                         testing::Values(CutCase{"shorterThanLimit", "abc", 5, "abc"},
                                         CutCase{"exactLimit", std::string(400, 'x'), 400, std::string(400, 'x')},
                                         CutCase{"oneOver", std::string(401, 'x'), 400, std::string(400, 'x')},
                                         CutCase{"cyrillicCountsOncePerLetter", "\xD0\x90\xD0\x91\xD0\x92", 2,
                                                 "\xD0\x90\xD0\x91"},
                                         CutCase{"neverSplitsFourByte",
                                                 "a\xF0\x9F\x98\x80"
                                                 "b",
                                                 2, "a\xF0\x9F\x98\x80"},
                                         CutCase{"invalidBytesCountOnce", "\xFF\xFE\xFDz", 2, "\xFF\xFE"},
                                         CutCase{"truncatedSequenceIsBytes",
                                                 "\xE2\x86"
                                                 "abc",
                                                 3,
                                                 "\xE2\x86"
                                                 "a"},
                                         // CP866 bytes: E8 A8 A1 happens to be a valid sequence and counts once.
                                         CutCase{"cp866Bytes", "\x8E\xE8\xA8\xA1\xAA\xA0", 3, "\x8E\xE8\xA8\xA1\xAA"},
                                         CutCase{"zeroLimit", "abc", 0, ""}, CutCase{"empty", "", 400, ""}),
                         [](const testing::TestParamInfo<CutCase>& info) { return info.param.name; });

struct Utf8Case {
  const char* name;
  std::string input;
  bool whole;  // isUtf8(input)
  bool cut;    // isUtf8(input, true)
};

class Utf8Test : public testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8Test, TellsUtf8FromOtherBytes) {
  EXPECT_EQ(isUtf8(GetParam().input), GetParam().whole);
  EXPECT_EQ(isUtf8(GetParam().input, true), GetParam().cut);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Utf8Test,
    testing::Values(Utf8Case{"empty", "", true, true}, Utf8Case{"ascii", "ERROR: Access is denied.\r\n", true, true},
                    Utf8Case{"russian", "ОШИБКА: Отказано в доступе.\r\n", true, true},
                    Utf8Case{"fourByte", "a\xF0\x9F\x98\x80", true, true},
                    // "ОШИБКА: Отказано" in code page 866.
                    Utf8Case{"cp866", "\x8E\x98\x88\x81\x8A\x80: \x8E\xE2\xAA\xA0\xA7\xA0\xAD\xAE", false, false},
                    Utf8Case{"cp1251", "\xCE\xD8\xC8\xC1\xCA\xC0", false, false},
                    Utf8Case{"cutTwoByteAtEnd", "\xD0\x9E\xD0", false, true},
                    Utf8Case{"cutThreeByteAtEnd", "ab\xE2\x86", false, true},
                    Utf8Case{"cutFourByteAtEnd", "ab\xF0\x9F\x98", false, true},
                    Utf8Case{"cutE0NeedsA0", "ab\xE0\x80", false, false},
                    Utf8Case{"cutF4Above10FFFF", "ab\xF4\x90", false, false},
                    Utf8Case{"cutAloneE0", "ab\xE0", false, true},
                    Utf8Case{"invalidBeforeTheEnd",
                             "\xD0"
                             "abc",
                             false, false},
                    Utf8Case{"strayContinuationAtEnd", "abc\x80", false, false},
                    Utf8Case{"leadThatNeverStarts", "abc\xFF", false, false},
                    Utf8Case{"overlong", "\xC0\xAF", false, false},
                    Utf8Case{"encodedSurrogate", "\xED\xA0\x80", false, false}),
    [](const testing::TestParamInfo<Utf8Case>& info) { return info.param.name; });

TEST(CutCharacters, FourHundredCyrillicLettersStayWhole) {
  std::string letters;
  for (int i = 0; i < 401; ++i) letters += "\xD0\xAF";
  std::string_view cut = cutCharacters(letters, 400);
  EXPECT_EQ(cut.size(), 800u);
  EXPECT_EQ(cut, std::string_view(letters).substr(0, 800));
}

TEST(TrimSpace, RemovesUnicodeWhiteSpaceAtBothEnds) {
  struct {
    std::string input, expected;
  } cases[] = {
      {"", ""},
      {"   ", ""},
      {"\t\r\n", ""},
      {"  C:\\Users\\a  ", "C:\\Users\\a"},
      {"\xC2\xA0x\xE3\x80\x80", "x"},      // no-break space, ideographic space
      {"\xE2\x80\x83x\xE2\x80\xA8", "x"},  // em space, line separator
      {"a b", "a b"},
      {"x\xFF", "x\xFF"},  // an invalid byte is not space
      {"\xD0\x9F ", "\xD0\x9F"},
  };
  for (const auto& c : cases) EXPECT_EQ(std::string(trimSpace(c.input)), c.expected) << c.input;
}

TEST(ReplaceAll, ReplacesEveryOccurrence) {
  EXPECT_EQ(replaceAll("a'b''c'", "'", "''"), "a''b''''c''");
  EXPECT_EQ(replaceAll("abc", "x", "y"), "abc");
  EXPECT_EQ(replaceAll("aaa", "aa", "b"), "ba");
  EXPECT_EQ(replaceAll("abc", "", "y"), "abc");
}

}  // namespace
