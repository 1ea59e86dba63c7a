// Our build of the script engine: an error raised inside a native function unwinds its C++
// frames, and an error outside every protected call ends the process.
#include <duktape.h>
#include <gtest/gtest.h>

#include <string>

#include "platform/script/DuktapeLimits.h"

namespace {

int destroyed = 0;

struct Counted {
  ~Counted() { ++destroyed; }
};

duk_ret_t FailingNative(duk_context* ctx) {
  Counted held;
  std::string text(100, 'x');  // a heap block that must be freed too
  duk_push_lstring(ctx, text.data(), text.size());
  return duk_error(ctx, DUK_ERR_TYPE_ERROR, "failed inside native code");
}

duk_ret_t CallNative(duk_context* ctx, void*) {
  duk_push_c_function(ctx, FailingNative, 0);
  duk_call(ctx, 0);
  return 0;
}

TEST(Duktape, AnErrorInANativeFunctionRunsItsDestructors) {
  DuktapeLimits limits{};
  duk_context* heap = duk_create_heap(voxa_duk_alloc, voxa_duk_realloc, voxa_duk_free, &limits, nullptr);
  ASSERT_TRUE(heap);
  destroyed = 0;
  EXPECT_NE(duk_safe_call(heap, CallNative, nullptr, 0, 1), DUK_EXEC_SUCCESS);
  EXPECT_STREQ(duk_safe_to_string(heap, -1), "TypeError: failed inside native code");
  EXPECT_EQ(destroyed, 1);
  duk_destroy_heap(heap);
  EXPECT_EQ(limits.used_bytes, 0u);
}

TEST(DuktapeDeathTest, AnErrorOutsideEveryProtectedCallEndsTheProcess) {
  EXPECT_DEATH(
      {
        duk_context* heap = duk_create_heap_default();
        duk_push_string(heap, "unprotected");
        duk_throw(heap);
      },
      "Duktape: fatal error");
}

}  // namespace
