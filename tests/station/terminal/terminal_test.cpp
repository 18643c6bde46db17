// The station's terminal side: key sequences of common terminals, and screen updates drawn as
// differences.
#include <gtest/gtest.h>

#include "station/terminal/input/host_terminal.h"
#include "station/terminal/input/terminal_input.h"
#include "station/terminal/views/terminal_screen.h"

namespace quillbox::station {
namespace {

HostKey key(std::string name, bool shift = false, bool ctrl = false, bool alt = false,
            HostKey::Event e = HostKey::Event::Tap) {
  HostKey k{std::move(name)};
  k.shift = shift;
  k.ctrl = ctrl;
  k.alt = alt;
  k.event = e;
  return k;
}

TEST(TerminalInput, SequencesOfXtermAndTmuxBecomeKeys) {
  struct Case {
    std::string bytes;
    HostKey expected;
  } cases[] = {
      {"a", key("a")},
      {"A", key("a", true)},
      {"\x01", key("a", false, true)},
      {"\r", key("enter")},
      {"\x7f", key("backspace")},
      {"\t", key("tab")},
      {"!", key("1", true)},
      {"\x1bq", key("q", false, false, true)},  // Alt as an ESC prefix
      {"\x1bQ", key("q", true, false, true)},
      {"\x1b[A", key("up")},
      {"\x1bOB", key("down")},
      {"\x1b[1;5C", key("right", false, true)},
      {"\x1bOP", key("f1")},
      {"\x1b[1;3P", key("f1", false, false, true)},  // Alt+F1
      {"\x1b[1;2S", key("f4", true)},
      {"\x1b[15~", key("f5")},
      {"\x1b[21;5~", key("f10", false, true)},
      {"\x1b[24;3~", key("f12", false, false, true)},
      {"\x1b[6~", key("pgdn")},
      {"\x1b[3~", key("del")},
      {"\x1b[H", key("home")},
      {"\x1b[97;5u", key("a", false, true)},  // modifyOtherKeys form
      {"\x1b[27;5;97~", key("a", false, true)},  // modifyOtherKeys, xterm's default format
      {"\x1b[27;3;113~", key("q", false, false, true)},
      {"\x1b[27;6;65~", key("a", true, true)},
  };
  for (const auto& c : cases) {
    TerminalInput in;
    const auto keys = in.feed(c.bytes);
    ASSERT_EQ(keys.size(), 1u) << "bytes: " << c.bytes.substr(1);
    EXPECT_EQ(keys[0], c.expected) << "bytes: " << c.bytes.substr(1);
    EXPECT_FALSE(in.has_pending());
  }
}

TEST(TerminalInput, LoneEscapeWaitsForQuietThenCountsAsEsc) {
  TerminalInput in;
  EXPECT_TRUE(in.feed("\x1b").empty());
  EXPECT_TRUE(in.has_pending());
  EXPECT_EQ(in.flush_pending_escape(), std::vector<HostKey>{key("esc")});
  // A sequence split over two reads still parses as one key.
  EXPECT_TRUE(in.feed("\x1b[2").empty());
  EXPECT_EQ(in.feed("1~"), std::vector<HostKey>{key("f10")});
}

TEST(TerminalInput, KittyProtocolGivesPressesReleasesAndBothShiftKeys) {
  TerminalInput in;
  in.feed("\x1b[?11u");  // the terminal's answer to the protocol query
  EXPECT_TRUE(in.kitty_confirmed());
  in.set_kitty_protocol(true);
  const auto keys = in.feed("\x1b[57441;2u\x1b[57447;2u\x1b[57364;2u\x1b[57364;2:3u\x1b[57447;2:3u\x1b[57441;1:3u");
  const std::vector<HostKey> expected = {
      key("lshift", false, false, false, HostKey::Event::Press),
      key("rshift", false, false, false, HostKey::Event::Press),
      key("f1", true, false, false, HostKey::Event::Press),
      key("f1", true, false, false, HostKey::Event::Release),
      key("rshift", false, false, false, HostKey::Event::Release),
      key("lshift", false, false, false, HostKey::Event::Release),
  };
  EXPECT_EQ(keys, expected);
}

// Text beyond ASCII arrives as UTF-8 (also split over reads, also after an ESC for Alt) or, with
// the kitty protocol, as its code point; bytes that are no UTF-8 give nothing.
TEST(TerminalInput, TextBeyondAsciiBecomesCharacterKeys) {
  const auto text = [](char32_t c, bool alt = false, HostKey::Event e = HostKey::Event::Tap) {
    HostKey k;
    k.text = c;
    k.alt = alt;
    k.event = e;
    return k;
  };
  struct Case {
    std::vector<std::string> reads;
    bool kitty;
    std::vector<HostKey> expected;
  } cases[] = {
      {{"J\xC3\xBCr"}, false, {key("j", true), text(U'\u00FC'), key("r")}},
      {{"\xC3", "\xB1"}, false, {text(U'\u00F1')}},               // xterm's eight-bit Alt+Q, split
      {{"\xE2\x82\xAC\xC2\xBD"}, false, {text(U'\u20AC'), text(U'\u00BD')}},
      {{"\x1b\xC3\xA9"}, false, {text(U'\u00E9', true)}},
      {{"\xFF\x80" "a"}, false, {key("a")}},
      {{"\x1b[252u\x1b[252;1:3u"}, true, {text(U'\u00FC', false, HostKey::Event::Press),
                                          text(U'\u00FC', false, HostKey::Event::Release)}},
  };
  for (const auto& c : cases) {
    TerminalInput in;
    in.set_kitty_protocol(c.kitty);
    std::vector<HostKey> keys;
    for (const auto& bytes : c.reads) {
      const auto got = in.feed(bytes);
      keys.insert(keys.end(), got.begin(), got.end());
    }
    EXPECT_EQ(keys, c.expected) << c.reads[0].substr(1);
    EXPECT_FALSE(in.has_pending());
  }
}

TEST(TerminalScreen, AttributesMapToPcColoursAndBlink) {
  EXPECT_EQ(sgr_for_attribute(0x07, false), "\x1b[0;37;40m");
  EXPECT_EQ(sgr_for_attribute(0x1F, false), "\x1b[0;97;44m");  // bright white on blue
  EXPECT_EQ(sgr_for_attribute(0x9C, false), "\x1b[0;5;91;44m");  // blinking light red on blue
  EXPECT_EQ(sgr_for_attribute(0x26, false), "\x1b[0;33;42m");  // brown on green
  EXPECT_EQ(sgr_for_attribute(0x70, true), "\x1b[0;7m");
  EXPECT_EQ(sgr_for_attribute(0x01, true), "\x1b[0;4m");
  EXPECT_EQ(sgr_for_attribute(0x0F, true), "\x1b[0;1m");
  EXPECT_EQ(sgr_for_attribute(0x00, true), "\x1b[0;8m");
}

// The PC's own colours where the terminal takes direct colour, the nearest of the 256-colour
// palette where it takes that, and which the environment asks for.
TEST(TerminalScreen, PcColoursAsRgbOrTheNearestPaletteColour) {
  struct Case {
    std::uint8_t attribute;
    ColourDepth depth;
    std::string sgr;
  } cases[] = {
      {0x1E, ColourDepth::Direct, "\x1b[0;38;2;255;255;85;48;2;0;0;170m"},  // yellow on blue
      {0x68, ColourDepth::Direct, "\x1b[0;38;2;85;85;85;48;2;170;85;0m"},   // dark grey on brown
      {0x9C, ColourDepth::Direct, "\x1b[0;5;38;2;255;85;85;48;2;0;0;170m"}, // blinking light red on blue
      {0x1E, ColourDepth::Palette256, "\x1b[0;38;5;227;48;5;19m"},
      {0x68, ColourDepth::Palette256, "\x1b[0;38;5;240;48;5;130m"},
      {0x07, ColourDepth::Palette256, "\x1b[0;38;5;248;48;5;16m"},
      {0x1E, ColourDepth::Ansi16, "\x1b[0;93;44m"},
      {0x70, ColourDepth::Direct, "\x1b[0;38;2;0;0;0;48;2;170;170;170m"},
  };
  for (const auto& c : cases) EXPECT_EQ(sgr_for_attribute(c.attribute, false, c.depth), c.sgr) << int(c.attribute);
  EXPECT_EQ(sgr_for_attribute(0x70, true, ColourDepth::Direct), "\x1b[0;7m") << "monochrome stays as it is";

  struct Environment {
    const char *colorterm, *term;
    ColourDepth depth;
  } environments[] = {
      {"truecolor", "xterm-256color", ColourDepth::Direct}, {"24bit", "xterm", ColourDepth::Direct},
      {nullptr, "xterm-256color", ColourDepth::Palette256}, {"", "tmux-256color", ColourDepth::Palette256},
      {nullptr, "xterm", ColourDepth::Ansi16},               {nullptr, nullptr, ColourDepth::Ansi16},
  };
  for (const auto& e : environments)
    EXPECT_EQ(colour_depth(e.colorterm, e.term), e.depth) << (e.colorterm ? e.colorterm : "-") << " " << (e.term ? e.term : "-");

  TerminalScreen screen([](std::uint8_t c) { return std::string(1, static_cast<char>(c)); }, ColourDepth::Direct);
  EXPECT_NE(screen.render(ScreenImage{}).find("\x1b[0;38;2;170;170;170;48;2;0;0;0m"), std::string::npos);
}

// xterm's key modes go only to terminals that take them.
TEST(HostTerminal, XtermKeyModesOnlyWhereTheyAreUnderstood) {
  struct Case {
    const char *term, *kitty_window;
    bool takes;
  } cases[] = {{"xterm", nullptr, true},         {"xterm-256color", nullptr, true}, {"tmux-256color", nullptr, true},
               {"screen", nullptr, true},        {"xterm-kitty", nullptr, false},   {"xterm-256color", "1", false},
               {"linux", nullptr, false},        {nullptr, nullptr, false}};
  for (const auto& c : cases) EXPECT_EQ(takes_xterm_key_modes(c.term, c.kitty_window), c.takes) << (c.term ? c.term : "-");
}

TEST(TerminalScreen, OnlyChangedCellsAreRedrawn) {
  TerminalScreen screen([](std::uint8_t c) { return std::string(1, static_cast<char>(c)); });
  ScreenImage image;
  const std::string first = screen.render(image);
  EXPECT_GT(first.size(), 2000u);  // the whole screen once

  const std::string unchanged = screen.render(image);
  EXPECT_TRUE(unchanged.empty());

  image.at(20, 3).character = 'D';
  image.cursor_column = 4;
  const std::string typed = screen.render(image);
  EXPECT_LT(typed.size(), 64u);  // a few dozen bytes, against thousands for a repaint
  EXPECT_NE(typed.find("\x1b[21;4H"), std::string::npos);
  EXPECT_NE(typed.find('D'), std::string::npos);

  image.cursor_block = true;  // a full-height cursor, as a program sets it with INT 10h 01h
  EXPECT_NE(screen.render(image).find("\x1b[2 q"), std::string::npos);

  screen.invalidate();
  EXPECT_GT(screen.render(image).size(), 2000u);
}

}  // namespace
}  // namespace quillbox::station
