/*
 * Looks up built-in programs in a map whose key add and find derive with the same function, so a
 * name matches whatever its path or case.
 */
#include "platform/dos/services/programs.h"

#include <algorithm>
#include <cctype>

namespace quillbox::platform::dos {

namespace {
std::string program_key(std::string name) {
  const auto slash = name.find_last_of("\\/:");
  if (slash != std::string::npos) name = name.substr(slash + 1);
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::toupper(c); });
  // A bare ".EXE" is not longer than four characters and stays, so stripping never leaves an empty
  // key.
  for (const char* ext : {".EXE", ".COM"}) {
    if (name.size() > 4 && name.ends_with(ext)) name.resize(name.size() - 4);
  }
  return name;
}
}  // namespace

void ProgramRegistry::add(BuiltinProgram program) {
  const std::string key = program_key(program.name);
  // A second program with the same key replaces the first.
  programs_[key] = std::move(program);
}

const BuiltinProgram* ProgramRegistry::find(const std::string& name) const {
  const auto it = programs_.find(program_key(name));
  return it == programs_.end() ? nullptr : &it->second;
}

std::vector<std::string> ProgramRegistry::names() const {
  std::vector<std::string> out;
  for (const auto& [key, p] : programs_) out.push_back(key);
  return out;
}

}  // namespace quillbox::platform::dos
