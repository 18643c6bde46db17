// Files, handles, directories and directory searches. Every host access goes through
// disk_access, that is through INT 13h.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <cerrno>
#include <memory>
#include <utility>
#include <vector>

#include "platform/host/cp437.h"
#include "platform/dos/drives/disk_channel.h"
#include "platform/dos/services/dos.h"
#include "platform/dos/services/errors.h"
#include "platform/dos/drives/names.h"
#include "platform/dos/services/psp.h"

namespace quillbox::platform::dos {

namespace {

// Carries out the DOS calls on files and directories: a handler reads its arguments from the
// guest's registers and memory, works on a host volume and puts the result or an error back into
// the registers. Names go through resolve_on_drive, which yields a host place, and the host
// operation then runs inside disk_access, so that drive faults reach INT 24h. An open file is
// reached in two steps, from the process's handle table in guest memory to an entry in files_,
// which counts its handles. Changes to files raise file_changes_, so that blocks read ahead go
// stale. A search keeps its listing in searches_ and its position in the DTA, so find_first has to
// run before find_next.
constexpr std::uint8_t kClosedHandle = 0xFF;
constexpr std::uint8_t kAccessRead = 0, kAccessWrite = 1, kAccessReadWrite = 2;
constexpr std::uint8_t kAttributeReadOnly = 0x01, kAttributeVolume = 0x08, kAttributeDirectory = 0x10,
                       kAttributeArchive = 0x20;
constexpr std::uint16_t kMaxPath = 128;
constexpr std::uint16_t kInfoDevice = 0x80, kInfoNotWritten = 0x40;
constexpr std::uint16_t kTransferLimit = 0xFFFF;
// One tick of the PC timer in real time; about 18.2 of them make a second.
constexpr std::chrono::microseconds kRealTimePerPcTick{54925};

// Takes the access code from the low three bits and drops the sharing and inheritance bits above:
// mode 0x42 gives 2, read and write.
std::uint8_t access_of(std::uint8_t mode) { return mode & 0x07; }
bool can_read(std::uint8_t mode) { return access_of(mode) != kAccessWrite; }
bool can_write(std::uint8_t mode) { return access_of(mode) != kAccessRead; }

// Opens the host file read-write where the host allows it, so region locks can exclude every
// other opener; DOS's own access bits still decide what the handle may do.
VolumeResult<std::unique_ptr<OpenedFile>> open_host(const Volume& drive, const HostPlace& place, int extra_flags,
                                                    bool need_write, bool& writable) {
  constexpr mode_t kNewFileMode = 0666;
  auto file = drive.open_file(place, extra_flags | O_RDWR, kNewFileMode);
  writable = file.ok();
  // Taken before the second attempt replaces the result it comes from.
  const int refused = file.error();
  // Falls back to read-only when the host refuses writing as such; other errors, a missing file
  // for one, go straight back to the caller. Creates ask for read-write access, so O_TRUNC is not
  // combined with O_RDONLY here.
  if (!file.ok() && !need_write && (refused == EACCES || refused == EROFS || refused == EPERM)) {
    file = drive.open_file(place, extra_flags | O_RDONLY);
  }
  return file;
}

}  // namespace

// ---------------------------------------------------------------- handle tables

FarPtr Dos::handle_table_ptr(std::uint16_t psp) const { return m_.memory().read_far(psp, kPspHandleTable); }
std::uint16_t Dos::handle_count(std::uint16_t psp) const { return m_.memory().read16(psp, kPspHandleCount); }

// A handle beyond the table's size reads as closed, so callers can pass a number straight from the
// program: in a table of 20, handle 25 gives 0xFF.
std::uint8_t Dos::handle_entry(std::uint16_t psp, std::uint16_t handle) const {
  if (handle >= handle_count(psp)) return kClosedHandle;
  const FarPtr t = handle_table_ptr(psp);
  return m_.memory().read8(t.segment, static_cast<std::uint16_t>(t.offset + handle));
}

// Does not check the handle against the table's size. Callers pass one that free_handle_slot
// found, that open_file_of accepted or that they compared with handle_count themselves.
void Dos::set_handle_entry(std::uint16_t psp, std::uint16_t handle, std::uint8_t entry) {
  const FarPtr t = handle_table_ptr(psp);
  m_.memory().write8(t.segment, static_cast<std::uint16_t>(t.offset + handle), entry);
}

// Finds the lowest closed handle, so entries 01 01 FF 02 give handle 2. There is none without a
// current process (PSP 0), and the bound of 255 keeps the result within a byte.
std::optional<std::uint8_t> Dos::free_handle_slot(std::uint16_t psp) const {
  if (psp == 0) return std::nullopt;
  for (std::uint16_t h = 0; h < handle_count(psp) && h < 255; ++h) {
    if (handle_entry(psp, h) == kClosedHandle) return static_cast<std::uint8_t>(h);
  }
  return std::nullopt;
}

// A reference count of 0 is what marks an entry as free; its other fields are not looked at.
std::optional<std::uint8_t> Dos::free_table_entry() const {
  for (std::size_t i = 0; i < files_.size(); ++i) {
    if (files_[i].refs == 0) return static_cast<std::uint8_t>(i);
  }
  return std::nullopt;
}

// Looks up the handle in the current process's table, then the entry in files_. On a bad handle
// the error is already in r when null comes back, so a caller just returns.
Dos::OpenFile* Dos::open_file_of(Regs& r, std::uint16_t handle) {
  const std::uint8_t entry = handle_entry(current_psp(), handle);
  if (entry >= files_.size() || files_[entry].refs == 0) {
    fail(r, kErrorInvalidHandle);
    return nullptr;
  }
  // Other files' held emptyings are carried out before this one is used; its own stays held, as
  // the call about to run may still concern it.
  finish_held_emptying(&files_[entry]);
  return &files_[entry];
}

// Carries out truncations that freshly created files still hold back. Without an argument it
// covers the whole table, as lookups and the free-space call need. The flag is set for host files
// alone, so f.file is there, and clearing it keeps later calls from repeating the work.
void Dos::finish_held_emptying(const OpenFile* except) {
  for (OpenFile& f : files_) {
    if (&f == except || !f.may_hold_emptying) continue;
    f.file->finish_emptying();
    f.may_hold_emptying = false;
    // Blocks read ahead may still hold the bytes that have just gone.
    ++file_changes_;
  }
}

// Puts a freshly opened file into the open-file table and the process's handle table.
std::uint16_t Dos::install_open_file(Regs& r, OpenFile file) {
  const auto slot = free_handle_slot(current_psp());
  const auto entry = free_table_entry();
  if (!slot || !entry) {
    fail(r, kErrorTooManyOpenFiles);
    // 0 is also a valid handle number, so failure shows in r and not in the returned value.
    return 0;
  }
  file.refs = 1;
  files_[*entry] = std::move(file);
  set_handle_entry(current_psp(), *slot, *entry);
  r.ax = *slot;
  succeed(r);
  return *slot;
}

// Drops one reference; the last one closes the host file, stamping it first when it was written
// or given a date. From a close call (r given) that is a directory update through the disk
// service, and a failed update fails the call; at a process's end it is done quietly, so a
// faulty drive cannot raise a critical error inside the ending. The host descriptor is closed
// either way.
void Dos::release_open_file(std::uint8_t entry, Regs* r) {
  // A closed or unused entry is passed over, which lets force_duplicate hand in whatever the
  // target handle held before.
  if (entry >= files_.size() || files_[entry].refs == 0) return;
  OpenFile& f = files_[entry];
  // With two handles on one file the count goes from 2 to 1 here and the host file stays open.
  if (--f.refs > 0) return;
  // The table entry is emptied before the disk service is called, so code that runs inside INT 13h
  // or INT 24h finds it free and cannot release it a second time.
  const OpenFile closing = std::exchange(f, OpenFile{});
  // A device has no host file, hence nothing to stamp or close.
  if (!closing.file) return;
  // Has to come before the stamp: a truncation done afterwards would give the file a new
  // modification time.
  closing.file->finish_emptying();
  tell_host_file_watcher(*closing.file, true, closing.mode);
  // `closing` closes the file on every way out, an abort from INT 24h included, and so drops
  // its region locks.
  // A stamp the host refuses leaves the host's own: the bytes are in the file, and a drive out of
  // reach says so through the critical error.
  const auto put_stamp = [&closing] {
    if (closing.stamp) (void)closing.file->set_modified(host_time(*closing.stamp));
  };
  if (r == nullptr) {
    put_stamp();
  } else if (closing.written || closing.stamp) {
    // A file that was written but given no date has nothing to stamp, yet the directory update
    // still passes through INT 13h and can raise a critical error. An Ignore answer leaves the
    // success that close_handle has already reported.
    if (disk_access(closing.drive, true, DiskArea::Directory, put_stamp) == DiskOutcome::Failed) {
      fail(*r, kErrorFailOnInt24);
    }
  }
}

std::string Dos::read_name(std::uint16_t seg, std::uint16_t off) const {
  return m_.memory().read_asciiz(seg, off, kMaxPath);
}

// Goes by the last part of the name without its extension, so "c:\tmp\con.txt" is looked up as
// "CON". The directory is not examined, and thus need not exist.
std::optional<int> Dos::find_device(const std::string& path) const {
  std::string name = upper(path);
  const auto cut = name.find_last_of("\\/:");
  if (cut != std::string::npos) name = name.substr(cut + 1);
  // Without a dot, find gives npos and the minimum falls back to the name length.
  name = name.substr(0, std::min(name.find('.'), std::size_t{kDeviceNameLength}));  // DOS keeps 8 characters
  for (std::size_t i = 0; i < devices_.size(); ++i) {
    if (devices_[i].name == name) return static_cast<int>(i);
  }
  return std::nullopt;
}

// ---------------------------------------------------------------- open, create, close

// Opening or creating a device's name opens the device itself.
void Dos::open_device(Regs& r, int device, std::uint8_t mode) {
  OpenFile f;
  f.device = device;
  f.mode = mode;
  install_open_file(r, std::move(f));
}

void Dos::open_file(Regs& r) {
  const std::string name = read_name(r.ds, r.dx);
  const std::uint8_t mode = r.al();
  // The access code may be 0 to 2, the sharing code in bits 4-6 may be 0 to 4, and bit 3 has to be
  // clear. Mode 0x42 passes with access 2 and sharing 4; 0x43 is refused for access 3.
  if (access_of(mode) > kAccessReadWrite || ((mode >> 4) & 0x07) > 4 || (mode & 0x08) != 0)
    return fail(r, kErrorInvalidAccess);
  if (!free_handle_slot(current_psp()) || !free_table_entry()) return fail(r, kErrorTooManyOpenFiles);
  // Devices come before the path lookup, so a device name opens no host file and needs no valid
  // directory.
  if (const auto device = find_device(name)) return open_device(r, *device, mode);
  ResolvedPath p;
  if (const std::uint16_t error = resolve_on_drive(name, true, p); error != 0) return fail(r, error);
  // A path without parts is the drive's root directory.
  if (p.host.is_directory || p.host.special || p.parts.empty()) return fail(r, kErrorAccessDenied);
  if (can_write(mode) && p.host.read_only) return fail(r, kErrorAccessDenied);
  open_host_file(r, p, mode, false, false);
}

// Opens (or creates) the resolved host file through the disk service and gives it a handle.
void Dos::open_host_file(Regs& r, const ResolvedPath& p, std::uint8_t mode, bool create, bool read_only,
                         bool exclusive) {
  // The starting value only fills the variable; when the operation below has not run, the outcome
  // is not Done and the function returns before looking at it.
  VolumeResult<std::unique_ptr<OpenedFile>> file = HostError{EIO};
  bool writable = false;
  // The access counts as a write only when creating. On a write-protected drive, opening an
  // existing file for writing therefore succeeds, and the error comes with the first write.
  const DiskOutcome done = disk_access(p.drive, create, DiskArea::Directory, [&] {
    // O_EXCL lets the host itself refuse a file that appeared after the lookup, which the earlier
    // check of p.host.exists cannot notice.
    const int creation = exclusive ? O_CREAT | O_EXCL : O_CREAT | O_TRUNC;
    file = open_host(drives_.host(p.drive), p.host.place, create ? creation : 0, can_write(mode), writable);
    // A file made that will not take the attribute is still made and open: DOS has nothing to
    // take back, and the next change of its attributes says what the host refuses.
    if (file.ok() && read_only) (void)drives_.host(p.drive).set_read_only(p.host.place, true);
  });
  if (create) ++file_changes_;  // an open handle's block read ahead may hold what it emptied
  // Ignore fails here as well, since there may be no file to give a handle to.
  if (done != DiskOutcome::Done) return fail(r, kErrorFailOnInt24);
  if (!file.ok()) return fail(r, file.dos_error());
  // Taken before the pointer moves into f; the object itself stays where it is, so the reference
  // remains good.
  OpenedFile& opened = *file.value();
  OpenFile f;
  // Only a create that may empty an existing file can have an emptying to hold back; an exclusive
  // create starts with a new file.
  f.may_hold_emptying = create && !exclusive;
  f.file = std::move(file).value();
  f.host_writable = writable;
  f.mode = mode;
  f.drive = p.drive;
  // The low bits hold the drive number, A: being 0, and 0x40 says that nothing was written. On C:
  // an opened file gets 0x42 and a created one 0x02; write_handle clears the bit later.
  f.device_info = static_cast<std::uint16_t>((p.drive - 'A') | (create ? 0 : kInfoNotWritten));
  tell_host_file_watcher(opened, false, mode);
  install_open_file(r, std::move(f));
}

// Reports an opening or closing by the file's host identity, and stays silent without a watcher or
// an identity. The callback refers to the file without owning it, so it can be used only while
// that file is open.
void Dos::tell_host_file_watcher(OpenedFile& file, bool closing, std::uint8_t mode) const {
  if (!host_file_watcher_) return;
  if (const auto id = file.identity())
    host_file_watcher_({id->device, id->inode, closing, can_write(mode), [&file] { file.finish_emptying(); }});
}

// Resolves a name, first directly and so without an INT 13h call. Only when the volume recorded a
// fault on the way is the lookup repeated through disk_access, where the fault can become a
// critical error and be retried.
std::uint16_t Dos::resolve_on_drive(const std::string& name, bool must_exist, ResolvedPath& out) {
  // The lookup should see files as the program left them, so held emptyings are finished first.
  finish_held_emptying();
  const auto path = parse_path(name);
  const char drive = path && path->drive ? *path->drive : current_drive();
  if (drives_.mapped(drive)) drives_.host(drive).take_fault();  // only this lookup's faults count
  std::uint16_t error = drives_.resolve(name, current_drive(), must_exist, out);
  // On an unmapped drive there is no volume to ask for faults, and the lookup's own error stands.
  if (!drives_.mapped(drive) || drives_.host(drive).take_fault() == kDiskOk) return error;
  const DiskOutcome done = disk_access(drive, false, DiskArea::Directory,
                                       [&] { error = drives_.resolve(name, current_drive(), must_exist, out); });
  // After Ignore the error of the last lookup that ran is returned.
  return done == DiskOutcome::Failed ? kErrorFailOnInt24 : error;
}

void Dos::create_file(Regs& r) { create_host_file(r, false); }

void Dos::create_new_file(Regs& r) { create_host_file(r, true); }

void Dos::create_host_file(Regs& r, bool exclusive) {
  const std::string name = read_name(r.ds, r.dx);
  const std::uint16_t attributes = r.cx;
  if ((attributes & (kAttributeVolume | kAttributeDirectory)) != 0) return fail(r, kErrorAccessDenied);
  // Checked before the host is touched: with no handle left, the call must not already have
  // emptied an existing file.
  if (!free_handle_slot(current_psp()) || !free_table_entry()) return fail(r, kErrorTooManyOpenFiles);
  if (const auto device = find_device(name)) return open_device(r, *device, kAccessReadWrite);
  ResolvedPath p;
  if (const std::uint16_t error = resolve_on_drive(name, false, p); error != 0) {
    // The file itself may be missing here, so "file not found" can only concern the directories
    // leading to it.
    return fail(r, error == kErrorFileNotFound ? kErrorPathNotFound : error);
  }
  if (p.host.is_directory || p.parts.empty()) return fail(r, kErrorAccessDenied);
  // Comes before the read-only test, so an exclusive create reports an existing read-only file as
  // existing and not as access denied.
  if (exclusive && p.host.exists) return fail(r, kErrorFileExists);
  if (p.host.special || (p.host.exists && p.host.read_only)) return fail(r, kErrorAccessDenied);
  open_host_file(r, p, kAccessReadWrite, true, (attributes & kAttributeReadOnly) != 0, exclusive);
}

void Dos::close_handle(Regs& r) {
  if (open_file_of(r, r.bx) == nullptr) return;
  const std::uint8_t entry = handle_entry(current_psp(), r.bx);
  set_handle_entry(current_psp(), r.bx, kClosedHandle);
  // Success is reported first because release_open_file may replace it with an error. The handle
  // is closed by then, so it stays closed even when the directory update fails.
  succeed(r);
  release_open_file(entry, &r);
}

void Dos::duplicate_handle(Regs& r) {
  if (open_file_of(r, r.bx) == nullptr) return;
  const std::uint8_t entry = handle_entry(current_psp(), r.bx);
  const auto slot = free_handle_slot(current_psp());
  if (!slot) return fail(r, kErrorTooManyOpenFiles);
  // Both handles now share one entry, and with it the position, the stamp and the region locks; a
  // seek through one moves the other.
  ++files_[entry].refs;
  set_handle_entry(current_psp(), *slot, entry);
  r.ax = *slot;
  succeed(r);
}

void Dos::force_duplicate(Regs& r) {
  if (open_file_of(r, r.bx) == nullptr) return;
  // Needed because set_handle_entry writes without a check. The target may be closed, but it has
  // to lie within the table.
  if (r.cx >= handle_count(current_psp())) return fail(r, kErrorInvalidHandle);
  const std::uint8_t entry = handle_entry(current_psp(), r.bx);
  const std::uint8_t old = handle_entry(current_psp(), r.cx);
  if (old == entry) return succeed(r);
  ++files_[entry].refs;
  set_handle_entry(current_psp(), r.cx, entry);
  // The file the target handle had before is closed quietly; a failed stamp is not reported to the
  // program.
  release_open_file(old, nullptr);
  succeed(r);
}

// ---------------------------------------------------------------- read, write, seek

void Dos::read_handle(Regs& r) {
  OpenFile* f = open_file_of(r, r.bx);
  if (f == nullptr) return;
  if (!can_read(f->mode)) return fail(r, kErrorAccessDenied);
  const auto storage = std::make_unique_for_overwrite<std::uint8_t[]>(r.cx);  // passes on only what was put in
  const std::span<std::uint8_t> buffer(storage.get(), r.cx);
  std::size_t got = 0;
  if (f->device >= 0) {
    const CharacterDevice& d = devices_[static_cast<std::size_t>(f->device)];
    // A device that cannot be read gives 0 bytes, which a program takes as end of file.
    if (d.read) got = d.read(m_, buffer);
  } else {
    std::uint16_t error = 0;
    if (!read_file(*f, buffer, got, error)) return fail(r, error);
  }
  // Copies just the bytes received; the rest of the buffer was never initialised and must not
  // reach the guest.
  m_.memory().write_block(r.ds, r.dx, {buffer.data(), got});
  r.ax = static_cast<std::uint16_t>(got);
  succeed(r);
}

// Answers from the block read ahead if it covers the request and is still current, and otherwise
// reads from the host. On false, error holds the DOS error; after true it means nothing.
bool Dos::read_file(OpenFile& f, std::span<std::uint8_t> buffer, std::size_t& got, std::uint16_t& error) {
  const std::uint32_t at = f.position;
  if (f.read_ahead.answer(at, buffer, read_stamp())) {
    got = buffer.size();
    f.position += static_cast<std::uint32_t>(got);
    return true;
  }
  const bool ahead = ReadAhead::worth_it(buffer.size());
  // A read worth extending fills the file's own block, from which filled() then passes on the part
  // asked for; other reads go straight into the caller's buffer.
  const std::span<std::uint8_t> into = ahead ? f.read_ahead.block() : buffer;
  VolumeResult<std::size_t> n = 0;
  OpenedFile& file = *f.file;
  const DiskOutcome done = disk_access(f.drive, false, DiskArea::Data, [&] { n = file.read_at(at, into); });
  error = kErrorFailOnInt24;
  if (done == DiskOutcome::Failed) return false;
  error = n.dos_error();
  if (!n.ok()) return false;
  got = 0;
  // An ignored error reads 0 bytes and leaves the position where it was.
  if (done == DiskOutcome::Done) got = ahead ? f.read_ahead.filled(at, n.value(), read_stamp(), buffer) : n.value();
  f.position += static_cast<std::uint32_t>(got);
  return true;
}

namespace {
// How many of `count` bytes written at `at` land on bytes the file already has.
std::size_t bytes_inside_file(OpenedFile& file, std::uint32_t at, std::size_t count) {
  // For a file of 100 bytes, 30 bytes written at 90 give 10, and a write at 100 gives 0. An
  // unknown size also gives 0, so the whole write then counts as new.
  const auto size = file.size();
  if (!size || *size <= at) return 0;
  return std::min<std::size_t>(count, static_cast<std::size_t>(*size - at));
}
}  // namespace

void Dos::write_handle(Regs& r) {
  OpenFile* f = open_file_of(r, r.bx);
  if (f == nullptr) return;
  if (!can_write(f->mode)) return fail(r, kErrorAccessDenied);
  // A file takes the bytes where they lie in memory, as a disk controller's DMA does (a swap
  // file's 60 KB would be copied once more); a device, or bytes in a bank mapped elsewhere or
  // wrapping, go through a copy.
  std::unique_ptr<std::uint8_t[]> storage;
  std::span<const std::uint8_t> buffer;
  if (f->device < 0) buffer = m_.memory().own_bytes(r.ds, r.dx, r.cx);
  // For a device the span is still empty, so its bytes are copied unless CX is 0.
  if (buffer.size() != r.cx) {
    storage = std::make_unique_for_overwrite<std::uint8_t[]>(r.cx);  // passes on only what was put in
    m_.memory().read_block(r.ds, r.dx, {storage.get(), r.cx});
    buffer = {storage.get(), r.cx};
  }
  if (f->device >= 0) {
    r.ax = static_cast<std::uint16_t>(device_write(f->device, buffer));
    // device_write may have put an error into r, which must not be overwritten.
    if (!r.cf()) succeed(r);
    return;
  }
  // Raised before the attempt, so that even a write that fails halfway leaves no old block in use.
  ++file_changes_;
  OpenedFile& file = *f->file;
  const std::uint32_t at = f->position;
  const char drive = f->drive;
  VolumeResult<std::size_t> n = 0;
  std::size_t inside = 0;
  // The operation can run again after Retry, so it sets n and inside afresh from the unchanged
  // position.
  const DiskOutcome done = disk_access(drive, true, DiskArea::Data, [&] {
    if (buffer.empty()) {  // a write of nothing sets the file's length to the position
      const VolumeResult<void> cut = file.truncate(at);
      n = cut.ok() ? VolumeResult<std::size_t>(0) : HostError{cut.error()};
    } else {
      // Only bytes beyond the file's end take room on the disk; overwriting never needs more.
      // Without a limit on the room there is nothing to count.
      inside = room_limited(drive) ? bytes_inside_file(file, at, buffer.size()) : 0;
      // With 100 bytes in the file, a write of 30 at 90 and 5 bytes of room left, inside is 10 and
      // room becomes 15. Without a limit room_on gives the largest 32-bit number, and the full
      // count passes.
      const std::size_t room = std::min<std::size_t>(buffer.size(), inside + room_on(drive));
      // With no room at all the host is not asked; the program sees success with 0 bytes taken.
      n = room == 0 ? VolumeResult<std::size_t>(0) : file.write_at(at, {buffer.data(), room});
    }
  });
  if (done == DiskOutcome::Failed) return fail(r, kErrorFailOnInt24);
  if (!n.ok() && n.error() == ENOSPC) n = 0;  // a full disk takes fewer bytes, as DOS reports it
  if (!n.ok()) return fail(r, n.dos_error());
  // An ignored error counts as 0 bytes written, and the call still succeeds.
  const auto put = done == DiskOutcome::Done ? static_cast<std::uint32_t>(n.value()) : 0u;
  // Takes only the growth from the drive's room: 15 bytes written with 10 inside use 5. The
  // comparison keeps a short write from going below zero.
  use_room(drive, put > inside ? static_cast<std::uint32_t>(put - inside) : 0u);
  f->position += put;
  f->written = true;
  f->device_info &= static_cast<std::uint16_t>(~kInfoNotWritten);
  r.ax = static_cast<std::uint16_t>(put);
  succeed(r);
}

void Dos::seek_handle(Regs& r) {
  OpenFile* f = open_file_of(r, r.bx);
  if (f == nullptr) return;
  if (r.al() > 2) return fail(r, kErrorInvalidFunction);
  // The distance is signed: CX:DX of FFFF:FFF6 is -10, which from the end of a 100-byte file leads
  // to 90.
  const auto offset = static_cast<std::int32_t>((static_cast<std::uint32_t>(r.cx) << 16) | r.dx);
  if (f->device >= 0) {
    r.ax = 0;
    r.dx = 0;
    return succeed(r);
  }
  std::int64_t base = 0;
  if (r.al() == 1) base = f->position;
  if (r.al() == 2) {
    const auto size = f->file->size();
    if (!size) return fail(r, kErrorAccessDenied);
    base = static_cast<std::int64_t>(*size);
  }
  // Cut to 32 bits, so a large distance from the start comes out as the same unsigned number.
  // Moving past the end does not change the file; a later write there does.
  f->position = static_cast<std::uint32_t>(base + offset);
  r.ax = static_cast<std::uint16_t>(f->position & 0xFFFF);
  r.dx = static_cast<std::uint16_t>(f->position >> 16);
  succeed(r);
}

// ---------------------------------------------------------------- names and directories

void Dos::delete_file(Regs& r) {
  const std::string name = read_name(r.ds, r.dx);
  if (find_device(name)) return fail(r, kErrorAccessDenied);
  ResolvedPath p;
  if (const std::uint16_t error = resolve_on_drive(name, true, p); error != 0) return fail(r, error);
  if (p.host.is_directory || p.host.special || p.parts.empty() || p.host.read_only) return fail(r, kErrorAccessDenied);
  VolumeResult<void> result;
  const DiskOutcome done =
      disk_access(p.drive, true, DiskArea::Directory, [&] { result = drives_.host(p.drive).remove(p.host.place); });
  if (done == DiskOutcome::Failed) return fail(r, kErrorFailOnInt24);
  if (!result.ok()) return fail(r, result.dos_error());
  succeed(r);
}

// Slows a program that retries a refused lock or directory call in a loop to about 18 tries a
// second, if the settings ask for real waits. It puts the calling thread to sleep, guest and all.
void Dos::hold_back_refused_wait() const {
  if (m_.settings().real_time_lock_waits) std::this_thread::sleep_for(kRealTimePerPcTick);
}

void Dos::make_directory(Regs& r) {
  const std::string name = read_name(r.ds, r.dx);
  if (find_device(name)) return fail(r, kErrorAccessDenied);
  ResolvedPath p;
  if (const std::uint16_t error = resolve_on_drive(name, false, p); error != 0) {
    return fail(r, error == kErrorFileNotFound ? kErrorPathNotFound : error);
  }
  if (p.parts.empty()) return fail(r, kErrorAccessDenied);
  if (p.host.exists) {
    hold_back_refused_wait();
    return fail(r, kErrorAccessDenied);
  }
  VolumeResult<void> result;
  const DiskOutcome done =
      disk_access(p.drive, true, DiskArea::Directory, [&] { result = drives_.host(p.drive).make_directory(p.host.place); });
  if (done == DiskOutcome::Failed) return fail(r, kErrorFailOnInt24);
  // Another process may have made the directory since the lookup; the answer and the wait are the
  // same as when the lookup found it.
  if (!result.ok() && result.error() == EEXIST) {
    hold_back_refused_wait();
    return fail(r, kErrorAccessDenied);
  }
  if (!result.ok()) return fail(r, result.dos_error());
  succeed(r);
}

void Dos::remove_directory(Regs& r) {
  const std::string name = read_name(r.ds, r.dx);
  ResolvedPath p;
  if (const std::uint16_t error = resolve_on_drive(name, true, p); error != 0) {
    return fail(r, error == kErrorFileNotFound ? kErrorPathNotFound : error);
  }
  if (!p.host.is_directory || p.parts.empty()) return fail(r, kErrorAccessDenied);
  VolumeResult<void> result;
  const DiskOutcome done =
      disk_access(p.drive, true, DiskArea::Directory, [&] { result = drives_.host(p.drive).remove_directory(p.host.place); });
  if (done == DiskOutcome::Failed) return fail(r, kErrorFailOnInt24);
  // A directory that is already gone will not come back by waiting, so that case is answered at
  // once.
  if (!result.ok() && result.error() != ENOENT) hold_back_refused_wait();  // someone is still at work in it
  if (!result.ok()) return fail(r, result.dos_error());
  succeed(r);
}

void Dos::rename_file(Regs& r) {
  const std::string from = read_name(r.ds, r.dx);
  const std::string to = read_name(r.es, r.di);
  ResolvedPath a, b;
  if (const std::uint16_t error = resolve_on_drive(from, true, a); error != 0) return fail(r, error);
  if (const std::uint16_t error = resolve_on_drive(to, false, b); error != 0) {
    return fail(r, error == kErrorFileNotFound ? kErrorPathNotFound : error);
  }
  if (a.drive != b.drive) return fail(r, kErrorNotSameDevice);
  // A host rename would silently replace an existing target, so it is refused beforehand. The
  // source may be a directory, but not the root.
  if (b.host.exists || a.host.special || a.parts.empty()) return fail(r, kErrorAccessDenied);
  VolumeResult<void> result;
  const DiskOutcome done =
      disk_access(a.drive, true, DiskArea::Directory, [&] { result = drives_.host(a.drive).rename(a.host.place, b.host.place); });
  if (done == DiskOutcome::Failed) return fail(r, kErrorFailOnInt24);
  if (!result.ok()) return fail(r, result.dos_error());
  succeed(r);
}

void Dos::file_attributes(Regs& r) {
  const std::string name = read_name(r.ds, r.dx);
  ResolvedPath p;
  if (const std::uint16_t error = resolve_on_drive(name, true, p); error != 0) return fail(r, error);
  if (p.host.special) return fail(r, kErrorAccessDenied);
  if (r.al() == 0) {
    // A directory reports 0x10 alone, a plain file 0x20 and a read-only file 0x21.
    r.cx = p.host.is_directory ? kAttributeDirectory
                               : static_cast<std::uint16_t>(kAttributeArchive | (p.host.read_only ? kAttributeReadOnly : 0));
    return succeed(r);
  }
  if (r.al() != 1) return fail(r, kErrorInvalidFunction);
  if (p.host.is_directory || (r.cx & (kAttributeVolume | kAttributeDirectory)) != 0) return fail(r, kErrorAccessDenied);
  // Only the read-only bit reaches the host; the remaining bits are accepted and dropped, so CX of
  // 0x20 merely makes the file writable again.
  const bool read_only = (r.cx & kAttributeReadOnly) != 0;
  VolumeResult<void> set;
  const DiskOutcome done =
      disk_access(p.drive, true, DiskArea::Directory, [&] { set = drives_.host(p.drive).set_read_only(p.host.place, read_only); });
  if (done == DiskOutcome::Failed) return fail(r, kErrorFailOnInt24);
  if (!set.ok()) return fail(r, set.dos_error());
  succeed(r);
}

void Dos::current_directory(Regs& r) {
  // DL counts from 1, with 0 for the current drive: 3 means C:.
  const char drive = r.dl() == 0 ? current_drive() : static_cast<char>('A' + r.dl() - 1);
  if (!drives_.mapped(drive)) return fail(r, kErrorInvalidDrive);
  m_.memory().write_asciiz(r.ds, r.si, drives_.current_directory(drive));
  succeed(r);
}

void Dos::change_directory(Regs& r) {
  const std::string name = read_name(r.ds, r.dx);
  const auto path = parse_path(name);
  const char drive = path && path->drive ? *path->drive : current_drive();
  if (!drives_.mapped(drive)) return fail(r, kErrorPathNotFound);
  std::uint16_t error = 0;
  // Unlike the lookups in resolve_on_drive, this goes through INT 13h even when no fault was
  // recorded.
  const DiskOutcome done =
      disk_access(drive, false, DiskArea::Directory, [&] { error = drives_.change_directory(name, current_drive()); });
  if (done == DiskOutcome::Failed) return fail(r, kErrorFailOnInt24);
  if (error != 0) return fail(r, error);
  succeed(r);
}

void Dos::disk_free(Regs& r) {
  const char drive = r.dl() == 0 ? current_drive() : static_cast<char>('A' + r.dl() - 1);
  if (!drives_.mapped(drive)) {
    // This call signals a bad drive by AX of 0xFFFF and leaves the carry flag alone, hence no
    // fail().
    r.ax = 0xFFFF;
    return;
  }
  constexpr std::uint64_t kClusterBytes = 32768;  // 64 sectors of 512 bytes
  // Space that held emptyings will free has to be counted.
  finish_held_emptying();
  // A drive that cannot tell its space shows none.
  const VolumeResult<Volume::Space> told = drives_.host(drive).space();
  const Volume::Space space = told.ok() ? told.value() : Volume::Space{};
  r.ax = 64;
  r.cx = 512;
  // Counts are in clusters of 32768 bytes: 1 MB free gives 32. The cap of 0xFFFE shows larger
  // drives as 2,147,418,112 bytes, just below 2 GB.
  r.bx = static_cast<std::uint16_t>(std::min<std::uint64_t>(space.free_bytes / kClusterBytes, 0xFFFE));
  r.dx = static_cast<std::uint16_t>(std::min<std::uint64_t>(space.total_bytes / kClusterBytes, 0xFFFE));
}

// ---------------------------------------------------------------- IOCTL

void Dos::ioctl(Regs& r) {
  const std::uint8_t sub = r.al();
  // Has to come before the handle lookup, because BL holds a drive number here and BX would be
  // taken for a handle.
  if (sub == 0x08) {  // removable media? every drive is fixed
    if (!drives_.mapped(r.bl() == 0 ? current_drive() : static_cast<char>('A' + r.bl() - 1)))
      return fail(r, kErrorInvalidDrive);
    r.ax = 1;
    return succeed(r);
  }
  OpenFile* f = open_file_of(r, r.bx);
  if (f == nullptr) return;
  const bool device = f->device >= 0;
  switch (sub) {
    case 0x00:
      r.dx = device ? static_cast<std::uint16_t>(kInfoDevice | kInfoNotWritten | f->device_info |
                                                  devices_[static_cast<std::size_t>(f->device)].info_bits)
                    : f->device_info;
      r.ax = r.dx;
      return succeed(r);
    case 0x01:
      if (!device) return fail(r, kErrorInvalidFunction);
      f->device_info = static_cast<std::uint16_t>(r.dl() & 0x20);  // raw mode is the only bit kept
      return succeed(r);
    case 0x06:
    case 0x07: {
      bool ready = true;
      if (device) {
        const CharacterDevice& d = devices_[static_cast<std::size_t>(f->device)];
        const auto& test = sub == 0x06 ? d.input_ready : d.output_ready;
        // A device without a test of its own counts as ready.
        ready = !test || test(m_);
      } else if (sub == 0x06) {
        const auto size = f->file->size();
        // A file has input until the position reaches its end; if its size is unknown it has none.
        // For output a file is ready regardless.
        ready = size && f->position < *size;
      }
      r.set_al(ready ? 0xFF : 0x00);
      return succeed(r);
    }
    default: fail(r, kErrorInvalidFunction);
  }
}

// ---------------------------------------------------------------- date and time, locks

void Dos::file_stamp(Regs& r) {
  OpenFile* f = open_file_of(r, r.bx);
  if (f == nullptr) return;
  if (r.al() > 1) return fail(r, kErrorInvalidFunction);
  if (r.al() == 0) {
    DosStamp s = f->stamp.value_or(DosStamp{});
    // A date set through this handle wins over the host's, since the host file does not receive it
    // until the last handle closes.
    if (!f->stamp && f->file) {
      if (const auto when = f->file->modified()) s = dos_stamp(*when);
    }
    r.cx = s.time;
    r.dx = s.date;
    return succeed(r);
  }
  // Only noted here; release_open_file puts it on the host file. For a device the call succeeds
  // without effect.
  if (f->device < 0) f->stamp = DosStamp{r.cx, r.dx};
  succeed(r);
}

void Dos::region_lock(Regs& r) {
  OpenFile* f = open_file_of(r, r.bx);
  if (f == nullptr) return;
  if (r.al() > 1) return fail(r, kErrorInvalidFunction);
  if (f->device >= 0) return fail(r, kErrorInvalidFunction);
  const std::uint32_t offset = (static_cast<std::uint32_t>(r.cx) << 16) | r.dx;
  const std::uint32_t length = (static_cast<std::uint32_t>(r.si) << 16) | r.di;
  const std::pair region{offset, length};
  // An unlock has to name exactly the region that was locked: after locking 100 bytes at 0,
  // unlocking 50 at 0 is a lock violation. Duplicated handles share the list.
  const auto held = std::find(f->locks.begin(), f->locks.end(), region);
  if (r.al() == 1 && held == f->locks.end()) return fail(r, kErrorLockViolation);
  if (r.al() == 0 && length == 0) return succeed(r);  // nothing to lock
  ++file_changes_;  // what is read under a lock is read from the host
  const VolumeResult<void> done = r.al() == 1 ? f->file->unlock(offset, length) : f->file->lock(offset, length, f->host_writable);
  if (!done.ok()) {
    hold_back_refused_wait();
    return fail(r, kErrorLockViolation);
  }
  // The list changes only after the host agreed, so a refused unlock leaves the region recorded as
  // held.
  if (r.al() == 0) {
    f->locks.push_back(region);
  } else {
    f->locks.erase(held);
  }
  succeed(r);
}

// ---------------------------------------------------------------- directory searches

// The search record in the DTA: byte 0 the attributes asked for, 1-11 the pattern, 12-13 the
// index of the next entry, 14 the search slot, 15-16 the slot's generation. Then, as DOS shows
// a found entry: 15h attributes, 16h time, 18h date, 1Ah size, 1Eh the name.
bool Dos::next_match(Search& s, std::size_t& index) const {
  // Starts at index and leaves it on the match, so the caller knows where to continue. Directories
  // appear only if asked for; files appear whatever the attributes, read-only ones included.
  for (; index < s.entries.size(); ++index) {
    const DirectoryEntry& e = s.entries[index];
    if (e.is_directory && (s.attributes & kAttributeDirectory) == 0) continue;
    if (fcb_matches(s.pattern, fcb_form(e.dos_name))) return true;
  }
  return false;
}

void Dos::fill_found_entry(const Search& s, std::size_t index, std::uint16_t slot) {
  auto& mem = m_.memory();
  const FarPtr d = dta();
  const auto at = [&d](std::uint16_t off) { return static_cast<std::uint16_t>(d.offset + off); };
  const DirectoryEntry& e = s.entries[index];
  mem.write8(d.segment, at(0), s.attributes);
  mem.write_block(d.segment, at(1), {reinterpret_cast<const std::uint8_t*>(s.pattern.data()), 11});
  // The index after this match is stored, so find_next does not return the same entry again.
  mem.write16(d.segment, at(12), static_cast<std::uint16_t>(index + 1));
  mem.write8(d.segment, at(14), static_cast<std::uint8_t>(slot));
  mem.write16(d.segment, at(15), s.generation);
  const DosStamp stamp = dos_stamp(e.modified);
  mem.write8(d.segment, at(0x15),
             e.is_directory ? kAttributeDirectory
                            : static_cast<std::uint8_t>(kAttributeArchive | (e.read_only ? kAttributeReadOnly : 0)));
  mem.write16(d.segment, at(0x16), stamp.time);
  mem.write16(d.segment, at(0x18), stamp.date);
  mem.write32(d.segment, at(0x1A), e.size);
  // Clears the whole field, 8 + 1 + 3 characters and the closing zero, so nothing of a longer
  // earlier name remains.
  mem.fill(d.segment, at(0x1E), 13, 0);
  mem.write_asciiz(d.segment, at(0x1E), e.dos_name);
}

void Dos::find_first(Regs& r) {
  const std::string text = read_name(r.ds, r.dx);
  auto path = parse_path(text);
  if (!path || path->parts.empty()) return fail(r, kErrorPathNotFound);
  const std::string pattern = path->parts.back();
  if (!valid_pattern(pattern)) return fail(r, kErrorFileNotFound);
  const auto cut = text.find_last_of("\\/:");
  // Keeps everything up to the last separator and adds a dot: "C:\DOCS\*.TXT" gives "C:\DOCS\.",
  // "C:*.TXT" gives "C:." and a bare pattern gives ".".
  const std::string directory = cut == std::string::npos ? "." : text.substr(0, cut + 1) + ".";
  ResolvedPath dir;
  if (resolve_on_drive(directory, true, dir) != 0 || !dir.host.is_directory) return fail(r, kErrorPathNotFound);
  Search s;
  s.pattern = fcb_form(pattern);
  s.attributes = r.cl();
  // A new number for each search lets find_next notice that a slot has since gone to another one.
  s.generation = ++search_generation_;
  // A search for the volume label alone lists nothing and so ends in "no more files" below.
  if (r.cl() != kAttributeVolume) {
    // The root directory has no "." and ".." entries. They are added outside the sorted list and
    // stay in front.
    if (!dir.parts.empty() && (r.cl() & kAttributeDirectory) != 0) {
      s.entries.push_back(DirectoryEntry{".", true, false, 0, 0});
      s.entries.push_back(DirectoryEntry{"..", true, false, 0, 0});
    }
    std::vector<DirectoryEntry> listed;
    const DiskOutcome done =
        disk_access(dir.drive, false, DiskArea::Directory, [&] { listed = drives_.host(dir.drive).list(dir.host.place); });
    if (done == DiskOutcome::Failed) return fail(r, kErrorFailOnInt24);
    // Needed for the step below, as std::unique drops only neighbouring duplicates.
    std::sort(listed.begin(), listed.end(), [](const auto& a, const auto& b) { return a.dos_name < b.dos_name; });
    // Two host names may show as one DOS name; the first stands for both, as a lookup finds it.
    listed.erase(std::unique(listed.begin(), listed.end(),
                             [](const auto& a, const auto& b) { return a.dos_name == b.dos_name; }),
                 listed.end());
    for (DirectoryEntry& e : listed) s.entries.push_back(std::move(e));
  }
  std::size_t index = 0;
  // A search without a match fails before it takes a slot, so it does not push out one still in
  // progress.
  if (!next_match(s, index)) return fail(r, kErrorNoMoreFiles);
  const auto slot = static_cast<std::uint16_t>(next_search_slot_);
  // Slots are reused in turn without asking whether a search has finished. The one pushed out gets
  // "no more files" at its next call, as its generation no longer fits.
  next_search_slot_ = (next_search_slot_ + 1) % searches_.size();
  searches_[slot] = std::move(s);
  fill_found_entry(searches_[slot], index, slot);
  succeed(r);
}

void Dos::find_next(Regs& r) {
  const auto& mem = m_.memory();
  const FarPtr d = dta();
  const std::uint8_t slot = mem.read8(d.segment, static_cast<std::uint16_t>(d.offset + 14));
  const std::uint16_t generation = mem.read16(d.segment, static_cast<std::uint16_t>(d.offset + 15));
  // The slot number comes from guest memory and is checked before it is used as an index.
  // Generation 0 is refused, so a zeroed DTA finds nothing.
  if (slot >= searches_.size() || searches_[slot].generation != generation || generation == 0)
    return fail(r, kErrorNoMoreFiles);
  Search& s = searches_[slot];
  // The position lives in the DTA and not in the slot, so a program can copy its DTA and continue
  // either copy on its own. An index past the end finds no match.
  std::size_t index = mem.read16(d.segment, static_cast<std::uint16_t>(d.offset + 12));
  if (!next_match(s, index)) return fail(r, kErrorNoMoreFiles);
  fill_found_entry(s, index, slot);
  succeed(r);
}

}  // namespace quillbox::platform::dos
