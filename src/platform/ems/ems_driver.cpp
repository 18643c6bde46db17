/*
 * Answers INT 67h: service picks the function from AH, lets a helper do the work and puts its
 * result back in AH. Three records must stay in step: page_taken_ marks owned pages, a handle's
 * list gives its pages in logical order, and mapped_ mirrors what the frame's banks show. The
 * banks change through map_in and unmap, which also update mapped_, so saving a map is a plain
 * copy of it. A program allocates first, maps with the handle it got, and releases last.
 */
#include "platform/ems/ems_driver.h"

#include <algorithm>

namespace quillbox::platform {

namespace {

static_assert(kEmsPageSize == kMemoryBankSize, "a frame page is one bank of the memory's translation");
static_assert(FarPtr{kEmsPageFrameSegment, 0}.linear() % kMemoryBankSize == 0, "the frame starts at a bank");

constexpr std::size_t kMaxHandles = 64;  // handle numbers 1-63
constexpr std::uint16_t kDeviceNameOffset = 0x000A;
constexpr std::uint16_t kDeviceAttributeOffset = 0x0004;
constexpr std::uint16_t kCharacterDeviceWithIoctl = 0xC000;

constexpr std::uint8_t kGetStatus = 0x40;
constexpr std::uint8_t kGetPageFrame = 0x41;
constexpr std::uint8_t kGetPageCounts = 0x42;
constexpr std::uint8_t kAllocatePages = 0x43;
constexpr std::uint8_t kMapPage = 0x44;
constexpr std::uint8_t kReleasePages = 0x45;
constexpr std::uint8_t kGetVersion = 0x46;
constexpr std::uint8_t kSavePageMap = 0x47;
constexpr std::uint8_t kRestorePageMap = 0x48;

}  // namespace

// page_taken_ takes its size from pages_, which works because pages_ is declared first. A negative
// page count becomes 0; the manager is then present but refuses any allocation.
EmsDriver::EmsDriver(Machine& m, int pages)
    : m_(m), pages_(static_cast<std::size_t>(std::max(pages, 0))), page_taken_(pages_.size(), false),
      handles_(kMaxHandles) {
  write_device_header();
  m_.install_code(kEmsEntry, "EMS manager", [this](Machine&, Regs& r) { service(r); });
  m_.set_vector(kEmsVector, kEmsEntry);
}

void EmsDriver::write_device_header() {
  Memory& mem = m_.memory();
  mem.fill(kEmsDriverSegment, 0, kEmsEntry.offset, 0);
  mem.write32(kEmsDriverSegment, 0, 0xFFFFFFFF);  // no next device
  mem.write16(kEmsDriverSegment, kDeviceAttributeOffset, kCharacterDeviceWithIoctl);
  for (int i = 0; i < 8; ++i)
    mem.write8(kEmsDriverSegment, static_cast<std::uint16_t>(kDeviceNameOffset + i),
               static_cast<std::uint8_t>(kEmsDeviceName[i]));
}

int EmsDriver::free_pages() const {
  return static_cast<int>(std::count(page_taken_.begin(), page_taken_.end(), false));
}

void EmsDriver::service(Regs& r) {
  // Checked before AH is looked at, so a busy call changes AH alone and has no effect, whatever
  // the function.
  if (busy_answers_ > 0) {
    --busy_answers_;
    r.set_ah(kEmsBusy);
    return;
  }
  std::uint8_t result = kEmsOk;
  switch (r.ah()) {
    case kGetStatus:
      break;
    case kGetPageFrame:
      r.bx = kEmsPageFrameSegment;
      break;
    case kGetPageCounts:
      r.bx = static_cast<std::uint16_t>(free_pages());
      r.dx = static_cast<std::uint16_t>(total_pages());
      break;
    case kAllocatePages:
      result = allocate(r);
      break;
    case kMapPage:
      result = map(r);
      break;
    case kReleasePages:
      result = release(r.dx);
      break;
    case kGetVersion:
      r.set_al(kEmsVersion);
      break;
    case kSavePageMap:
      result = save_map(r.dx);
      break;
    case kRestorePageMap:
      result = restore_map(r.dx);
      break;
    default:
      result = kEmsUndefinedFunction;
      break;
  }
  r.set_ah(result);
}

std::uint8_t EmsDriver::allocate(Regs& r) {
  const int wanted = r.bx;
  if (wanted == 0) return kEmsZeroPages;
  // The total is tested before the free count, so the caller can tell a hopeless request from one
  // that may succeed later: with 64 pages and 10 free, 70 answers 87h and 20 answers 88h.
  if (wanted > total_pages()) return kEmsMoreThanTotal;
  if (wanted > free_pages()) return kEmsMoreThanFree;
  auto slot = std::find_if(handles_.begin() + 1, handles_.end(), [](const Handle& h) { return !h.in_use; });
  if (slot == handles_.end()) return kEmsNoMoreHandles;
  *slot = Handle{};
  slot->in_use = true;
  // Takes the lowest free pages, which need not adjoin: with 0 and 2 taken, a request for two gets
  // 1 and 3 as logical pages 0 and 1. The free count was checked above, so the loop finds enough.
  for (std::size_t p = 0; p < pages_.size() && static_cast<int>(slot->pages.size()) < wanted; ++p) {
    if (page_taken_[p]) continue;
    page_taken_[p] = true;
    // The new owner must not find the bytes a former owner left.
    pages_[p].fill(0);
    slot->pages.push_back(static_cast<int>(p));
  }
  r.dx = static_cast<std::uint16_t>(slot - handles_.begin());
  return kEmsOk;
}

std::uint8_t EmsDriver::map(Regs& r) {
  Handle* h = find_handle(r.dx);
  if (h == nullptr) return kEmsInvalidHandle;
  const int physical = r.al();
  if (physical >= kEmsPhysicalPages) return kEmsPhysicalPageOutOfRange;
  // BX counts within the handle's own pages: a handle with three accepts 0 to 2.
  if (r.bx >= h->pages.size()) return kEmsLogicalPageOutOfRange;
  map_in(physical, Mapping{r.dx, r.bx});
  return kEmsOk;
}

std::uint8_t EmsDriver::release(std::uint16_t handle) {
  Handle* h = find_handle(handle);
  if (h == nullptr) return kEmsInvalidHandle;
  // The caller must restore the saved map before it can release the handle.
  if (h->saved_map) return kEmsSavedContextOnRelease;
  // Frame pages showing this handle's pages show nothing from now on; their bytes stay.
  for (int p = 0; p < kEmsPhysicalPages; ++p) {
    // This comes before the pages are freed; otherwise the frame would go on showing a page that
    // the next allocation may hand to someone else.
    const auto& mapping = mapped_[static_cast<std::size_t>(p)];
    if (mapping && mapping->handle == handle) unmap(p);
  }
  for (int p : h->pages) page_taken_[static_cast<std::size_t>(p)] = false;
  *h = Handle{};
  return kEmsOk;
}

std::uint8_t EmsDriver::save_map(std::uint16_t handle) {
  Handle* h = find_handle(handle);
  if (h == nullptr) return kEmsInvalidHandle;
  if (h->saved_map) return kEmsContextAlreadySaved;
  // Saves the whole frame, including pages mapped by other handles; the handle is just the name it
  // is kept under.
  h->saved_map = mapped_;
  return kEmsOk;
}

std::uint8_t EmsDriver::restore_map(std::uint16_t handle) {
  Handle* h = find_handle(handle);
  if (h == nullptr) return kEmsInvalidHandle;
  if (!h->saved_map) return kEmsNoSavedContext;
  // Copied first, because the reset destroys the stored map. The reset also lets the handle save
  // again or be released.
  const PageMap saved = *h->saved_map;
  h->saved_map.reset();
  for (int p = 0; p < kEmsPhysicalPages; ++p) {
    const auto& want = saved[static_cast<std::size_t>(p)];
    // A saved mapping whose handle has gone since shows nothing.
    if (want && find_handle(want->handle) != nullptr) {
      map_in(p, *want);
    } else {
      unmap(p);
    }
  }
  return kEmsOk;
}

EmsDriver::Handle* EmsDriver::find_handle(std::uint16_t handle) {
  // The pointer stays good because handles_ keeps its size after construction.
  if (handle == 0 || handle >= handles_.size() || !handles_[handle].in_use) return nullptr;
  return &handles_[handle];
}

void EmsDriver::unmap(int physical) {
  auto& mapping = mapped_[static_cast<std::size_t>(physical)];
  if (!mapping) return;
  m_.memory().show_own_memory(frame_linear(physical));
  mapping.reset();
}

void EmsDriver::map_in(int physical, Mapping mapping) {
  // The bank is given the address of the page's storage, so pages_ must not be resized while the
  // manager lives.
  m_.memory().show_bank(frame_linear(physical), page_of(mapping).data());
  mapped_[static_cast<std::size_t>(physical)] = mapping;
}

EmsDriver::Page& EmsDriver::page_of(Mapping mapping) {
  // Two steps: the logical number selects an entry in the handle's list, and that entry is the
  // index into pages_.
  const int index = handles_[mapping.handle].pages[mapping.logical];
  return pages_[static_cast<std::size_t>(index)];
}

// With the frame at D000h, physical page 2 starts at D8000h.
std::uint32_t EmsDriver::frame_linear(int physical) const {
  return FarPtr{kEmsPageFrameSegment, 0}.linear() + static_cast<std::uint32_t>(physical) * kEmsPageSize;
}

}  // namespace quillbox::platform
