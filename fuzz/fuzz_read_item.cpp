// Arbitrary bytes as the configuration file C:\QX.CFG, read inside a DOS program: once by the
// start-up's configuration reader and once item by item through the console. Reading always ends,
// never passes the end-of-file mark, and the configuration reader either stores exactly the items
// the file holds or fails into the bad-configuration trap; either way no file stays open.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "program_session.h"
#include "sanitizer_options.h"
#include "startup/configuration.h"
#include "core/file_handles.h"
#include "core/program.h"
#include "delivery/dos_devices.h"

namespace {

using quillbox::console::Failure;
using quillbox::program::Program;
using quillbox::program::Trap;

constexpr int kItemHandle = 2;
constexpr const char* kFileName = "\\QX.CFG";
constexpr std::size_t kConfigurationItems = 8;

void require(bool ok) {
  if (!ok) std::abort();
}

struct ItemsRead {
  std::vector<std::string> items;
  bool reading_past_the_end_failed = false;
  bool ended_in_blanks = false;
};

ItemsRead read_all_items(Program& p, std::string_view content) {
  ItemsRead out;
  p.console.open_for_reading(kItemHandle, kFileName);
  try {
    while (!p.console.end_of_file(kItemHandle)) {
      out.items.push_back(p.console.read_item(kItemHandle));
      require(out.items.size() <= content.size());  // every item uses up at least one byte
    }
    p.console.read_item(kItemHandle);
  } catch (const Failure&) {
    // Blanks after the last separator are not an item: the end-of-file test still sees them,
    // and read item fails on them as on the end itself.
    out.reading_past_the_end_failed = true;
    out.ended_in_blanks = !p.console.end_of_file(kItemHandle);
  }
  p.console.close(kItemHandle);
  return out;
}

// What read item gives is made of the bytes in front of the first end-of-file mark; without a
// quote there, an item holds no separator and ends in no blank; without a line feed either (one
// inside an item is dropped, which can bring a blank to its front), it starts with none.
void check_items(const ItemsRead& read, std::string_view content) {
  require(read.reading_past_the_end_failed);
  require(!read.ended_in_blanks || content.back() == ' ' || content.back() == '\t');
  std::size_t total = 0;
  const bool quoted = content.find('"') != std::string_view::npos;
  const bool line_feeds = content.find('\n') != std::string_view::npos;
  for (const std::string& item : read.items) {
    total += item.size();
    require(item.find('\x1A') == std::string::npos);
    if (quoted) continue;
    require(item.find_first_of(",\r\n") == std::string::npos);
    require(item.empty() || item.back() != ' ');
    require(item.empty() || line_feeds || (item.front() != ' ' && item.front() != '\t'));
  }
  require(total <= content.size());
}

bool is_colour(const std::string& item) { return quillbox::program::colour_number(item).has_value(); }

bool is_known_hot_key_code(std::uint16_t code) {
  return code == 0 || (code >= 16 && code <= 50) || (code >= 84 && code <= 113) || (code >= 135 && code <= 140);
}

// The record holds the file's first eight items (cut to what each field holds) when they are
// there, both colours are numbers and the user is no DOS device (the own message file would be
// the device); otherwise reading failed into the bad-configuration trap.
void check_configuration(Program& p, const std::vector<std::string>& items, bool failed) {
  const auto user_is_a_device = [&] {
    return quillbox::delivery::is_dos_device(p.m, items[4].substr(0, p.data.user_name().capacity()));
  };
  const bool well_formed = items.size() >= kConfigurationItems && is_colour(items[2]) && is_colour(items[3]);
  const bool refused = well_formed && user_is_a_device();
  const bool readable = well_formed && !refused;
  require(readable != failed);
  if (failed) {
    const auto refusal = refused ? Trap::RefusedConfiguration : Trap::BadConfiguration;
    require(p.console.armed_trap() == static_cast<std::uint16_t>(refusal));
    return;
  }
  const auto& d = p.data;
  const auto cut = [](const std::string& s, std::size_t n) { return s.substr(0, n); };
  require(d.swap_directory().get() == cut(items[0], d.swap_directory().capacity()));
  require(d.message_directory().get() == cut(items[1], d.message_directory().capacity()));
  require(d.main_background().get() == *quillbox::program::colour_number(items[2]));
  require(d.user_name().get() == cut(items[4], d.user_name().capacity()));
  const auto mask = static_cast<std::uint16_t>(d.shift_mask().get());
  require(mask == 0 || mask == 3 || mask == 4 || mask == 8);
  require(is_known_hot_key_code(static_cast<std::uint16_t>(d.hot_key_code().get())));
}

bool read_configuration_fails(Program& p) {
  try {
    quillbox::program::read_configuration(p);
    quillbox::program::normalise_configuration(p);
    quillbox::program::work_out_hot_key_code(p);
    return false;
  } catch (const Failure&) {
    p.console.close_all();  // what the trap routine does before it ends the program
    return true;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static quillbox::fuzzing::ProgramSession session;
  session.put_file("QX.CFG", data, size);
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::string_view content = bytes.substr(0, bytes.find('\x1A'));

  session.run([content](quillbox::platform::Machine& m, std::uint16_t data_segment) {
    const quillbox::kernel::ProgramEntry entry{static_cast<std::uint16_t>(data_segment - 0x10), 0, data_segment, 0};
    Program p(m, entry);
    p.console.initialise();
    p.data.configuration_file_name().set(kFileName);
    const bool failed = read_configuration_fails(p);
    for (int handle = 1; handle <= quillbox::console::Console::kMaxHandles; ++handle) require(!p.console.is_open(handle));
    const ItemsRead read = read_all_items(p, content);
    check_items(read, content);
    check_configuration(p, read.items, failed);
  });
  return 0;
}
