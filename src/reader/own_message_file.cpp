#include "reader/own_message_file.h"

#include "delivery/message_files.h"

namespace quillbox::reader {

std::string own_message_file(Program& p) {
  return delivery::message_file_name(p.data.message_directory().get(), p.data.user_name().get());
}

void close_own_message_file(Program& p) {
  if (!p.console.is_open(kOwnFileHandle)) return;
  try {
    p.console.close(kOwnFileHandle);
  } catch (const console::Failure&) {
    // the pop-up ends next; nothing is left to do with the file
  }
}

void give_up_own_message_file(Program& p) {
  close_own_message_file(p);
  program::end_the_popup(p);
}

}  // namespace quillbox::reader
