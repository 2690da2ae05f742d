// The installer is compiled without C++ exceptions (cmake/size.cmake), and
// these definitions take the place of the C++ library's own for the one
// executable. Each is where the library would throw: nothing in the
// installer catches those exceptions, so each ended the program as an
// uncaught exception does. They end it the same way here: the message the
// library's terminate handler prints on standard error, then abort(). The
// library's throwing versions would bring along the exception classes and
// the copy-on-write strings inside them (about 60 KB); its terminate handler
// would bring the name demangler (46 KB, and 23 KB of the C library's
// formatter behind it).
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// fputs, not fprintf: the C library's formatter is 23 KB of its own.
void say(const char* text) { std::fputs(text, stderr); }

[[noreturn]] void endAsUncaught(const char* type, const char* what) {
  say("terminate called after throwing an instance of '");
  say(type);
  say("'\n  what():  ");
  say(what);
  say("\n");
  std::abort();
}

}  // namespace

namespace __gnu_cxx {

// std::terminate's handler. Nothing in the program throws (every throw of
// the library ends below instead), so no exception can be active here;
// asking for one would bring the exception globals and, behind them, the
// threads library.
void __verbose_terminate_handler() {
  say("terminate called without an active exception\n");
  std::abort();
}

}  // namespace __gnu_cxx

namespace std {

// Every function of the library's functexcept.o, so none of it is linked.
void __throw_bad_exception() { endAsUncaught("std::bad_exception", "std::bad_exception"); }
void __throw_bad_alloc() { endAsUncaught("std::bad_alloc", "std::bad_alloc"); }
void __throw_bad_array_new_length() { endAsUncaught("std::bad_array_new_length", "std::bad_array_new_length"); }
void __throw_bad_cast() { endAsUncaught("std::bad_cast", "std::bad_cast"); }
void __throw_bad_typeid() { endAsUncaught("std::bad_typeid", "std::bad_typeid"); }
void __throw_logic_error(const char* what) { endAsUncaught("std::logic_error", what); }
void __throw_domain_error(const char* what) { endAsUncaught("std::domain_error", what); }
void __throw_invalid_argument(const char* what) { endAsUncaught("std::invalid_argument", what); }
void __throw_length_error(const char* what) { endAsUncaught("std::length_error", what); }
void __throw_out_of_range(const char* what) { endAsUncaught("std::out_of_range", what); }
// The library fills in the format's numbers; its text is enough here.
void __throw_out_of_range_fmt(const char* format, ...) { endAsUncaught("std::out_of_range", format); }
void __throw_runtime_error(const char* what) { endAsUncaught("std::runtime_error", what); }
void __throw_range_error(const char* what) { endAsUncaught("std::range_error", what); }
void __throw_overflow_error(const char* what) { endAsUncaught("std::overflow_error", what); }
void __throw_underflow_error(const char* what) { endAsUncaught("std::underflow_error", what); }

// A mutex, condition variable or thread call the system refused.
void __throw_system_error(int code) { endAsUncaught("std::system_error", std::strerror(code)); }

}  // namespace std

// Allocation as the standard has it (the new-handler is asked to make room
// while there is one), except that running out ends the program where
// std::bad_alloc would have.
void* operator new(std::size_t size) {
  if (size == 0) size = 1;
  for (;;) {
    if (void* memory = std::malloc(size)) return memory;
    std::new_handler handler = std::get_new_handler();
    if (!handler) std::__throw_bad_alloc();
    handler();
  }
}
