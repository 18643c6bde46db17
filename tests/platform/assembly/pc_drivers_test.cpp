// The drivers as the assembled PC installs them: the expanded-memory device reached through
// DOS the way a program detects it, and each driver present or absent by setting.
#include <gtest/gtest.h>

#include <functional>

#include "platform/assembly/pc.h"

namespace quillbox::platform {
namespace {

// Segment 5000h is physical address 50000h; the device name goes there at offset 0, so DS:DX can
// point DOS at it.
constexpr std::uint16_t kNameSegment = 0x5000;

// The defaults read as failure, so a step the probe never reaches counts as not done.
struct Probe {
  bool opened = false, status_ok = false, closed = false;
  FarPtr ems_vector, mouse_vector;
  std::uint8_t ems_version = 0;
};

// Boots a PC whose program fills p through a reference, so the machine has to run until idle
// before p is returned.
Probe probe(MachineSettings settings) {
  Probe p;
  dos::ProgramRegistry programs;
  programs.add({"PROBE", 0x100, [&p](Machine& m, const dos::ProcessStart&) {
                  p.ems_vector = m.vector(kEmsVector);
                  p.mouse_vector = m.vector(kMouseVector);
                  m.memory().write_asciiz(kNameSegment, 0, "EMMXXXX0");
                  Regs r;
                  r.ax = 0x3D00;
                  r.ds = kNameSegment;
                  r.dx = 0;
                  m.int_(0x21, r);
                  p.opened = !r.cf();
                  // Both vectors are already recorded here; leaving now also avoids calling the
                  // expanded-memory interrupt when its vector is empty.
                  if (!p.opened) return;
                  // The handle is saved because r is cleared before each later call.
                  const std::uint16_t handle = r.ax;
                  r = {};
                  r.ax = 0x4407;
                  r.bx = handle;
                  m.int_(0x21, r);
                  // Clear carry means only that DOS accepted the IOCTL call; the ready value in AL
                  // is not examined.
                  p.status_ok = !r.cf();
                  r = {};
                  r.set_ah(0x3E);
                  r.bx = handle;
                  m.int_(0x21, r);
                  p.closed = !r.cf();
                  r = {};
                  r.set_ah(0x46);
                  m.int_(kEmsVector, r);
                  // Version 0 stands for a manager that reported an error.
                  p.ems_version = r.ah() == kEmsOk ? r.al() : 0;
                }});
  Pc pc(std::move(settings), std::move(programs));
  pc.boot("PROBE");
  pc.machine().run_until_idle();
  EXPECT_FALSE(pc.machine().stopped()) << pc.machine().fault_report();
  return p;
}

TEST(PcDrivers, ExpandedMemoryDeviceOpensAndAnswersOutputStatus) {
  const Probe p = probe(MachineSettings{});
  EXPECT_TRUE(p.opened);
  EXPECT_TRUE(p.status_ok);
  EXPECT_TRUE(p.closed);
  EXPECT_EQ(p.ems_vector, kEmsEntry);
  EXPECT_EQ(p.ems_version, kEmsVersion);
  EXPECT_EQ(p.mouse_vector, kMouseEntry);
}

TEST(PcDrivers, DriversSwitchedOffLeaveTheirVectorsEmptyAndNoDevice) {
  MachineSettings s;
  // Zero pages leaves out the whole driver, device name included, so the open fails.
  s.ems_pages = 0;
  s.mouse = false;
  const Probe p = probe(s);
  EXPECT_FALSE(p.opened);
  EXPECT_TRUE(p.ems_vector.is_null());
  EXPECT_TRUE(p.mouse_vector.is_null());
}

}  // namespace
}  // namespace quillbox::platform
