// The expanded-memory manager: INT 67h functions 40h-48h over 16 KB logical pages kept in host
// memory beyond the first megabyte. Mapping a page points the frame page at D000h (one of the
// memory's banks) at the logical page's own storage, as a bank-switched board does: nothing is
// copied, every read and store in the frame page reaches the logical page, and the same logical
// page in two frame pages is one page seen twice. A frame page that shows nothing keeps the
// bytes it showed last.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/machine.h"
#include "pc/interrupts.h"

namespace quillbox::platform {

constexpr std::uint8_t kEmsVector = pc::interrupt::kExpandedMemory;
constexpr std::uint32_t kEmsPageSize = 0x4000;
constexpr int kEmsPhysicalPages = 4;
constexpr char kEmsDeviceName[] = "EMMXXXX0";

// Where the manager sits: a character-device header (its name at +0Ah, where programs look
// for it through the INT 67h vector's segment) followed by the INT 67h entry.
constexpr std::uint16_t kEmsDriverSegment = 0xC800;
constexpr FarPtr kEmsEntry{kEmsDriverSegment, 0x0020};

// Results in AH.
constexpr std::uint8_t kEmsOk = 0x00;
constexpr std::uint8_t kEmsBusy = 0x82;
constexpr std::uint8_t kEmsInvalidHandle = 0x83;
constexpr std::uint8_t kEmsUndefinedFunction = 0x84;
constexpr std::uint8_t kEmsNoMoreHandles = 0x85;
constexpr std::uint8_t kEmsSavedContextOnRelease = 0x86;
constexpr std::uint8_t kEmsMoreThanTotal = 0x87;
constexpr std::uint8_t kEmsMoreThanFree = 0x88;
constexpr std::uint8_t kEmsZeroPages = 0x89;
constexpr std::uint8_t kEmsLogicalPageOutOfRange = 0x8A;
constexpr std::uint8_t kEmsPhysicalPageOutOfRange = 0x8B;
constexpr std::uint8_t kEmsContextAlreadySaved = 0x8D;
constexpr std::uint8_t kEmsNoSavedContext = 0x8E;

constexpr std::uint8_t kEmsVersion = 0x32;  // the 3.2 function set is what is answered

class EmsDriver {
 public:
  // Installs the manager with `pages` logical pages and points INT 67h at it.
  EmsDriver(Machine& m, int pages);
  // The frame's banks show the manager's pages: the machine must not run after the manager is
  // gone (a Pc ends its machine first).
  EmsDriver(const EmsDriver&) = delete;
  EmsDriver& operator=(const EmsDriver&) = delete;

  // For tests of callers: the next `times` calls answer 82h (busy) and do nothing.
  void answer_busy(int times) { busy_answers_ = times; }

  int total_pages() const { return static_cast<int>(pages_.size()); }
  int free_pages() const;

 private:
  struct Mapping {
    std::uint16_t handle = 0;
    std::uint16_t logical = 0;  // index into the handle's pages
  };
  using PageMap = std::array<std::optional<Mapping>, kEmsPhysicalPages>;
  struct Handle {
    bool in_use = false;
    std::vector<int> pages;  // indices into pages_
    std::optional<PageMap> saved_map;
  };
  using Page = std::array<std::uint8_t, kEmsPageSize>;

  void service(Regs& r);
  std::uint8_t allocate(Regs& r);
  std::uint8_t map(Regs& r);
  std::uint8_t release(std::uint16_t handle);
  std::uint8_t save_map(std::uint16_t handle);
  std::uint8_t restore_map(std::uint16_t handle);

  Handle* find_handle(std::uint16_t handle);
  void write_device_header();
  // The frame page shows nothing from now on (its last bytes, in the machine's own memory).
  void unmap(int physical);
  void map_in(int physical, Mapping mapping);
  Page& page_of(Mapping mapping);
  std::uint32_t frame_linear(int physical) const;

  Machine& m_;
  std::vector<Page> pages_;
  std::vector<bool> page_taken_;
  std::vector<Handle> handles_;  // index = handle number; 0 is never handed out
  PageMap mapped_{};
  int busy_answers_ = 0;
};

}  // namespace quillbox::platform
