// The kernel's start-up on the virtual PC: the first code of the process. It examines the
// machine (start_kernel) and starts the program's own start-up in the same context.
#include "kernel/kernel.h"
#include "kernel/resident.h"

namespace quillbox::kernel {

namespace {

constexpr std::uint16_t kProcessHeaderBytes = 256;

void kernel_startup(Machine& m, const platform::dos::ProcessStart& start, const ProgramStart& program_start) {
  const std::uint16_t psp = start.psp;
  start_kernel(m, psp, psp, install_resident_code);
  const ProgramEntry entry{psp, static_cast<std::uint16_t>(psp + layout::kPspCopy),
                           static_cast<std::uint16_t>(psp + layout::kDataSegment),
                           static_cast<std::uint16_t>(psp + layout::kTransferBuffer)};
  m.memory().copy(FarPtr{entry.psp_copy, 0}.linear(), FarPtr{psp, 0}.linear(), kProcessHeaderBytes);
  program_start(m, entry);
}

}  // namespace

platform::dos::BuiltinProgram resident_program_image(std::string name, ProgramStart program_start) {
  platform::dos::BuiltinProgram image;
  image.name = std::move(name);
  image.image_paragraphs = layout::kWholeParagraphs - layout::paragraphs(layout::kProcessHeaderBytes);
  image.entry = [program_start = std::move(program_start)](Machine& m, const platform::dos::ProcessStart& start) {
    kernel_startup(m, start, program_start);
  };
  return image;
}

}  // namespace quillbox::kernel
