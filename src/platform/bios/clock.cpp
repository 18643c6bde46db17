// INT 1Ah: the clock count and the real-time clock. The real-time clock is the machine's clock
// start plus the virtual time that has passed since power-on.
#include <chrono>

#include "platform/bios/data_area.h"
#include "platform/bios/services.h"

namespace quillbox::platform::bios {

namespace {

// Packs the last two decimal digits, tens in the high nibble: 59 becomes 59h.
std::uint8_t bcd(int v) { return static_cast<std::uint8_t>(((v / 10) % 10) << 4 | (v % 10)); }

struct CalendarTime {
  int year, month, day, hour, minute, second;
};

CalendarTime now(const Machine& m) {
  using namespace std::chrono;
  const ClockStart& c = m.clock_start();
  const sys_days start_day{year{c.year} / c.month / c.day};
  // The machine's time counts timer input clocks, 1193180 to the second; the integer division
  // drops the unfinished second.
  const auto elapsed = seconds{static_cast<std::int64_t>(m.now() / pc::port::kTimerInputHz)};
  // Adding on one time line lets the calendar do the carrying: a start of 1991-12-31 23:59:50 with
  // 20 seconds elapsed gives 1992-01-01 00:00:10.
  const auto t = start_day + hours{c.hour} + minutes{c.minute} + seconds{c.second} + elapsed;
  const auto day = floor<days>(t);
  const year_month_day ymd{day};
  const hh_mm_ss hms{t - day};
  return {int(ymd.year()), int(unsigned(ymd.month())), int(unsigned(ymd.day())), int(hms.hours().count()),
          int(hms.minutes().count()), int(hms.seconds().count())};
}

}  // namespace

// Functions 00h and 01h work on the tick count in the data area, 02h and 04h on now(), so setting
// the count does not move the real-time clock.
void clock_service(Machine& m, Regs& r) {
  Memory& mem = m.memory();
  switch (r.ah()) {
    case 0x00: {
      const std::uint32_t count = mem.read32(kDataSegment, kTickCount);
      r.cx = static_cast<std::uint16_t>(count >> 16);
      r.dx = static_cast<std::uint16_t>(count & 0xFFFF);
      r.set_al(mem.read8(kDataSegment, kMidnightFlag));
      // Reading clears the flag, so a midnight is reported to one caller only; whoever reads the
      // count must take care of the date change.
      mem.write8(kDataSegment, kMidnightFlag, 0);
      return;
    }
    case 0x01:
      mem.write32(kDataSegment, kTickCount, (static_cast<std::uint32_t>(r.cx) << 16) | r.dx);
      mem.write8(kDataSegment, kMidnightFlag, 0);
      return;
    case 0x02: {
      const CalendarTime t = now(m);
      r.cx = static_cast<std::uint16_t>(bcd(t.hour) << 8 | bcd(t.minute));
      r.dx = static_cast<std::uint16_t>(bcd(t.second) << 8);
      r.set_cf(false);
      return;
    }
    case 0x04: {
      const CalendarTime t = now(m);
      // Century and year go in separate bytes: 1991 gives CX = 1991h.
      r.cx = static_cast<std::uint16_t>(bcd(t.year / 100) << 8 | bcd(t.year % 100));
      r.dx = static_cast<std::uint16_t>(bcd(t.month) << 8 | bcd(t.day));
      r.set_cf(false);
      return;
    }
    default:
      r.set_cf(true);  // the real-time clock cannot be set on this machine
      return;
  }
}

}  // namespace quillbox::platform::bios
