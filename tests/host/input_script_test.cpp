/*
 * Checks the input-script text format. parseInputScript turns lines of "time verb arguments" into
 * InputEvent records that carry their source line, and formatInputEvent writes each record back so
 * that a second parse gives equal events apart from line numbers. Malformed lines must fail with
 * an error that names their line. virtualKeyFromName and keyNameOf must map key names and codes
 * both ways.
 */
#include <gtest/gtest.h>

#include "host/input_script.h"

namespace tsumugi::host {
namespace {

TEST(InputScript, EveryVerbParsesAndFormatsBack) {
  const char* text =
      "# a comment line\n"
      "0 move 10 20\n"
      "5 down left   # trailing comment\n"
      "5 up right\n"
      "6 down middle\n"
      "7 wheel -2\n"
      "8 wheel +3\n"
      "9 key down A\n"
      "9 key up F12\n"
      "10 key down Return\n"
      "\r\n"
      "11 drop /tmp/some file.txt\n"
      "12 focus lost\n"
      "12 focus gained\n"
      "13 minimise\n"
      "13 restore\n"
      "14 close\n"
      "15 menu 62\n"
      "16 dialog Start\n"
      "17 snap out/frame.png\n"
      "17 display\n"
      "18 quit";
  auto events = parseInputScript(text);
  ASSERT_TRUE(events.ok()) << events.error();
  ASSERT_EQ(events->size(), 20u);
  EXPECT_EQ((*events)[0], (InputEvent{0, InputVerb::Move, 10, 20, "", 2}));
  EXPECT_EQ((*events)[1].verb, InputVerb::ButtonDown);
  EXPECT_EQ((*events)[4].a, -2);
  EXPECT_EQ((*events)[5].a, 3);
  EXPECT_EQ((*events)[6].a, 'A');
  // F12 is 0x7B: the KeyNames test gives F1 as 0x70, and F12 is 11 keys later.
  EXPECT_EQ((*events)[7].a, 0x7B);
  // drop takes the rest of its line as the path, inner spaces included.
  EXPECT_EQ((*events)[9].text, "/tmp/some file.txt");
  EXPECT_EQ((*events)[9].line, 12);
  std::string formatted;
  for (const InputEvent& e : *events) formatted += formatInputEvent(e) + "\n";
  auto again = parseInputScript(formatted);
  ASSERT_TRUE(again.ok()) << again.error();
  ASSERT_EQ(again->size(), events->size());
  for (size_t i = 0; i < events->size(); ++i) {
    InputEvent a = (*events)[i], b = (*again)[i];
    // The formatted text has no comment or blank lines, so line numbers differ between the two
    // parses and are cleared before comparing.
    a.line = b.line = 0;
    EXPECT_EQ(a, b) << formatInputEvent(a);
  }
}

TEST(InputScript, PadLinesUseSdlNamesAndFormatBack) {
  auto events = parseInputScript(
      "0 pad down a\n1 pad up dpright\n2 pad axis lefty -32768\n3 pad axis righttrigger 32767\n");
  ASSERT_TRUE(events.ok()) << events.error();
  ASSERT_EQ(events->size(), 4u);
  EXPECT_EQ((*events)[0], (InputEvent{0, InputVerb::PadDown, 0, 0, "", 1}));
  // dpright parses to 14 and lefty to 1, the SDL enum values; each record's line is 1-based.
  EXPECT_EQ((*events)[1], (InputEvent{1, InputVerb::PadUp, 14, 0, "", 2}));
  EXPECT_EQ((*events)[2], (InputEvent{2, InputVerb::PadAxis, 1, -32768, "", 3}));
  EXPECT_EQ(formatInputEvent((*events)[3]), "3 pad axis righttrigger 32767");
  // In order, the bad lines have an unknown button, a verb other than down, up or axis, a missing
  // value, a value beyond int16 range, a name that is no axis, and an extra argument.
  for (const char* bad : {"0 pad down z\n", "0 pad press a\n", "0 pad axis leftx\n",
                          "0 pad axis leftx 40000\n", "0 pad axis up 1\n", "0 pad down a b\n"}) {
    auto r = parseInputScript(bad);
    ASSERT_FALSE(r.ok()) << bad;
    EXPECT_TRUE(r.error().starts_with("line 1: pad")) << r.error();
  }
}

TEST(InputScript, MalformedLinesNameTheirLine) {
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"0 move 1\n", "line 1: move needs two numbers X Y"},
      {"\n\nx move 1 2\n", "line 3: the time \"x\" is not a number"},
      {"0 down left\n0 hop\n", "line 2: unknown verb \"hop\""},
      {"0 key down Enter\n", "line 1: unknown key name \"Enter\""},
      {"0 key press A\n", "line 1: key needs down or up and a key name"},
      {"0 down thumb\n", "line 1: down needs left, right or middle"},
      {"0 wheel 0\n", "line 1: wheel needs a non-zero number of notches"},
      {"0 drop\n", "line 1: drop needs an argument"},
      {"0 quit now\n", "line 1: quit takes no arguments"},
      {"9 close\n8 close\n", "line 2: the time goes back from 9"},
      {"5\n", "line 1: an event needs a verb after its time"},
      {"-1 close\n", "line 1: the time \"-1\" is not a number"},
      {"99999999999 close\n", "line 1: the time \"99999999999\" is not a number"},
  };
  for (const Case& c : cases) {
    auto r = parseInputScript(c.text);
    ASSERT_FALSE(r.ok()) << c.text;
    // The whole message must match, including the quoted offending word.
    EXPECT_EQ(r.error(), c.error);
  }
  // A drop argument this long is refused.
  EXPECT_FALSE(parseInputScript("0 drop " + std::string(5000, 'x')).ok());
}

TEST(InputScript, KeyNames) {
  EXPECT_EQ(virtualKeyFromName("F1"), 0x70u);
  EXPECT_EQ(virtualKeyFromName("F10"), 0x79u);
  // Only F1 to F12 without leading zeros are names, so F13 and F01 map to 0, which means unknown.
  EXPECT_EQ(virtualKeyFromName("F13"), 0u);
  EXPECT_EQ(virtualKeyFromName("F01"), 0u);
  // A digit maps to its ASCII code, while a lowercase letter is no key name.
  EXPECT_EQ(virtualKeyFromName("7"), uint32_t{'7'});
  EXPECT_EQ(virtualKeyFromName("a"), 0u);
  EXPECT_EQ(virtualKeyFromName("PageDown"), 0x22u);
  // Every non-empty name keyNameOf gives for a code in 0..255 must parse back to that same code.
  for (uint32_t vk = 0; vk < 256; ++vk) {
    std::string_view name = keyNameOf(vk);
    if (!name.empty()) {
      EXPECT_EQ(virtualKeyFromName(name), vk) << name;
    }
  }
}

}  // namespace
}  // namespace tsumugi::host
