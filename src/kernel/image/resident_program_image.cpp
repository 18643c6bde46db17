// The image of a program built on the kernel, as the virtual PC's DOS loads it: its first code
// runs the kernel's start-up (start_kernel) and then the program's own in the same context.
#include "kernel/kernel.h"
#include "kernel/resident/resident.h"

namespace quillbox::kernel {

namespace {

void start_process(Machine& m, const platform::dos::ProcessStart& start, const ProgramStart& program_start) {
  const std::uint16_t psp = start.psp;
  start_kernel(m, psp, psp, install_resident_code);
  const ProgramEntry entry{psp, static_cast<std::uint16_t>(psp + layout::kPspCopy),
                           static_cast<std::uint16_t>(psp + layout::kDataSegment),
                           static_cast<std::uint16_t>(psp + layout::kTransferBuffer)};
  m.memory().copy(FarPtr{entry.psp_copy, 0}.linear(), FarPtr{psp, 0}.linear(), layout::kProcessHeaderBytes);
  program_start(m, entry);
}

}  // namespace

platform::dos::BuiltinProgram resident_program_image(std::string name, ProgramStart program_start) {
  platform::dos::BuiltinProgram image;
  image.name = std::move(name);
  image.image_paragraphs = layout::kWholeParagraphs - layout::paragraphs(layout::kProcessHeaderBytes);
  image.entry = [program_start = std::move(program_start)](Machine& m, const platform::dos::ProcessStart& start) {
    start_process(m, start, program_start);
  };
  return image;
}

}  // namespace quillbox::kernel
