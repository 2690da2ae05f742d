#include "core/error.h"

#include <gtest/gtest.h>

using namespace trevalo;

namespace {

TEST(FormatText, Verbs) {
  Error cause{"нет доступа", nullptr};
  struct {
    std::string got, expected;
  } cases[] = {
      {formatText("чтение %s: %w", {"TREVALO.exe", cause}), "чтение TREVALO.exe: нет доступа"},
      {formatText("exit status %d", {1}), "exit status 1"},
      {formatText("exit status %d", {-5}), "exit status -5"},
      {formatText("exit status 0x%x", {3221225477u}), "exit status 0xc0000005"},
      // The extremes, as printf's %lld and %llx print them.
      {formatText("%d %x", {0, 0}), "0 0"},
      {formatText("%d", {-9223372036854775807LL - 1}), "-9223372036854775808"},
      {formatText("%d", {9223372036854775807LL}), "9223372036854775807"},
      {formatText("%x", {-1}), "ffffffffffffffff"},
      {formatText("%x", {-9223372036854775807LL - 1}), "8000000000000000"},
      {formatText("%v|%v|%v", {"t", 42, cause}), "t|42|нет доступа"},
      {formatText("100%% %s", {"x"}), "100% x"},
      {formatText("%.3s", {"abcdef"}), "abc"},
      {formatText("%.2s", {"\xD0\x90\xD0\x91\xD0\x92"}), "\xD0\x90\xD0\x91"},
      {formatText("%.400s", {""}), ""},
      {formatText("no verbs", {}), "no verbs"},
      {formatText("trailing %", {}), "trailing %"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.expected);
}

TEST(FormatText, MisuseShowsInsteadOfCrashing) {
  EXPECT_EQ(formatText("%s and %s", {"one"}), "one and %!s");
  EXPECT_EQ(formatText("%d", {"text"}), "%!d");
  EXPECT_EQ(formatText("%w", {"not an error"}), "%!w");
  EXPECT_EQ(formatText("%q", {1}), "%!q");
  EXPECT_EQ(formatText("%.s", {"x"}), "%!.s");
}

TEST(Errorf, KeepsTheWrappedCause) {
  Error inner = errorf("exit status %d", {3});
  Error run = errorf("%s: %w: %.400s", {"reg.exe", inner, "boom"});
  Error outer = errorf("регистрация приложения: %w", {run});
  EXPECT_EQ(outer.text, "регистрация приложения: reg.exe: exit status 3: boom");
  ASSERT_NE(outer.cause, nullptr);
  EXPECT_EQ(outer.cause->text, "reg.exe: exit status 3: boom");
  ASSERT_NE(outer.cause->cause, nullptr);
  EXPECT_EQ(outer.cause->cause->text, "exit status 3");
  EXPECT_EQ(outer.cause->cause->cause, nullptr);
}

TEST(Errorf, TheWindowsCodeTravelsUpWithTheCauseOnly) {
  // 5 is ERROR_ACCESS_DENIED, 1359 ERROR_INTERNAL_ERROR.
  Error start = withCode(errorf("C:\\Windows\\system32\\reg.exe: Отказано в доступе."), 5);
  EXPECT_EQ(start.code, 5u);
  EXPECT_EQ(start.text, "C:\\Windows\\system32\\reg.exe: Отказано в доступе.") << "the code changes no text";
  Error step = errorf("регистрация приложения: %w", {errorf("reg.exe: %w: %.400s", {start, ""})});
  EXPECT_EQ(step.code, 5u) << "kept through two wraps";
  EXPECT_EQ(errorf("%v", {start}).code, 0u) << "%v takes the text alone";
  EXPECT_EQ(errorf("программа принудительно завершена").code, 0u);
  EXPECT_EQ(withCode(step, 1359).code, 1359u);
}

TEST(Errorf, VerbVDoesNotWrap) {
  Error cause{"Отказано в доступе.", nullptr};
  Error e = errorf("обновление %s: закройте TREVALO и повторите. %v", {"TREVALO.exe", cause});
  EXPECT_EQ(e.text, "обновление TREVALO.exe: закройте TREVALO и повторите. Отказано в доступе.");
  EXPECT_EQ(e.cause, nullptr);
}

TEST(Errorf, PlainTextHasNoCause) {
  Error e = errorf("Установка отменена");
  EXPECT_EQ(e.text, "Установка отменена");
  EXPECT_EQ(e.cause, nullptr);
}

}  // namespace
