// How many interrupt entry stubs a program unit of the DOS build has: one per entry number, the
// stubs' ENTRY_COUNT in src/realpc/entry/regs.inc, which the tests compare with this.
#pragma once

namespace quillbox::platform {

constexpr int kEntryStubCount = 8;

}  // namespace quillbox::platform
