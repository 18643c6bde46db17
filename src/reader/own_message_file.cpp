/*
 * Joins the current directory and user name afresh on each call, caching nothing.
 */
#include "reader/own_message_file.h"

#include "delivery/message_files.h"

namespace quillbox::reader {

std::string own_message_file(Program& p) {
  return delivery::message_file_name(p.data.message_directory().get(), p.data.user_name().get());
}

}  // namespace quillbox::reader
