#include "delivery/dos_devices.h"

#include <algorithm>
#include <array>
#include <string>

#include "pc/dos_functions.h"
#include "pc/interrupts.h"

namespace quillbox::delivery {
namespace {

constexpr std::uint8_t kDos = pc::interrupt::kDos;
constexpr std::uint8_t kGetVersion = pc::dos_function::kGetVersion, kListOfLists = pc::dos_function::kListOfLists;
// Where NUL's header lies in the list of lists.
constexpr std::uint16_t kNulInList = 0x22, kNulInListDos30 = 0x28;
// A device header: the next header (offset FFFFh ends the chain), attribute, name.
constexpr std::uint16_t kAttributeField = 0x04, kNameField = 0x0A, kNameLength = 8;
constexpr std::uint16_t kCharacterDevice = 0x8000;
constexpr std::uint16_t kEndOfChain = 0xFFFF;
// A chain that a broken driver looped is not followed for ever.
constexpr int kMostDevices = 256;

// The devices every DOS has, in their name-field form: refused by name too, since a DOS may not
// list them all in its chain (DOSBox lists NUL and CON only) and yet open them by name.
constexpr std::array<std::string_view, 12> kStandardDevices = {"CON     ", "AUX     ", "PRN     ", "NUL     ",
                                                               "COM1    ", "COM2    ", "COM3    ", "COM4    ",
                                                               "LPT1    ", "LPT2    ", "LPT3    ", "CLOCK$  "};

// The 8-byte, blank-padded, upper-case form DOS compares device names in.
std::string device_name_field(std::string_view name) {
  std::string field(name.substr(0, name.find('.')).substr(0, kNameLength));
  for (char& c : field)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  field.resize(kNameLength, ' ');
  return field;
}

platform::FarPtr nul_header(platform::Machine& m) {
  platform::Regs version;
  version.set_ah(kGetVersion);
  m.int_(kDos, version);
  const bool dos30 = version.al() == 3 && version.ah() == 0;
  platform::Regs list;
  list.set_ah(kListOfLists);
  m.int_(kDos, list);
  return platform::FarPtr{list.es, static_cast<std::uint16_t>(list.bx + (dos30 ? kNulInListDos30 : kNulInList))};
}

std::string header_name(const platform::Memory& mem, platform::FarPtr header) {
  std::string field(kNameLength, ' ');
  for (std::uint16_t i = 0; i < kNameLength; ++i)
    field[i] = static_cast<char>(mem.read8(header.segment, static_cast<std::uint16_t>(header.offset + kNameField + i)));
  return field;
}

}  // namespace

bool is_dos_device(platform::Machine& m, std::string_view name) {
  const std::string wanted = device_name_field(name);
  if (std::find(kStandardDevices.begin(), kStandardDevices.end(), wanted) != kStandardDevices.end()) return true;
  const platform::Memory& mem = m.memory();
  platform::FarPtr at = nul_header(m);
  for (int i = 0; i < kMostDevices && at.offset != kEndOfChain; ++i) {
    const bool character = (mem.read16(at.segment, static_cast<std::uint16_t>(at.offset + kAttributeField)) &
                            kCharacterDevice) != 0;
    if (character && header_name(mem, at) == wanted) return true;
    at = mem.read_far(at.segment, at.offset);
  }
  return false;
}

}  // namespace quillbox::delivery
