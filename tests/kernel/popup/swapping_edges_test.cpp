// Swapping at the edges of its arithmetic: a region of an exact number of expanded-memory pages
// (the last chunk then lies wholly beyond it) and a region of whole disk blocks (a remainder of
// 0 bytes). The region's size follows from the kernel state's memory reserve, so the real
// installation, swap in and swap out run on it inside a DOS process of the test's own.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "scratch_directory.h"
#include "kernel/image/image_layout.h"
#include "kernel/kernel_state.h"
#include "kernel/resident/resident.h"
#include "platform/assembly/pc.h"

namespace quillbox::kernel {
namespace {

using platform::FarPtr;
using platform::Regs;

constexpr std::uint16_t kPageParagraphs = 1024;
constexpr std::uint16_t kBlockParagraphs = 3840;
constexpr std::uint16_t kColourText = 0xB800;
// The interrupted program's own expanded-memory page, mapped in the frame around every exchange.
constexpr std::uint16_t kOwnPageMarker = 0x5A3C;

// Contents that differ from one another at every address: what the program left in its memory,
// what an interrupted program put there, and so on.
enum Pattern : std::uint8_t { kProgram = 1, kInterrupted = 2, kProgramLater = 3, kInterruptedLater = 4 };

std::uint8_t pattern_byte(std::uint32_t linear, Pattern p) {
  return static_cast<std::uint8_t>(linear * 7u + (linear >> 8) + 31u * p);
}

struct Span {
  std::uint16_t first, paragraphs;
  std::uint32_t begin() const { return first * 16u; }
  std::uint32_t end() const { return (first + paragraphs) * 16u; }
};

void fill(platform::Memory& mem, Span s, Pattern p) {
  for (std::uint32_t a = s.begin(); a < s.end(); ++a) mem.write8(a, pattern_byte(a, p));
}

// "" when every byte of the span holds the pattern, else where the first one does not.
std::string mismatch(const platform::Memory& mem, Span s, Pattern p) {
  for (std::uint32_t a = s.begin(); a < s.end(); ++a) {
    const std::uint8_t got = mem.read8(a);
    if (got != pattern_byte(a, p)) {
      std::ostringstream out;
      out << "linear " << std::hex << a << ": " << int{got} << " instead of " << int{pattern_byte(a, p)};
      return out.str();
    }
  }
  return "";
}

// "" when the host file holds exactly the span's bytes in the pattern.
std::string file_mismatch(const std::filesystem::path& file, Span s, Pattern p) {
  std::ifstream in(file, std::ios::binary);
  const std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (bytes.size() != s.end() - s.begin()) return "size " + std::to_string(bytes.size());
  for (std::uint32_t i = 0; i < bytes.size(); ++i) {
    if (static_cast<std::uint8_t>(bytes[i]) != pattern_byte(s.begin() + i, p)) return "byte " + std::to_string(i);
  }
  return "";
}

class SwappingEdges : public ::testing::Test {
 protected:
  using Work = std::function<void(platform::Machine&, KernelState&)>;

  void SetUp() override {
    settings_.drives['C'] = drive_;
    settings_.clock = platform::ClockStart{1991, 6, 1, 9, 0, 0};
    settings_.mouse = false;
  }
  void TearDown() override {
    pc_.reset();
  }

  // Boots a PC whose first process sets up a kernel state with a swapped region of P paragraphs
  // and hands it to `work`; comes back when the process has ended.
  void run_with_region(std::uint16_t resident, std::uint16_t p, SwapMode mode, const Work& work) {
    platform::dos::ProgramRegistry programs;
    programs.add(platform::dos::BuiltinProgram{
        "EDGES", 0x100, [&](platform::Machine& m, const platform::dos::ProcessStart& start) {
          const auto kernel = static_cast<std::uint16_t>(start.psp + 0x10);
          // The region, one more page that the last expanded-memory chunk may reach, and a guard.
          ASSERT_LE(0x10u + resident + p + 2u * kPageParagraphs, start.block_paragraphs);
          install_resident_code(m, kernel);
          KernelState s(m.memory(), kernel);
          s.initialise();
          s.set_own_psp(kernel);
          s.set_swap_mode(mode);
          s.set_memory_reserve(static_cast<std::uint16_t>(p + resident - layout::kDataSegment));
          s.set_video_mode(3);
          s.set_video_segment(kColourText);
          region_ = Span{static_cast<std::uint16_t>(kernel + resident), p};
          beyond_ = Span{static_cast<std::uint16_t>(region_.first + p), kPageParagraphs};
          guard_ = Span{static_cast<std::uint16_t>(beyond_.first + kPageParagraphs), kPageParagraphs};
          work(m, s);
          remove_resident_code(m, kernel);
          finished_ = true;
        }});
    pc_ = std::make_unique<platform::Pc>(settings_, std::move(programs));
    pc_->boot("EDGES");
    pc_->machine().run_until_idle();
    ASSERT_TRUE(finished_) << "the swap did not come back (a swap failure ends the process)";
  }

  // Everything from the region's start to the guard's end in one pattern.
  void fill_all(platform::Memory& mem, Pattern p) {
    fill(mem, Span{region_.first, static_cast<std::uint16_t>(guard_.first + guard_.paragraphs - region_.first)}, p);
  }

