// The virtual DOS: INT 20h-2Fh as native code over the machine, with a real memory chain,
// process headers and environment blocks in virtual memory, files on host directories reached
// through the BIOS disk service, and built-in programs run as processes.
//
// Processes. Each process runs on an execution context of its own. EXEC (4Bh) gives the child
// the largest free block, builds its PSP and environment, and parks the parent inside the 4Bh
// call until the child ends; the child's end (4Ch, INT 20h, an abort from INT 24h or INT 23h,
// or a return from its entry) closes its handles, frees its blocks, puts INT 22h/23h/24h back
// from its PSP, makes the parent current and unwinds the child's context with
// ProcessTerminated, which nothing but the context's own top may catch.
//
// Keep process (31h, INT 27h): the block is cut to the size asked for, the process's other
// blocks and its handles stay, the parent becomes current and resumes in its 4Bh call. The kept
// process's context stays parked INSIDE the 31h call: if anything later switches to that
// context (a resident program's pop-up does exactly this), the 31h call simply returns to its
// caller with the carry flag clear. A resident program must not end again with 4Ch from that
// context: no parent waits for it any more, and DOS stops the machine with a report.
//
// InDOS (the byte whose address 34h returns) is raised for the length of every INT 21h call,
// and lowered while a process started by 4Bh runs. While DOS calls INT 24h the critical-error
// flag (the byte in front of InDOS) is set and InDOS lowered by one. While waiting for console
// input DOS calls INT 28h. An INT 21h call that a real DOS would not survive - made while
// another call is in progress, except a function above 0Ch from inside INT 28h, or 01h-0Ch,
// 30h and 59h from inside INT 24h - stops the machine with a report.
#pragma once

#include <sys/types.h>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/dos/services/arena.h"
#include "platform/dos/drives/drives.h"
#include "platform/dos/services/layout.h"
#include "platform/dos/services/programs.h"
#include "platform/dos/drives/read_ahead.h"
#include "platform/machine.h"

namespace quillbox::platform::dos {

// Unwinds the context of a process that has ended; carries the context that runs next.
// Never catch it except at the top of a process's context (and rethrow from any catch-all).
struct ExeHeader;

struct ProcessTerminated {
  FiberId resume;
};

enum class FaultKind { None, NotReady, WriteProtect, FullAfter };

// A character device that programs open by name (3Dh) and use through handles.
struct CharacterDevice {
  std::string name;  // up to 8 characters, upper case: "EMMXXXX0"
  std::function<std::size_t(Machine&, std::span<std::uint8_t>)> read;         // empty: end of file
  std::function<std::size_t(Machine&, std::span<const std::uint8_t>)> write;  // empty: bytes dropped
  std::function<bool(Machine&)> input_ready;                                   // empty: ready
  std::function<bool(Machine&)> output_ready;                                  // empty: ready
  std::uint16_t info_bits = 0;  // extra IOCTL 00h bits (standard input/output, NUL, clock)
  FarPtr header{};  // its header in the device chain; null: DOS keeps one in its device table
};

class Dos {
 public:
  Dos(Machine& m, const ProgramRegistry& programs);
  Dos(const Dos&) = delete;
  Dos& operator=(const Dos&) = delete;

  // Vectors 20h-2Fh, DOS's variables, the memory chain and the devices. After the BIOS.
  void install();
  // Runs the first process on the calling context as 4Bh would, with the standard handles
  // open; returns when it has ended (its code then comes from return_code()).
  void run_first_process(const std::string& name, const std::string& command_tail = {});

