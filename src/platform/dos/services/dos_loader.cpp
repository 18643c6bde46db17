// Programs from the drives: .COM images and MZ executables, loaded into the process's block and
// run on the x86 core.
#include <fcntl.h>

#include <memory>
#include <vector>

#include "platform/dos/services/dos.h"
#include "platform/dos/services/errors.h"
#include "platform/dos/drives/names.h"
#include "platform/dos/services/psp.h"

namespace quillbox::platform::dos {

// The fields of an MZ header this loader uses.
struct ExeHeader {
  std::uint32_t load_offset;  // where the load module starts in the file
  // Bytes to load after the header, cut to what the file really holds.
  std::uint32_t load_bytes;
  std::uint16_t relocations, relocation_table;
  // Both count paragraphs on top of the load module: the least the program can start with and the
  // most it wants.
  std::uint16_t min_alloc, max_alloc;
  std::uint16_t ss, sp, ip, cs;
};

namespace {

using Image = std::vector<std::uint8_t>;

constexpr std::uint16_t kExeSignature = 0x5A4D;          // "MZ"
constexpr std::uint16_t kExeSignatureSwapped = 0x4D5A;   // "ZM", which DOS accepts too
constexpr std::uint32_t kPageBytes = 512;
constexpr std::uint16_t kComEntry = 0x0100;
constexpr std::uint32_t kSegmentBytes = 0x10000;
constexpr std::uint16_t kComStackRoomParagraphs = 0x10;  // least room for a .COM's stack
constexpr std::size_t kMostProgramBytes = 640 * 1024;

// Little-endian, so bytes 4D 5A read as 0x5A4D. Past the end it gives 0 and no error, so callers
// check lengths themselves.
std::uint16_t word_at(const Image& image, std::size_t at) {
  return at + 1 < image.size() ? static_cast<std::uint16_t>(image[at] | (image[at + 1] << 8)) : 0;
}

// The contents decide, not the extension. A file under 0x1C bytes, too short for the fixed header,
// counts as a .COM image whatever it starts with.
bool is_exe(const Image& image) {
  const std::uint16_t signature = word_at(image, 0);
  return image.size() >= 0x1C && (signature == kExeSignature || signature == kExeSignatureSwapped);
}

std::optional<ExeHeader> exe_header(const Image& image) {
  ExeHeader h{};
  const std::uint16_t last_page = word_at(image, 2), pages = word_at(image, 4);
  h.relocations = word_at(image, 6);
  h.load_offset = static_cast<std::uint32_t>(word_at(image, 8)) * 16;
  h.min_alloc = word_at(image, 0x0A);
  h.max_alloc = word_at(image, 0x0C);
  h.ss = word_at(image, 0x0E);
  h.sp = word_at(image, 0x10);
  h.ip = word_at(image, 0x14);
  h.cs = word_at(image, 0x16);
  h.relocation_table = word_at(image, 0x18);
  std::uint32_t file_bytes = pages * kPageBytes;
  // last_page is the byte count in the final page, 0 meaning a full one: 3 pages with last_page
  // 100 give 1536 - 412 = 1124 bytes.
  if (last_page != 0 && pages != 0) file_bytes -= kPageBytes - last_page;
  file_bytes = std::min<std::uint32_t>(file_bytes, static_cast<std::uint32_t>(image.size()));
  // As file_bytes is at most the image's size, this keeps load_offset + load_bytes inside the
  // image, which run_exe relies on for its span.
  if (file_bytes < h.load_offset) return std::nullopt;
  h.load_bytes = file_bytes - h.load_offset;
  if (h.relocation_table + 4u * h.relocations > image.size()) return std::nullopt;
  return h;
}

// Where a name without an extension is looked for, in DOS's order.
std::vector<std::string> candidate_names(const std::string& name) {
  // Only the last part is searched for a dot, so C:\A.B\PROG still yields PROG.COM and PROG.EXE.
  const auto cut = name.find_last_of("\\/:");
  const std::string last = cut == std::string::npos ? name : name.substr(cut + 1);
  if (last.find('.') != std::string::npos) return {name};
  return {name + ".COM", name + ".EXE"};
}

std::string base_name(const std::string& path) {
  std::string name = path.substr(path.find_last_of("\\/:") + 1);
  return name.substr(0, name.find('.'));
}

}  // namespace

std::uint16_t Dos::read_program_file(const std::string& name, std::vector<std::uint8_t>& bytes, std::string& path) {
  std::uint16_t error = kErrorFileNotFound;
  for (const std::string& candidate : candidate_names(name)) {
    ResolvedPath p;
    error = resolve_on_drive(candidate, true, p);
    // Only a missing file leads on to the next candidate; another error ends the search.
    if (error == kErrorFileNotFound) continue;
    if (error != 0) return error;
    if (p.host.is_directory || p.host.special || p.parts.empty()) return kErrorFileNotFound;
    bool read = false;
    const DiskOutcome done = disk_access(p.drive, false, DiskArea::Data, [&] {
      const auto file = drives_.host(p.drive).open_file(p.host.place, O_RDONLY);
      const auto size = file.ok() ? file.value()->size() : std::nullopt;
      // The size is checked before the buffer grows. Leaving here keeps read false, so a failed
      // open, an oversized file and a short read all end as access denied.
      if (!size || *size > kMostProgramBytes) return;
      bytes.resize(static_cast<std::size_t>(*size));
      const auto got = file.value()->read_at(0, bytes);
      read = got.ok() && got.value() == bytes.size();
    });
    if (done != DiskOutcome::Done) return kErrorFailOnInt24;
    if (!read) return kErrorAccessDenied;
    path = std::string(1, p.drive) + ":";
    for (const std::string& part : p.parts) path += "\\" + part;
    return 0;
  }
  return error;
}

std::uint16_t Dos::program_from_file(const std::string& name, BuiltinProgram& program, std::string& path) {
  // Shared with the entry closure, which runs on the new process's fiber and can outlive both this
  // call and the caller's BuiltinProgram.
  auto image = std::make_shared<Image>();
  if (const std::uint16_t error = read_program_file(name, *image, path); error != 0) return error;
  program.name = base_name(path);
  if (!is_exe(*image)) {
    // Header, image and one stack word must fit in one segment, so 65536 - 256 - 2 = 65278 bytes
    // is the limit.
    if (image->size() > kSegmentBytes - kComEntry - 2) return kErrorInsufficientMemory;
    program.image_paragraphs = paragraphs_for(static_cast<std::uint32_t>(image->size())) + kComStackRoomParagraphs;
    program.entry = [this, image](Machine& m, const ProcessStart& s) { run_com(m, s, *image); };
    return 0;
  }
  const auto header = exe_header(*image);
  if (!header) return kErrorBadFormat;
  // The header's minimum counts as part of the image, so start_process refuses the program when
  // that much is not free.
  program.image_paragraphs = paragraphs_for(header->load_bytes) + header->min_alloc;
  const ExeHeader h = *header;
  program.entry = [this, image, h](Machine& m, const ProcessStart& s) { run_exe(m, s, *image, h); };
  return 0;
}

void Dos::run_com(Machine& m, const ProcessStart& s, const std::vector<std::uint8_t>& image) {
  Memory& mem = m.memory();
  mem.write_block(s.psp, kComEntry, image);
  const std::uint32_t block_bytes = static_cast<std::uint32_t>(s.block_paragraphs) * 16;
  // The stack at the segment's end, or the block's when smaller; a RET with it as it came goes
  // to the INT 20h at the header's start.
  const auto top = static_cast<std::uint16_t>(std::min(block_bytes, kSegmentBytes) - 2);
  // The zero is the return offset a RET pops. A 0x800-paragraph block puts it at 0x7FFE, one of
  // 0x1000 or more at 0xFFFE.
  mem.write16(s.psp, top, 0);
  X86Start start;
  start.entry = FarPtr{s.psp, kComEntry};
  start.stack = FarPtr{s.psp, top};
  start.regs.ds = start.regs.es = s.psp;
  m.core().run_program(start);
}

void Dos::run_exe(Machine& m, const ProcessStart& s, const std::vector<std::uint8_t>& image, const ExeHeader& h) {
  Memory& mem = m.memory();
  const auto load = static_cast<std::uint16_t>(s.psp + kPspParagraphs);
  const std::span<const std::uint8_t> module{image.data() + h.load_offset, h.load_bytes};
  // A module can exceed 64 KB while offsets have 16 bits, so it goes in 32 KB pieces, each at
  // offset 0 of its own segment: the second at load + 0x800.
  for (std::uint32_t done = 0; done < module.size(); done += kSegmentBytes / 2) {
    const auto count = std::min<std::size_t>(kSegmentBytes / 2, module.size() - done);
    mem.write_block(static_cast<std::uint16_t>(load + done / 16), 0, module.subspan(done, count));
  }
  for (std::uint16_t i = 0; i < h.relocations; ++i) {
    // An entry is an offset, then a segment counted from the load module. The word it points at
    // gets load added: 0x0020 becomes 0x1030 when load is 0x1010. This patches the copy in memory,
    // so it must follow the copying.
    const std::uint16_t offset = word_at(image, h.relocation_table + 4u * i);
    const auto segment = static_cast<std::uint16_t>(load + word_at(image, h.relocation_table + 4u * i + 2));
    mem.write16(segment, offset, static_cast<std::uint16_t>(mem.read16(segment, offset) + load));
  }
  // The block keeps what the program asks for at most; the rest goes back to the chain.
  const std::uint32_t wanted = kPspParagraphs + paragraphs_for(h.load_bytes) + static_cast<std::uint32_t>(h.max_alloc);
  // wanted has 32 bits because max_alloc may be 0xFFFF; the sum then exceeds any block size and
  // the whole block stays.
  if (wanted < s.block_paragraphs && arena_.resize(s.psp, static_cast<std::uint16_t>(wanted)).error == 0) {
    // build_psp wrote the end of the full block here, so a shrunk block needs the new end.
    mem.write16(s.psp, kPspMemoryTop, static_cast<std::uint16_t>(s.psp + wanted));
  }
  X86Start start;
  // CS and SS count from the load segment and wrap at 16 bits: a CS of 0xFFF0 lands 16 paragraphs
  // below load.
  start.entry = FarPtr{static_cast<std::uint16_t>(load + h.cs), h.ip};
  start.stack = FarPtr{static_cast<std::uint16_t>(load + h.ss), h.sp};
  start.regs.ds = start.regs.es = s.psp;
  m.core().run_program(start);
}

}  // namespace quillbox::platform::dos