  platform::MachineSettings settings_;
  test::ScratchDirectory scratch_{"qx-swap-edges"};
  std::filesystem::path drive_ = scratch_.path;
  std::unique_ptr<platform::Pc> pc_;
  Span region_{}, beyond_{}, guard_{};
  bool finished_ = false;
};

// The interrupted program's own use of expanded memory: one page of its own mapped at physical
// page 0 with a marker in the frame.
std::uint16_t map_own_page(platform::Machine& m, std::uint16_t frame) {
  Regs allocate;
  allocate.set_ah(0x43);
  allocate.bx = 1;
  m.int_(0x67, allocate);
  Regs map;
  map.ax = 0x4400;
  map.bx = 0;
  map.dx = allocate.dx;
  m.int_(0x67, map);
  EXPECT_EQ(map.ah(), 0);
  m.memory().write16(frame, 0, kOwnPageMarker);
  return allocate.dx;
}

TEST_F(SwappingEdges, RegionOfWholePagesExchangesTheChunkBeyondItAndPutsEveryByteBack) {
  constexpr std::uint16_t kP = 8 * kPageParagraphs;
  settings_.ems_pages = 16;
  run_with_region(layout::kResidentParagraphsEms, kP, SwapMode::ExpandedMemory, [&](platform::Machine& m, KernelState& s) {
    auto& mem = m.memory();
    mem.write_asciiz(s.segment(), layout::kDeviceNameText, "EMMXXXX0");
    detect_expanded_memory(m, s);
    ASSERT_NE(s.ems_frame_segment(), 0);
    fill_all(mem, kProgram);
    prepare_swap_at_installation(m, s);
    ASSERT_TRUE(s.swapping_active());
    EXPECT_EQ(s.swapped_paragraphs(), kP);
    EXPECT_EQ(s.ems_pages(), kP / kPageParagraphs + 2);  // n = P / 1024 + 1 chunks and the spare page

    fill_all(mem, kInterrupted);
    map_own_page(m, s.ems_frame_segment());
    swap_in(m, s);
    EXPECT_EQ(mismatch(mem, region_, kProgram), "");
    EXPECT_EQ(mismatch(mem, beyond_, kProgram), "") << "the last chunk, wholly beyond the region";
    EXPECT_EQ(mismatch(mem, guard_, kInterrupted), "");
    EXPECT_EQ(mem.read16(s.ems_frame_segment(), 0), kOwnPageMarker);

    fill(mem, region_, kProgramLater);
    swap_out(m, s);
    EXPECT_EQ(mismatch(mem, region_, kInterrupted), "");
    EXPECT_EQ(mismatch(mem, beyond_, kInterrupted), "");
    EXPECT_EQ(mismatch(mem, guard_, kInterrupted), "");
    EXPECT_EQ(mem.read16(s.ems_frame_segment(), 0), kOwnPageMarker);

    fill_all(mem, kInterruptedLater);
    swap_in(m, s);
    EXPECT_EQ(mismatch(mem, region_, kProgramLater), "");
    EXPECT_EQ(mismatch(mem, beyond_, kProgram), "");
    swap_out(m, s);
    EXPECT_EQ(mismatch(mem, region_, kInterruptedLater), "");
    EXPECT_EQ(mismatch(mem, beyond_, kInterruptedLater), "");
    EXPECT_EQ(mismatch(mem, guard_, kInterruptedLater), "");
  });
}

TEST_F(SwappingEdges, RegionOfWholeDiskBlocksEndsWithAnEmptyTransferAndFilesOfExactlyPBytes) {
  constexpr std::uint16_t kP = 2 * kBlockParagraphs;
  settings_.ems_pages = 0;
  constexpr std::uint8_t kAttributeUnderMark = 0x00;
  run_with_region(layout::kResidentParagraphsDisk, kP, SwapMode::Disk, [&](platform::Machine& m, KernelState& s) {
    auto& mem = m.memory();
    mem.write_asciiz(s.segment(), layout::kInterruptedMemoryFileName, "C:\\SR00");
    mem.write_asciiz(s.segment(), layout::kProgramImageFileName, "C:\\SR01");
    mem.write8(kColourText, 1, kAttributeUnderMark);
    fill_all(mem, kProgram);
    prepare_swap_at_installation(m, s);
    ASSERT_TRUE(s.swapping_active());
    EXPECT_EQ(s.swapped_paragraphs(), kP);
    EXPECT_EQ(s.disk_blocks(), 2);
    EXPECT_EQ(s.disk_remainder(), 0);
    EXPECT_EQ(file_mismatch(drive_ / "SR01", region_, kProgram), "");

    fill_all(mem, kInterrupted);
    swap_in(m, s);
    EXPECT_EQ(mismatch(mem, region_, kProgram), "");
    EXPECT_EQ(mismatch(mem, beyond_, kInterrupted), "") << "disk swapping stops at the region's end";
    EXPECT_EQ(file_mismatch(drive_ / "SR00", region_, kInterrupted), "");

    fill(mem, region_, kProgramLater);
    swap_out(m, s);
    EXPECT_EQ(mismatch(mem, region_, kInterrupted), "");
    EXPECT_EQ(mismatch(mem, beyond_, kInterrupted), "");
    EXPECT_EQ(file_mismatch(drive_ / "SR01", region_, kProgramLater), "");

    fill_all(mem, kInterruptedLater);
    swap_in(m, s);
    EXPECT_EQ(mismatch(mem, region_, kProgramLater), "");
    swap_out(m, s);
    EXPECT_EQ(mismatch(mem, region_, kInterruptedLater), "");
    EXPECT_EQ(mismatch(mem, guard_, kInterruptedLater), "");
    EXPECT_EQ(file_mismatch(drive_ / "SR00", region_, kInterruptedLater), "");
    EXPECT_EQ(mem.read8(kColourText, 1), kAttributeUnderMark) << "the activity mark puts back even 00h";
  });
}

}  // namespace
}  // namespace quillbox::kernel