  // Per-drive faults, switchable at any time: every disk access on the drive fails (not
  // ready), every write fails (write-protect), or writes stop after `bytes` more bytes (full).
  void set_fault(char drive, FaultKind kind, std::uint32_t bytes = 0);
  // Adds a character device and links its header into the device chain right behind NUL, where
  // DOS links a driver loaded at start-up. A driver passes the header it keeps in its own memory
  // (attribute and name written); DOS writes one in its device table for the others. A name
  // already registered gets the new behaviour and keeps its header. A name must have 1 to 8
  // characters, upper case.
  void register_device(CharacterDevice device);
  // Told of every host file DOS opens and of its last close, with whether the handle could
  // write, so that someone outside the machine can tell a file was used through this PC.
  struct HostFileUse {
    dev_t device = 0;  // the host file, as its stat names it
    ino_t inode = 0;
    bool closing = false;
    bool writable = false;
    // Makes the host file hold just what DOS shows of it (a create's emptying may be held back
    // while the file is rewritten); to be called before reading the file.
    std::function<void()> finish_emptying;
  };
  void watch_host_files(std::function<void(const HostFileUse&)> watcher) { host_file_watcher_ = std::move(watcher); }

  static constexpr FarPtr indos_address() { return FarPtr{kDosSegment, kInDosOffset}; }
  static constexpr FarPtr critical_error_flag_address() { return FarPtr{kDosSegment, kCriticalErrorFlagOffset}; }
  std::uint8_t indos() const;
  std::uint8_t critical_error_flag() const;
  std::uint16_t current_psp() const;
  std::uint16_t return_code() const;  // AL code, AH how the process ended
  const Arena& arena() const { return arena_; }
  char current_drive() const;

 private:
  class InDosScope;
  class OutOfDosScope;
  class CriticalErrorScope;
  struct OpenFile {
    int refs = 0;
    int device = -1;  // index into devices_, or -1 for a file on a drive
    std::unique_ptr<OpenedFile> file;
    bool host_writable = false;
    std::uint8_t mode = 0;  // the DOS open mode: access in bits 0-2, sharing 4-6, no-inherit 7
    char drive = 'C';
    std::uint32_t position = 0;
    bool written = false;
    std::optional<DosStamp> stamp;  // set by 57h; put on the host file at close
    std::vector<std::pair<std::uint32_t, std::uint32_t>> locks;
    std::uint16_t device_info = 0;
    bool may_hold_emptying = false;  // made by a create, which may hold back emptying older content
    ReadAhead read_ahead;
  };
  struct Process {
    FiberId fiber = 0;
    FiberId parent_fiber = 0;
    std::uint16_t parent_psp = 0;
    bool resident = false;
  };
  struct Search {
    std::vector<DirectoryEntry> entries;
    std::string pattern;  // 11 bytes
    std::uint8_t attributes = 0;
    std::uint16_t generation = 0;
  };
  struct DriveFault {
    FaultKind kind = FaultKind::None;
    std::uint32_t room = 0;
  };
  enum class DiskOutcome { Done, Ignored, Failed };
  enum class DiskArea : std::uint8_t { Directory = 2, Data = 3 };

  // ---- entry and bookkeeping (dos.cpp) ----
  void dos_call(Regs& r);
  void dispatch(Regs& r);
  void check_reentry(std::uint8_t function);
  void enter_dos(std::uint8_t function);
  void leave_dos();
  std::string calls_in_progress() const;
  void fail(Regs& r, std::uint16_t error);
  void succeed(Regs& r) { r.set_cf(false); }
  void set_indos(std::uint8_t v);
  void set_current_psp(std::uint16_t psp);
  void set_return_code(std::uint8_t code, std::uint8_t how);
  FarPtr dta() const;
  void set_dta(FarPtr p);
  void set_current_drive(char d);
  void install_vectors();
  void date(Regs& r);
  void time(Regs& r);
  void version(Regs& r);
  void misc_control(Regs& r);
  void extended_error(Regs& r);
  std::uint16_t memory_owner() const;

  // ---- processes (dos_process.cpp) ----
  void exec(Regs& r);
  std::uint16_t start_process(const BuiltinProgram& program, const std::string& program_path,
                              std::uint16_t environment_source, const std::string& tail, FarPtr fcb1,
                              FarPtr fcb2, std::uint16_t& psp);
  void wait_for_child(FiberId child);
  std::uint16_t build_environment(std::uint16_t source, const std::string& program_path);
  void build_psp(std::uint16_t psp, std::uint16_t paragraphs, std::uint16_t parent, std::uint16_t environment,
                 const std::string& tail, FarPtr fcb1, FarPtr fcb2);
  void inherit_handles(std::uint16_t child, std::uint16_t parent);
  void open_standard_handles(std::uint16_t psp);
  [[noreturn]] void terminate(std::uint8_t code, std::uint8_t how);
  void keep(Regs& r, std::uint16_t paragraphs, std::uint8_t code);
  Process& process_ending_here(const char* how);
  void restore_process_vectors(std::uint16_t psp);
  void allocate_memory(Regs& r);
  void free_memory(Regs& r);
  void resize_memory(Regs& r);

