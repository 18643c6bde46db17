// INT 11h and INT 12h: the equipment word and the conventional memory size from the data area.
#include "platform/bios/data_area.h"
#include "platform/bios/services.h"

namespace quillbox::platform::bios {

void equipment_service(Machine& m, Regs& r) { r.ax = m.memory().read16(kDataSegment, kEquipmentWord); }

void memory_size_service(Machine& m, Regs& r) { r.ax = m.memory().read16(kDataSegment, kMemorySizeKb); }

}  // namespace quillbox::platform::bios
