// Included once by each fuzzer: an undefined-behaviour report stops the run instead of being
// printed and passed over, so a fuzz run that ends without a fault had none.
#pragma once

extern "C" const char* __ubsan_default_options() { return "halt_on_error=1:print_stacktrace=1"; }