  // ---- programs from the drives (dos_loader.cpp) ----
  // The program a name finds on the drives (NAME, NAME.COM then NAME.EXE), ready to start, and
  // the path it was found at; 0 or the DOS error.
  std::uint16_t program_from_file(const std::string& name, BuiltinProgram& program, std::string& path);
  std::uint16_t read_program_file(const std::string& name, std::vector<std::uint8_t>& bytes, std::string& path);
  [[noreturn]] void run_com(Machine& m, const ProcessStart& s, const std::vector<std::uint8_t>& image);
  [[noreturn]] void run_exe(Machine& m, const ProcessStart& s, const std::vector<std::uint8_t>& image,
                            const ExeHeader& h);

  // ---- files and handles (dos_files.cpp) ----
  void create_file(Regs& r);
  void create_new_file(Regs& r);  // 5Bh: fails with "file exists" instead of emptying a file
  void create_host_file(Regs& r, bool exclusive);
  void open_file(Regs& r);
  void open_host_file(Regs& r, const ResolvedPath& p, std::uint8_t mode, bool create, bool read_only,
                      bool exclusive = false);
  void close_handle(Regs& r);
  void read_handle(Regs& r);
  void write_handle(Regs& r);
  void seek_handle(Regs& r);
  void delete_file(Regs& r);
  void make_directory(Regs& r);
  // A refused lock or lock directory: see MachineSettings::real_time_lock_waits.
  void hold_back_refused_wait() const;
  void remove_directory(Regs& r);
  void file_attributes(Regs& r);
  void ioctl(Regs& r);
  void duplicate_handle(Regs& r);
  void force_duplicate(Regs& r);
  void current_directory(Regs& r);
  void change_directory(Regs& r);
  void disk_free(Regs& r);
  void find_first(Regs& r);
  void find_next(Regs& r);
  void file_stamp(Regs& r);
  void region_lock(Regs& r);
  void rename_file(Regs& r);
  std::string read_name(std::uint16_t seg, std::uint16_t off) const;
  std::optional<int> find_device(const std::string& path) const;
  // The handle's open file, or nullptr (error 6 already set in r). Every other file's held-back
  // emptying is finished first: another handle may be on the same host file.
  OpenFile* open_file_of(Regs& r, std::uint16_t handle);
  // Finishes what creates held back of emptying files (but `except`'s), before DOS looks at a
  // drive other than through those files' own handles: a lookup, a listing, its free space.
  void finish_held_emptying(const OpenFile* except = nullptr);
  std::optional<std::uint8_t> free_handle_slot(std::uint16_t psp) const;
  std::optional<std::uint8_t> free_table_entry() const;
  std::uint16_t handle_table(std::uint16_t psp) const;  // segment of the handle table (offset in psp+34h)
  FarPtr handle_table_ptr(std::uint16_t psp) const;
  std::uint16_t handle_count(std::uint16_t psp) const;
  std::uint8_t handle_entry(std::uint16_t psp, std::uint16_t handle) const;
  void set_handle_entry(std::uint16_t psp, std::uint16_t handle, std::uint8_t entry);
  std::uint16_t install_open_file(Regs& r, OpenFile file);
  void open_device(Regs& r, int device, std::uint8_t mode);
  void release_open_file(std::uint8_t entry, Regs* r);
  void fill_found_entry(const Search& s, std::size_t index, std::uint16_t slot);
  bool next_match(Search& s, std::size_t& index) const;

