// QX's resident size: by MEM in DOSBox, by QX.EXE's header, and what the program's layout gives
// on the virtual PC.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <string>

namespace quillbox::realpc_test {

// What the program's layout gives as its resident size on the virtual PC, and the goal here.
constexpr double kVirtualResidentKbEms = 9.2, kVirtualResidentKbDisk = 9.6;
constexpr double kResidentGoalFactor = 1.5;

// From DOSBox's MEM output.
inline std::optional<int> free_conventional_kb(const std::string& mem_output) {
  std::smatch m;
  if (!std::regex_search(mem_output, m, std::regex(R"((\d+) Kb free conventional memory)"))) return std::nullopt;
  return std::stoi(m[1]);
}

// What QX.EXE keeps resident by its header: the process header and the resident unit, which
// ends where the program unit, the header's start, begins.
inline double header_resident_kb(const std::filesystem::path& exe) {
  std::ifstream in(exe, std::ios::binary);
  std::uint8_t h[32] = {};
  in.read(reinterpret_cast<char*>(h), sizeof h);
  const int code_segment = h[0x16] | (h[0x17] << 8);
  return (256 + 16 * code_segment) / 1024.0;
}

}  // namespace quillbox::realpc_test
