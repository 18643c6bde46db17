// The DOS build's assembly reads and writes the register image by the offsets in regs.inc; they
// must be the C++ layout's, and its stub count the binding's.
#include <gtest/gtest.h>

#include <cstddef>
#include <fstream>
#include <map>
#include <regex>
#include <string>

#include "platform/registers.h"
#include "platform/real_pc_entry_stubs.h"

namespace quillbox::realpc {
namespace {

using platform::Regs;

// NAME equ NUMBER, for every such line of the include.
std::map<std::string, long> nasm_constants(const std::string& path) {
  std::ifstream in(path);
  std::map<std::string, long> out;
  const std::regex line(R"(^\s*([A-Z_]+)\s+equ\s+([0-9]+)\s*(;.*)?$)");
  std::smatch m;
  for (std::string text; std::getline(in, text);)
    if (std::regex_match(text, m, line)) out[m[1]] = std::stol(m[2]);
  return out;
}

// The offset of a member of the image, as the compiled code sees it.
std::size_t offset_of(std::uint16_t Regs::*field) {
  const Regs r;
  return static_cast<std::size_t>(reinterpret_cast<const char*>(&(r.*field)) - reinterpret_cast<const char*>(&r));
}

TEST(RegisterImage, TheNasmIncludeHasTheOffsetsAndStubCountOfTheCppLayout) {
  const auto inc = nasm_constants(REGS_INC);
  struct Field {
    const char* name;
    std::uint16_t Regs::*member;
  };
  const Field fields[] = {{"REG_AX", &Regs::ax}, {"REG_BX", &Regs::bx}, {"REG_CX", &Regs::cx},
                          {"REG_DX", &Regs::dx}, {"REG_SI", &Regs::si}, {"REG_DI", &Regs::di},
                          {"REG_BP", &Regs::bp}, {"REG_SP", &Regs::sp}, {"REG_DS", &Regs::ds},
                          {"REG_ES", &Regs::es}, {"REG_SS", &Regs::ss}, {"REG_FLAGS", &Regs::flags}};
  for (const Field& f : fields) {
    SCOPED_TRACE(f.name);
    ASSERT_TRUE(inc.contains(f.name));
    EXPECT_EQ(static_cast<std::size_t>(inc.at(f.name)), offset_of(f.member));
  }
  ASSERT_TRUE(inc.contains("REG_WORDS"));
  EXPECT_EQ(static_cast<std::size_t>(inc.at("REG_WORDS")) * 2, sizeof(Regs));
  ASSERT_TRUE(inc.contains("ENTRY_COUNT"));
  EXPECT_EQ(inc.at("ENTRY_COUNT"), platform::kEntryStubCount);
}

// The kernel keeps the interrupted program's registers on its stack in the image's order.
TEST(RegisterImage, TheImageOrderIsTheLayoutsOrder) {
  for (std::size_t i = 0; i < platform::kRegsInImageOrder.size(); ++i)
    EXPECT_EQ(offset_of(platform::kRegsInImageOrder[i]), 2 * i) << "word " << i;
}

}  // namespace
}  // namespace quillbox::realpc
