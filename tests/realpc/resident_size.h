// QX's resident size: by MEM in DOSBox, by QX.EXE's header, and what the program's layout gives
// on the virtual PC.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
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

// What QX.EXE keeps resident by its file: with expanded memory the resident unit's size, which the
// unit keeps in its word at PSP:017E; with disk swapping also the swap files' transfer after it, up
// to where the program unit (the header's start) begins.
inline double resident_kb_by_file(const std::filesystem::path& exe, bool expanded_memory) {
  std::ifstream in(exe, std::ios::binary);
  std::uint8_t h[0xA0] = {};
  in.read(reinterpret_cast<char*>(h), sizeof h);
  const auto word = [&](int at) { return h[at] | (h[at + 1] << 8); };
  constexpr int kHeaderBytes = 0x20, kLoadOffset = 0x100, kEmsParagraphsWord = 0x17E, kCodeSegmentWord = 0x16;
  if (expanded_memory) return 16 * word(kHeaderBytes + kEmsParagraphsWord - kLoadOffset) / 1024.0;
  return (256 + 16 * word(kCodeSegmentWord)) / 1024.0;
}

// MEM's outputs before and after QX went resident, with expanded memory: free memory must be down
// by the resident unit only. Prints the size by MEM beside the virtual PC's figures.
inline void expect_mem_drop_is_the_resident_unit(const std::string& mem_before, const std::string& mem_after,
                                                 const std::filesystem::path& exe) {
  const auto before_kb = free_conventional_kb(mem_before);
  const auto after_kb = free_conventional_kb(mem_after);
  ASSERT_TRUE(before_kb && after_kb) << mem_before << mem_after;
  const int mem_kb = *before_kb - *after_kb;
  const double resident_kb = resident_kb_by_file(exe, true);
  std::printf("QX resident size by MEM with expanded memory: %d KB (%.1f KB by its file); the virtual PC's layout: %.1f KB "
              "(goal %.1f KB), %.1f KB with disk swapping\n",
              mem_kb, resident_kb, kVirtualResidentKbEms, kResidentGoalFactor * kVirtualResidentKbEms, kVirtualResidentKbDisk);
  EXPECT_NEAR(mem_kb, resident_kb, 1.0);  // MEM counts whole KB
}


}  // namespace quillbox::realpc_test
