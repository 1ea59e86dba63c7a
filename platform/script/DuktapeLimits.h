// Limits of one Duktape heap: a deadline for the script's run time, checked by the engine's
// execution time-out hook and by its native stack check, which also runs inside regular
// expressions (our build of Duktape in Duktape.cpp turns both on), and a cap on the heap's
// memory. A heap's user data is a DuktapeLimits or null; use the allocator functions below.
#pragma once

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/// Run-time and memory limits of one heap; the check reads `deadline_ns` only.
struct DuktapeLimits {
  /// CLOCK_MONOTONIC time in nanoseconds after which the running script is stopped; 0 means none.
  long long deadline_ns;
  /// Most bytes the heap may hold; 0 means no cap.
  size_t max_bytes;
  /// Bytes held now (maintained by the allocator functions below).
  size_t used_bytes;
};

/// The engine's time-out hook: non-zero once the heap's deadline has passed.
int voxa_duk_exec_timeout(void* udata);
/// Allocation functions that keep the heap within `max_bytes` (udata is the DuktapeLimits).
void* voxa_duk_alloc(void* udata, size_t size);
void* voxa_duk_realloc(void* udata, void* ptr, size_t size);
void voxa_duk_free(void* udata, void* ptr);

#ifdef __cplusplus
}
#endif
