// The character cut that keeps the first 400 characters of a child's error
// output, on arbitrary bytes and limits: a prefix of the input, ending on a
// character boundary, holding exactly min(limit, characters) characters as
// the reference decoder counts them; and %.Ns of formatText is the same cut.
#include <algorithm>
#include <cstdint>
#include <string>

#include "core/error.h"
#include "core/text.h"
#include "tests/fuzz/fuzz_support.h"

using namespace trevalo;

namespace {

void checkCut(std::string_view text, std::size_t limit) {
  std::string_view cut = cutCharacters(text, limit);
  fuzzCheck(cut.data() == text.data() && cut.size() <= text.size(), "the cut is a prefix of the input");

  std::vector<std::size_t> starts = characterStarts(text);
  std::size_t characters = starts.size() - 1;
  auto boundary = std::find(starts.begin(), starts.end(), cut.size());
  fuzzCheck(boundary != starts.end(), "the cut never ends inside a character");
  std::size_t kept = static_cast<std::size_t>(boundary - starts.begin());
  fuzzCheck(kept == std::min(limit, characters), "the cut keeps min(limit, characters) characters");

  fuzzCheck(cutCharacters(cut, limit) == cut, "cutting again changes nothing");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The first two bytes choose the limit (0 to 1023, so both sides of 400
  // come up), the rest is the output.
  if (size < 2) return 0;
  std::size_t limit = (data[0] | (data[1] << 8)) % 1024;
  std::string_view text = inputText(data + 2, size - 2);
  checkCut(text, limit);
  checkCut(text, 400);

  std::string format = "%." + std::to_string(limit) + "s";
  fuzzCheck(formatText(format, {text}) == cutCharacters(text, limit), "%.Ns is the character cut");
  fuzzCheck(errorf("x: %.400s", {text}).text == "x: " + std::string(cutCharacters(text, 400)),
            "errorf's %.400s keeps the first 400 characters");
  return 0;
}
