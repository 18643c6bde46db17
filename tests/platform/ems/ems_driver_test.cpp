// The expanded-memory manager through INT 67h: allocation limits, mapping with the frame as real
// memory, page-map save and restore, release, and the busy answer callers must retry on.
#include <gtest/gtest.h>

#include <functional>

#include "platform/ems/ems_driver.h"

namespace quillbox::platform {
namespace {

struct EmsMachine : ::testing::Test {
  Machine m{MachineSettings{}};
  EmsDriver ems{m, 8};

  void run(std::function<void()> body) {
    m.power_on([body = std::move(body)]() -> FiberId {
      body();
      return kHostFiber;
    });
    m.run_until_idle();
    ASSERT_FALSE(m.stopped()) << m.fault_report();
  }
  Regs ems_call(std::uint8_t function, std::uint16_t bx = 0, std::uint16_t dx = 0, std::uint8_t al = 0) {
    Regs r;
    r.set_ah(function);
    r.set_al(al);
    r.bx = bx;
    r.dx = dx;
    m.int_(kEmsVector, r);
    return r;
  }
  std::uint16_t allocate(std::uint16_t pages) {
    Regs r = ems_call(0x43, pages);
    EXPECT_EQ(r.ah(), kEmsOk);
    return r.dx;
  }
  void map(std::uint16_t handle, std::uint16_t logical, std::uint8_t physical = 0) {
    EXPECT_EQ(ems_call(0x44, logical, handle, physical).ah(), kEmsOk);
  }
  std::uint8_t frame_byte(int physical, std::uint16_t off) {
    return m.memory().read8(static_cast<std::uint16_t>(kEmsPageFrameSegment + physical * 0x400), off);
  }
  void set_frame_byte(int physical, std::uint16_t off, std::uint8_t v) {
    m.memory().write8(static_cast<std::uint16_t>(kEmsPageFrameSegment + physical * 0x400), off, v);
  }
};

TEST_F(EmsMachine, StatusFrameVersionAndCounts) {
  run([&] {
    EXPECT_EQ(m.vector(kEmsVector), kEmsEntry);
    EXPECT_EQ(ems_call(0x40).ah(), kEmsOk);
    Regs frame = ems_call(0x41);
    EXPECT_EQ(frame.ah(), kEmsOk);
    EXPECT_EQ(frame.bx, 0xD000);
    Regs version = ems_call(0x46);
    EXPECT_EQ(version.ah(), kEmsOk);
    EXPECT_GE(version.al(), 0x32);
    allocate(3);
    Regs counts = ems_call(0x42);
    EXPECT_EQ(counts.ah(), kEmsOk);
    EXPECT_EQ(counts.bx, 5);
    EXPECT_EQ(counts.dx, 8);
  });
  // Found by name through the vector's segment, as programs check for the manager.
  EXPECT_EQ(m.memory().read_asciiz(kEmsDriverSegment, 0x0A, 8), "EMMXXXX0");
}

TEST_F(EmsMachine, AllocationErrors) {
  run([&] {
    EXPECT_EQ(ems_call(0x43, 0).ah(), kEmsZeroPages);
    EXPECT_EQ(ems_call(0x43, 9).ah(), kEmsMoreThanTotal);
    allocate(6);
    EXPECT_EQ(ems_call(0x43, 3).ah(), kEmsMoreThanFree);
    EXPECT_EQ(ems_call(0x42).bx, 2);  // a refused allocation takes nothing
    EXPECT_EQ(ems_call(0x99).ah(), kEmsUndefinedFunction);
  });
}

TEST_F(EmsMachine, MapErrors) {
  run([&] {
    const std::uint16_t h = allocate(2);
    EXPECT_EQ(ems_call(0x44, 2, h, 0).ah(), kEmsLogicalPageOutOfRange);
    EXPECT_EQ(ems_call(0x44, 0, h, 4).ah(), kEmsPhysicalPageOutOfRange);
    EXPECT_EQ(ems_call(0x44, 0, static_cast<std::uint16_t>(h + 1), 0).ah(), kEmsInvalidHandle);
    EXPECT_EQ(ems_call(0x45, 0, static_cast<std::uint16_t>(h + 1)).ah(), kEmsInvalidHandle);
  });
}

TEST_F(EmsMachine, MappedPageBytesSurviveMappingAnotherPageAndBack) {
  run([&] {
    const std::uint16_t h = allocate(2);
    map(h, 0);
    set_frame_byte(0, 0x0000, 0xA1);
    set_frame_byte(0, 0x3FFF, 0xA2);
    map(h, 1);
    EXPECT_EQ(frame_byte(0, 0), 0);  // a fresh page, not the frame's old bytes
    set_frame_byte(0, 0x0000, 0xB1);
    map(h, 0);
    EXPECT_EQ(frame_byte(0, 0x0000), 0xA1);
    EXPECT_EQ(frame_byte(0, 0x3FFF), 0xA2);
    map(h, 1, 2);  // the other page through another physical page
    EXPECT_EQ(frame_byte(2, 0x0000), 0xB1);
  });
}

TEST_F(EmsMachine, SaveAndRestoreMapPutsTheCallersPagesBack) {
  run([&] {
    const std::uint16_t theirs = allocate(1);
    const std::uint16_t mine = allocate(2);
    map(theirs, 0);
    set_frame_byte(0, 10, 0x55);
    ASSERT_EQ(ems_call(0x47, 0, mine).ah(), kEmsOk);
    EXPECT_EQ(ems_call(0x47, 0, mine).ah(), kEmsContextAlreadySaved);
    EXPECT_EQ(ems_call(0x45, 0, mine).ah(), kEmsSavedContextOnRelease);
    map(mine, 1);
    set_frame_byte(0, 10, 0x66);
    ASSERT_EQ(ems_call(0x48, 0, mine).ah(), kEmsOk);
    EXPECT_EQ(frame_byte(0, 10), 0x55);
    EXPECT_EQ(ems_call(0x48, 0, mine).ah(), kEmsNoSavedContext);
    map(mine, 1);
    EXPECT_EQ(frame_byte(0, 10), 0x66);  // restoring wrote my page back first
  });
}

TEST_F(EmsMachine, ReleaseGivesPagesBackAndReallocatedPagesStartClean) {
  run([&] {
    const std::uint16_t h = allocate(8);
    map(h, 0);
    set_frame_byte(0, 0, 0x77);
    map(h, 1);
    ASSERT_EQ(ems_call(0x45, 0, h).ah(), kEmsOk);
    EXPECT_EQ(ems_call(0x42).bx, 8);
    EXPECT_EQ(ems_call(0x44, 0, h, 0).ah(), kEmsInvalidHandle);
    const std::uint16_t again = allocate(8);
    map(again, 0);
    EXPECT_EQ(frame_byte(0, 0), 0);
  });
}

TEST_F(EmsMachine, BusyAnswersComeFirstAndChangeNothing) {
  ems.answer_busy(2);
  run([&] {
    EXPECT_EQ(ems_call(0x43, 1).ah(), kEmsBusy);
    EXPECT_EQ(ems_call(0x43, 1).ah(), kEmsBusy);
    EXPECT_EQ(ems_call(0x42).bx, 8);
    allocate(1);
    EXPECT_EQ(ems_call(0x42).bx, 7);
  });
}

}  // namespace
}  // namespace quillbox::platform

