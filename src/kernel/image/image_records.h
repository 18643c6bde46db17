// The sizes of what the kernel keeps in a program's image, whatever machine it lies on: the
// process header, the kernel's records and the buffers above the program. Where they lie is each
// machine's image layout (kernel/image/image_layout.h).
#pragma once

#include <cstdint>

namespace quillbox::kernel::layout {

constexpr std::uint16_t kProcessHeaderBytes = 0x0100;
constexpr std::uint16_t kResidentCode = kProcessHeaderBytes;  // the kernel's code slots follow its PSP
constexpr std::uint16_t kStateBytes = 0x0200;      // the kernel state record
constexpr std::uint16_t kVectorSetBytes = 1057;    // 256 vectors and 0000:0501-0521
constexpr std::uint16_t kMouseStateBytes = 600;
constexpr std::uint16_t kSwapFileNameBytes = 0x50;
constexpr std::uint16_t kCurrentDirectoryBytes = 64;  // for function 47h
constexpr std::uint32_t kTransferBufferBytes = 60002;
constexpr std::uint16_t kScreenBufferWords = 8192;
constexpr std::uint16_t kScreenBufferParagraphs = kScreenBufferWords / 8;

constexpr std::uint16_t paragraphs(std::uint32_t bytes) { return static_cast<std::uint16_t>((bytes + 15) / 16); }

}  // namespace quillbox::kernel::layout
