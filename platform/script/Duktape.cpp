// The Duktape ECMAScript engine (Debian's duktape-dev source), built into voxa_platform as C++
// with the execution time-out hook enabled, plus the limit functions of DuktapeLimits.h. The
// stand-in for the platform's script engines: nothing in the engine itself reaches files or the
// network.
//
// The engine is compiled as C++ with C++ exceptions for its long control transfers (in place of
// setjmp/longjmp), so that an error raised inside a native function written in C++ unwinds its
// frames and runs their destructors. Such a function lets no exception of its own out: it
// catches it and raises a script error.

// The stock configuration leaves the time-out hook out; it is added before the engine sees it.
// The configuration comes first: it sets the feature macros for the system headers.
#define DUK_COMPILING_DUKTAPE
#include "/usr/share/duktape/duk_config.h"
// C++ exception mode needs these before the engine's source, which the configuration adds only
// when the mode is set before it.
#include <exception>
#include <stdexcept>
#define DUK_USE_CPP_EXCEPTIONS
// A fatal error (an error outside every protected call: a fault of ours) ends the process, as it
// does in the C build; a C++ exception would let callers go on with a broken heap.
#define DUK_USE_FATAL_HANDLER(udata, msg)                                    \
  do {                                                                       \
    (void)(udata);                                                           \
    fprintf(stderr, "Duktape: fatal error: %s\n", (msg) ? (msg) : "(none)"); \
    abort();                                                                 \
  } while (0)
#define DUK_USE_INTERRUPT_COUNTER
#define DUK_USE_EXEC_TIMEOUT_CHECK(udata) voxa_duk_exec_timeout(udata)
// The time-out hook runs between bytecode instructions only, never inside a regular expression's
// matcher, where a backtracking pattern can run for minutes. The native stack check runs at every
// recursion of that matcher (and at every call), so it holds the same deadline there: past it the
// check fails and the engine raises a RangeError. The engine expands this macro inside its
// stack-check helper, whose argument is the running thread `thr`.
#define DUK_USE_NATIVE_STACK_CHECK() voxa_duk_exec_timeout(thr->heap->heap_udata)

#include "platform/script/DuktapeLimits.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wall"
#pragma GCC diagnostic ignored "-Wextra"
#pragma GCC diagnostic ignored "-Wattributes"
#if defined(__clang__)
#pragma GCC diagnostic ignored "-Wdeprecated-volatile"
#else
#pragma GCC diagnostic ignored "-Wvolatile"
#endif
#include "/usr/share/duktape/duktape.c"
#pragma GCC diagnostic pop

#include <stdlib.h>
#include <time.h>

int voxa_duk_exec_timeout(void* udata) {
  const DuktapeLimits* limits = static_cast<const DuktapeLimits*>(udata);
  if (!limits || limits->deadline_ns == 0) return 0;
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec > limits->deadline_ns;
}

// Each block carries its size in front of it so that the heap's total can be kept.
union voxa_duk_block {
  size_t size;
  max_align_t align;
};

void* voxa_duk_alloc(void* udata, size_t size) {
  DuktapeLimits* limits = static_cast<DuktapeLimits*>(udata);
  if (limits->max_bytes && size > limits->max_bytes - limits->used_bytes) return nullptr;
  voxa_duk_block* block = static_cast<voxa_duk_block*>(malloc(sizeof(voxa_duk_block) + size));
  if (!block) return nullptr;
  block->size = size;
  limits->used_bytes += size;
  return block + 1;
}

void* voxa_duk_realloc(void* udata, void* ptr, size_t size) {
  DuktapeLimits* limits = static_cast<DuktapeLimits*>(udata);
  if (!ptr) return voxa_duk_alloc(udata, size);
  voxa_duk_block* block = static_cast<voxa_duk_block*>(ptr) - 1;
  const size_t old = block->size;
  if (size > old && limits->max_bytes && size - old > limits->max_bytes - limits->used_bytes) return nullptr;
  voxa_duk_block* grown = static_cast<voxa_duk_block*>(realloc(block, sizeof(voxa_duk_block) + size));
  if (!grown) return nullptr;
  grown->size = size;
  limits->used_bytes = limits->used_bytes - old + size;
  return grown + 1;
}

void voxa_duk_free(void* udata, void* ptr) {
  DuktapeLimits* limits = static_cast<DuktapeLimits*>(udata);
  if (!ptr) return;
  voxa_duk_block* block = static_cast<voxa_duk_block*>(ptr) - 1;
  limits->used_bytes -= block->size;
  free(block);
}