namespace quillbox::platform {
namespace {

// Every way of storing into the frame, each across a boundary of its pages or of the frame
// itself, must reach the logical pages mapped there: mapped elsewhere afterwards, the bytes are
// there and nowhere else.
TEST_F(EmsMachine, EveryWayOfStoringIntoTheFrameReachesTheMappedPages) {
  static constexpr std::uint32_t kFrame = static_cast<std::uint32_t>(kEmsPageFrameSegment) << 4;
  static constexpr std::uint8_t kValue = 0xC5;
  struct Case {
    const char* what;
    std::uint32_t first, count;  // the linear bytes stored
    std::function<void(Memory&)> store;
  };
  const Case cases[] = {
      {"a byte", kFrame + 0x4005, 1, [](Memory& mem) { mem.write8(kEmsPageFrameSegment, 0x4005, kValue); }},
      {"a word across pages 0 and 1", kFrame + 0x3FFF, 2,
       [](Memory& mem) { mem.write16(kEmsPageFrameSegment, 0x3FFF, kValue * 0x101); }},
      {"a dword across pages 1 and 2", kFrame + 0x7FFE, 4,
       [](Memory& mem) { mem.write32(kEmsPageFrameSegment, 0x7FFE, kValue * 0x1010101u); }},
      {"a block from below the frame into it", kFrame - 8, 16,
       [](Memory& mem) {
         const std::vector<std::uint8_t> bytes(16, kValue);
         mem.write_block(0xCFFF, 0x0008, bytes);
       }},
      {"a block across pages 2 and 3", kFrame + 0xBFF0, 32,
       [](Memory& mem) {
         const std::vector<std::uint8_t> bytes(32, kValue);
         mem.write_block(kEmsPageFrameSegment, 0xBFF0, bytes);
       }},
      {"a fill across pages 0 and 1", kFrame + 0x3FF0, 32,
       [](Memory& mem) { mem.fill(kEmsPageFrameSegment, 0x3FF0, 32, kValue); }},
      {"a copy from conventional memory across pages 1 and 2", kFrame + 0x7FF0, 32,
       [](Memory& mem) {
         mem.fill(0x1000, 0, 32, kValue);
         mem.copy(kFrame + 0x7FF0, 0x10000, 32);
       }},
  };
  for (const Case& c : cases) {
    run([&] {
      SCOPED_TRACE(c.what);  // on the machine's context, where the checks are
      const std::uint16_t h = allocate(4);
      // In reverse, so that no frame page is followed by its neighbour's storage.
      for (std::uint8_t p = 0; p < kEmsPhysicalPages; ++p) map(h, static_cast<std::uint16_t>(3 - p), p);
      c.store(m.memory());
      for (std::uint8_t p = 0; p < kEmsPhysicalPages; ++p) map(h, p, static_cast<std::uint8_t>((p + 1) % 4));
      for (std::uint32_t logical = 0; logical < kEmsPhysicalPages; ++logical) {
        const int shown_in = static_cast<int>((logical + 1) % 4);
        for (std::uint32_t off = 0; off < kEmsPageSize; ++off) {
          const std::uint32_t linear = kFrame + (3 - logical) * kEmsPageSize + off;  // where it was stored
          const bool stored = linear >= c.first && linear < c.first + c.count;
          ASSERT_EQ(frame_byte(shown_in, static_cast<std::uint16_t>(off)), stored ? kValue : 0)
              << "logical page " << logical << " at " << off;
        }
      }
      ASSERT_EQ(ems_call(0x45, 0, h).ah(), kEmsOk);
    });
  }
}

// As on a bank-switched board, one logical page in two frame pages is one page: a store
// through either shows through the other at once.
TEST_F(EmsMachine, OnePageInTwoFramePagesIsOnePage) {
  run([&] {
    const std::uint16_t h = allocate(1);
    map(h, 0, 0);
    map(h, 0, 3);
    set_frame_byte(0, 0x123, 0x42);
    EXPECT_EQ(frame_byte(3, 0x123), 0x42);
    set_frame_byte(3, 0x3FFF, 0x43);
    EXPECT_EQ(frame_byte(0, 0x3FFF), 0x43);
  });
}

}  // namespace
}  // namespace quillbox::platform
