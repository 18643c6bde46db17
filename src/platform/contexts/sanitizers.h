// Whether this build runs under AddressSanitizer, as GCC and clang each say it. Code that must
// tell the sanitizer what it does (a switch of stacks) tests the macro; other code the constant.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define QUILLBOX_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUILLBOX_ADDRESS_SANITIZER 1
#endif
#endif

namespace quillbox::platform {

#ifdef QUILLBOX_ADDRESS_SANITIZER
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif

}  // namespace quillbox::platform
