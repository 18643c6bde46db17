// What DOS can start in the tests of the program as a whole: QX, and the tests' command
// interpreter and utilities unless a test brings programs of its own. QX is the built-in program,
// or, with QUILLBOX_TEST_PROGRAM=dos in the environment, QX.EXE on drive C: run by the x86 core:
// the program's tests run against both builds (ctest runs them once each way).
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string_view>

#include <gtest/gtest.h>

#include "fixtures/test_shell.h"
#include "startup/message_program.h"

namespace quillbox::testing {

enum class ProgramBuild { Host, Dos };

// The build this run of the tests is for.
inline ProgramBuild build_under_test() {
  const char* program = std::getenv("QUILLBOX_TEST_PROGRAM");
  return program != nullptr && std::string_view(program) == "dos" ? ProgramBuild::Dos : ProgramBuild::Host;
}
inline bool testing_dos_program() { return build_under_test() == ProgramBuild::Dos; }

inline platform::dos::ProgramRegistry with_qx(platform::dos::ProgramRegistry programs = test_shell_programs(),
                                              ProgramBuild build = build_under_test()) {
  if (build == ProgramBuild::Host) program::register_message_program(programs);
  return programs;
}

// For the DOS build: QX.EXE copied to the PC's drive C:, where DOS finds it for "QX".
inline void put_dos_program(const std::filesystem::path& drive_c, ProgramBuild build = build_under_test()) {
  if (build == ProgramBuild::Host) return;
  const std::filesystem::path built = QX_EXE;
  ASSERT_FALSE(built.empty()) << "QUILLBOX_TEST_PROGRAM=dos, but this build has no QX.EXE";
  std::filesystem::copy_file(built, drive_c / "QX.EXE", std::filesystem::copy_options::overwrite_existing);
}

}  // namespace quillbox::testing