  // ---- disk access and critical errors (dos_critical.cpp) ----
  DiskOutcome disk_access(char drive, bool write, DiskArea area, const std::function<void()>& host_operation);
  std::uint8_t fault_status(char drive, bool write) const;
  bool room_limited(char drive) const;  // by a fault that fills the drive after some bytes
  std::uint32_t room_on(char drive) const;
  void use_room(char drive, std::uint32_t bytes);
  std::uint8_t critical_error(std::uint8_t ah_bits, std::uint8_t al, std::uint8_t error, FarPtr device_header);
  std::uint8_t disk_critical_error(char drive, bool write, DiskArea area, std::uint8_t error);
  std::uint8_t device_critical_error(int device, bool write, std::uint8_t error);
  void default_critical_handler(Regs& r);

  // ---- console and character devices (dos_console.cpp) ----
  void console_function(Regs& r);
  std::uint16_t wait_for_key(bool check_break);
  // INT 16h's look for a key (AH=01h in `r`), marked as the wait's look while it runs.
  void look_at_keyboard(Regs& r);
  std::uint8_t read_console_char(bool echo, bool check_break);
  void buffered_input(FarPtr buffer);
  // A line as function 0Ah edits it; `template_line` is the last line, for F1 and F3.
  std::string read_console_line(std::uint8_t max, std::string_view template_line = {});
  std::uint8_t cursor_column();
  void direct_console(Regs& r);
  void console_out(std::uint8_t c);
  void teletype(std::uint8_t c);
  void print_text(std::string_view text);
  void call_idle();
  void call_break();
  void install_builtin_devices();
  FarPtr nul_header() const;
  FarPtr new_device_header(const CharacterDevice& device);
  std::size_t console_read(std::span<std::uint8_t> out);
  std::size_t printer_write(std::string_view device, std::uint16_t printer, std::span<const std::uint8_t> bytes);
  std::size_t clock_read(std::span<std::uint8_t> out) const;
  std::size_t busy_read(std::span<std::uint8_t> out);
  std::size_t device_write(int device, std::span<const std::uint8_t> bytes);

  Machine& m_;
  const ProgramRegistry& programs_;
  Arena arena_;
  Drives drives_;
  std::vector<CharacterDevice> devices_;
  std::uint16_t device_table_used_ = 0;  // headers written in DOS's device table
  std::array<OpenFile, 100> files_{};
  std::map<std::uint16_t, Process> processes_;
  std::array<DriveFault, 26> faults_{};
  std::array<Search, 8> searches_{};
  std::uint16_t search_generation_ = 0;
  std::size_t next_search_slot_ = 0;
  std::map<FiberId, std::vector<std::uint8_t>> calls_;  // INT 21h functions in progress, per context
  int idle_level_ = -1;  // InDOS while DOS is inside its INT 28h call, else -1
  std::string console_line_;           // cooked console input not yet read through a handle
  std::optional<std::uint8_t> pending_scan_;  // second byte of an extended key for 01h/06h-08h
  std::uint64_t breaks_ = 0;                  // ^C seen by the checking functions, for 0Ah to start over
  std::function<void(const HostFileUse&)> host_file_watcher_;
  // Counts what may change a file's bytes under a block read ahead: writes, creates, emptyings and
  // locks through this DOS, and drive faults set.
  std::uint64_t file_changes_ = 0;
  ReadStamp read_stamp() const { return {m_.ticks(), file_changes_}; }
  // Reads at the handle's position into `buffer`, from the block read ahead when it holds the
  // bytes; false when DOS is to fail the call (INT 24h answered Fail), with `error` set when the
  // host refused.
  bool read_file(OpenFile& f, std::span<std::uint8_t> buffer, std::size_t& got, std::uint16_t& error);
  void tell_host_file_watcher(OpenedFile& file, bool closing, std::uint8_t mode) const;
  // Resolves a DOS path; when the way to its drive fails meanwhile, DOS asks INT 24h, and a
  // retry resolves again (a failed answer is error 83).
  std::uint16_t resolve_on_drive(const std::string& name, bool must_exist, ResolvedPath& out);
};

// The DOS critical-error number for a BIOS disk status.
std::uint8_t critical_error_for_disk_status(std::uint8_t status);

}  // namespace quillbox::platform::dos
