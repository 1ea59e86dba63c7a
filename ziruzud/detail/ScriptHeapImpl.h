// The inside of TScriptHeap, shared by its two sources: the heap and its entries
// (ScriptHeap.cpp) and the bridge between Variant/IDispatch and script values (ScriptValues.cpp).
//
// Layout of a heap: the heap stash holds the host pointer and the module threads; each module is
// a Duktape thread with a global environment of its own, whose thread stash keeps the original
// Date constructor, the handler and the finalizer of the object wrappers and Object.prototype. A framework object
// reaches a script as a Proxy whose target carries a slot number into `slots` (the reference the
// heap holds) and a finalizer that frees the slot. The bare-global members of the shared objects
// sit on an object between a module's global object and Object.prototype.
#pragma once

#include <duktape.h>

#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "platform/script/DuktapeLimits.h"
#include "ziruzud/ScriptHeap.h"

namespace voxa {

class TScriptHeap::Impl {
 public:
  struct Module {
    std::string name;
    duk_context* thread = nullptr;
    // The member tables the module's bare globals were built from (null: none, or a shared
    // adapter that wrapped nothing); rebuilt when they change.
    std::vector<const DispatchTable*> members;
  };
  struct Shared {
    std::string name;
    Ref<IDispatch> object;
  };

  explicit Impl(const TScriptLimits& Limits);
  ~Impl();

  /// The host of a running native function.
  static Impl& Of(duk_context* ctx);

  /// Runs body(ctx) inside one protected call on ctx under the heap's lock; the outermost entry
  /// starts the clock. A failure raises EOleException with the error's description.
  template <class F>
  void Protected(duk_context* ctx, F&& body);

  Module* FindModule(const std::string& name);
  /// Sets up a new module's global scope: its stash, the shared objects, no engine object.
  void InitModule(duk_context* t);
  /// Rebuilds the module's bare globals when the shared objects' tables changed.
  void RefreshMembers(Module& m);

  // ---- the bridge (ScriptValues.cpp) ----
  /// Pushes the script value of v.
  void PushValue(duk_context* ctx, const Variant& v);
  /// The Variant of the script value at idx; a script object that is neither an array, a date
  /// nor a framework object raises.
  Variant GetValue(duk_context* ctx, duk_idx_t idx, int depth = 0);
  /// Pushes the wrapper of a framework object.
  void PushObject(duk_context* ctx, const Ref<IDispatch>& object);
  /// Pushes the wrappers' handler (their traps) and their targets' finalizer, for a new module.
  static void PushHandler(duk_context* ctx);
  static void PushFinalizer(duk_context* ctx);
  /// The object of the wrapper target at idx (or of a wrapper there).
  Ref<IDispatch> ObjectAt(duk_context* ctx, duk_idx_t idx);
  /// Pushes a function that calls member `name` of the wrapper target at targetIdx.
  static void PushMethod(duk_context* ctx, duk_idx_t targetIdx, const std::string& name);
  /// Defines on the object at objIdx the bare globals of the wrapper target at targetIdx.
  static void DefineMembers(duk_context* ctx, duk_idx_t objIdx, duk_idx_t targetIdx, const DispatchTable& table);
  /// The member table of a shared object; null for an adapter that wraps nothing.
  static const DispatchTable* TableOf(const Ref<IDispatch>& object);

  std::size_t AllocSlot(const Ref<IDispatch>& object);
  void FreeSlot(std::size_t slot);

  DuktapeLimits limits{};
  TScriptLimits settings;
  duk_context* heap = nullptr;
  std::recursive_mutex lock;
  int depth = 0;
  std::deque<Module> modules;  // a nested entry may add one while an outer call holds another
  std::vector<Shared> shared;
  std::vector<Ref<IDispatch>> slots;
  std::vector<std::size_t> freeSlots;

 private:
  void StartClock();
  // The description of the error on top of ctx's stack.
  std::string Describe(duk_context* ctx);
};

/// Runs f (which returns a duk_ret_t) inside a native function; a C++ exception leaving it
/// becomes a script error carrying its message. The engine's own unwinding passes through.
template <class F>
duk_ret_t Guarded(duk_context* ctx, F&& f) {
  std::string message;
  try {
    return f();
  } catch (const std::exception& e) {
    message = e.what();
  }
  // No C file and line: the error names the script's line that made the call.
  duk_error_raw(ctx, DUK_ERR_ERROR, nullptr, 0, "%s", message.c_str());
  return 0;
}

template <class F>
void TScriptHeap::Impl::Protected(duk_context* ctx, F&& body) {
  std::lock_guard guard(lock);
  const bool outer = depth == 0;
  if (outer) StartClock();
  ++depth;
  struct Call {
    F* body;
  } call{&body};
  const duk_int_t rc = duk_safe_call(
      ctx,
      [](duk_context* c, void* udata) -> duk_ret_t {
        Call& call = *static_cast<Call*>(udata);
        return Guarded(c, [&] {
          (*call.body)(c);
          return duk_ret_t{0};
        });
      },
      &call, 0, 1);
  --depth;
  if (rc != DUK_EXEC_SUCCESS) {
    std::string text = Describe(ctx);
    duk_pop(ctx);
    if (outer) limits.deadline_ns = 0;
    throw EOleException(text);
  }
  duk_pop(ctx);
  if (outer) limits.deadline_ns = 0;
}

}  // namespace voxa
