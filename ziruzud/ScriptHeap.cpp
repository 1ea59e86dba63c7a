// The script heap: its creation with the limits, the protected entries, the modules and the
// calls into them.
#include "ziruzud/ScriptHeap.h"

#include <time.h>

#include <string_view>

#include "foundation/WideStrings.h"
#include "ziruzud/detail/ScriptHeapImpl.h"

namespace voxa {
namespace {

// Both keys live in the heap stash, which script code cannot reach: the first holds the pointer
// back to the Impl, the second an array with the thread of each module.
constexpr const char* kHostKey = "voxaHost";
constexpr const char* kModulesKey = "voxaModules";

}  // namespace

TScriptHeap::Impl::Impl(const TScriptLimits& Limits) : settings(Limits) {
  // The limit is set before the heap exists, because duk_create_heap already allocates through the
  // functions that are given limits.
  limits.max_bytes = settings.MaxBytes;
  heap = duk_create_heap(voxa_duk_alloc, voxa_duk_realloc, voxa_duk_free, &limits, nullptr);
  if (!heap) throw EOleException("Cannot create the script engine");
  Protected(heap, [this](duk_context* ctx) {
    duk_push_heap_stash(ctx);
    duk_push_pointer(ctx, this);
    duk_put_prop_string(ctx, -2, kHostKey);
    duk_push_array(ctx);
    duk_put_prop_string(ctx, -2, kModulesKey);
    duk_pop(ctx);
  });
}

// The body runs before the members are destroyed, so slots and limits still exist while finalizers
// run and memory is freed.
TScriptHeap::Impl::~Impl() {
  // Finalizers of the object wrappers free their slots while the heap goes.
  duk_destroy_heap(heap);
}

// Gets from a bare duk_context back to its owner, as the C callbacks need. It relies on the
// pointer stored by the constructor, so an Impl must keep its address while its heap lives.
TScriptHeap::Impl& TScriptHeap::Impl::Of(duk_context* ctx) {
  duk_push_heap_stash(ctx);
  duk_get_prop_string(ctx, -1, kHostKey);
  Impl* impl = static_cast<Impl*>(duk_get_pointer(ctx, -1));
  duk_pop_2(ctx);
  return *impl;
}

// Sets an absolute deadline on the monotonic clock, which a change of the system time does not
// move. With the clock at 5 s and TimeoutMs 10000 the deadline is 15000000000 ns.
void TScriptHeap::Impl::StartClock() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  limits.deadline_ns = now.tv_sec * 1000000000LL + now.tv_nsec + settings.TimeoutMs * 1000000LL;
}

std::string TScriptHeap::Impl::Describe(duk_context* ctx) {
  if (voxa_duk_exec_timeout(&limits))
    return "The script was stopped after its time-out of " + std::to_string(settings.TimeoutMs) + " ms";
  // The error's text may run script code of its own (a toString): inside a protected call, on
  // what is left of the time. The call takes the error and leaves the text in its place.
  const duk_int_t rc = duk_safe_call(
      ctx,
      [](duk_context* c, void*) -> duk_ret_t {
        duk_dup(c, 0);
        duk_to_string(c, -1);
        if (duk_is_object(c, 0)) {
          duk_get_prop_string(c, 0, "lineNumber");
          if (duk_is_number(c, -1) &&
              std::string_view(duk_get_string(c, -2)).find("(line ") == std::string_view::npos) {
            duk_push_sprintf(c, " (line %ld)", static_cast<long>(duk_get_int(c, -1)));
            duk_remove(c, -2);
            duk_concat(c, 2);
          } else {
            duk_pop(c);
          }
        }
        return 1;
      },
      nullptr, 1, 1);
  // A toString that throws or runs out of time ends in the fixed text instead of a second script
  // error.
  const char* text = rc == DUK_EXEC_SUCCESS ? duk_get_string(ctx, -1) : nullptr;
  return text ? text : "The script failed";
}

TScriptHeap::Impl::Module* TScriptHeap::Impl::FindModule(const std::string& name) {
  for (Module& m : modules)
    if (WideCompareText(m.name, name) == 0) return &m;
  return nullptr;
}

// The handler and the finalizer go into the thread stash before the shared objects are wrapped,
// because PushObject reads them there. The Date kept beside them still serves the conversions when
// a script replaces its global Date.
void TScriptHeap::Impl::InitModule(duk_context* t) {
  Protected(t, [this](duk_context* ctx) {
    duk_push_thread_stash(ctx, ctx);
    duk_get_global_string(ctx, "Date");
    duk_put_prop_string(ctx, -2, "Date");
    PushHandler(ctx);
    duk_put_prop_string(ctx, -2, "handler");
    PushFinalizer(ctx);
    duk_put_prop_string(ctx, -2, "finalizer");
    duk_push_global_object(ctx);
    // The engine's own object offers nothing a handler needs (and would offer finalizers).
    duk_del_prop_string(ctx, -1, "Duktape");
    duk_get_prototype(ctx, -1);
    // The first prototype of the global object is kept because RefreshMembers puts the members
    // object in its place and AddCode puts it back.
    duk_put_prop_string(ctx, -3, "objectPrototype");
    for (const Shared& s : shared) {
      PushObject(ctx, s.object);
      duk_put_prop_lstring(ctx, -2, s.name.data(), s.name.size());
    }
    duk_pop_2(ctx);
  });
}

void TScriptHeap::Impl::RefreshMembers(Module& m) {
  std::vector<const DispatchTable*> tables;
  tables.reserve(shared.size());
  for (const Shared& s : shared) tables.push_back(TableOf(s.object));
  // The tables are compared by address, one per shared object in order. If {A, null} was built and
  // the list is now {A, B}, the second object has gained members and the globals are rebuilt; an
  // equal list costs no script work.
  if (tables == m.members) return;
  Protected(m.thread, [&](duk_context* ctx) {
    duk_push_object(ctx);  // the new members object
    duk_push_thread_stash(ctx, ctx);
    duk_get_prop_string(ctx, -1, "objectPrototype");
    duk_set_prototype(ctx, -3);
    duk_pop(ctx);
    duk_push_global_object(ctx);
    for (std::size_t i = 0; i < shared.size(); ++i) {
      if (!tables[i]) continue;
      duk_get_prop_lstring(ctx, -1, shared[i].name.data(), shared[i].name.size());
      DefineMembers(ctx, -3, -1, *tables[i]);
      duk_pop(ctx);
    }
    // The members become the prototype of the global object, not properties of it, so a module's
    // own global of the same name is found first.
    duk_dup(ctx, -2);
    duk_set_prototype(ctx, -2);
    duk_pop_2(ctx);
  });
  // Recorded after the build, so a build that raises leaves the old list and the next Run tries
  // again.
  m.members = std::move(tables);
}

// ---- TScriptHeap ---------------------------------------------------------------------------

TScriptHeap::TScriptHeap(const TScriptLimits& Limits) : impl_(std::make_unique<Impl>(Limits)) {}

TScriptHeap::~TScriptHeap() = default;

bool TScriptHeap::HasModule(const std::string& Name) const {
  std::lock_guard guard(impl_->lock);
  return impl_->FindModule(Name) != nullptr;
}

void TScriptHeap::AddModule(const std::string& Name) {
  std::lock_guard guard(impl_->lock);
  if (impl_->FindModule(Name)) return;
  duk_context* thread = nullptr;
  impl_->Protected(impl_->heap, [&](duk_context* ctx) {
    duk_push_heap_stash(ctx);
    duk_get_prop_string(ctx, -1, kModulesKey);
    duk_push_thread_new_globalenv(ctx);
    thread = duk_get_context(ctx, -1);
    // This reference keeps the garbage collector from freeing the thread, which Module holds only
    // as a plain pointer.
    duk_put_prop_index(ctx, -2, static_cast<duk_uarridx_t>(impl_->modules.size()));
    duk_pop_2(ctx);
  });
  impl_->modules.push_back({Name, thread, {}});
  impl_->InitModule(thread);
}

void TScriptHeap::AddCode(const std::string& Module, const std::string& Code, const std::string& FileName) {
  std::lock_guard guard(impl_->lock);
  Impl::Module* m = impl_->FindModule(Module);
  if (!m) throw EOleException("Can't find ScriptModule.");
  // While the file loads, the shared objects' members are no globals: its own declarations
  // ("var Count") make globals of the module instead of writing through to an object.
  m->members.clear();
  impl_->Protected(m->thread, [&](duk_context* ctx) {
    duk_push_global_object(ctx);
    duk_push_thread_stash(ctx, ctx);
    duk_get_prop_string(ctx, -1, "objectPrototype");
    duk_set_prototype(ctx, -3);
    duk_pop_2(ctx);
    duk_push_lstring(ctx, FileName.data(), FileName.size());
    duk_compile_lstring_filename(ctx, 0, Code.data(), Code.size());
    duk_call(ctx, 0);
    duk_pop(ctx);
  });
}

void TScriptHeap::AddObject(const std::string& Name, const Ref<IDispatch>& Object) {
  std::lock_guard guard(impl_->lock);
  impl_->shared.push_back({Name, Object});
  // Modules added later get the object in InitModule; those already present get it here, each with
  // a wrapper made from its own handler. Only the name is set now, the bare members follow at the
  // next Run.
  for (Impl::Module& m : impl_->modules) {
    impl_->Protected(m.thread, [&](duk_context* ctx) {
      duk_push_global_object(ctx);
      impl_->PushObject(ctx, Object);
      duk_put_prop_lstring(ctx, -2, Name.data(), Name.size());
      duk_pop(ctx);
    });
  }
}

void TScriptHeap::Run(const std::string& Module, const std::string& Procedure, const DispatchArgs& Params) {
  std::lock_guard guard(impl_->lock);
  Impl::Module* m = impl_->FindModule(Module);
  if (!m) throw EOleException("Can't find ScriptModule.");
  impl_->RefreshMembers(*m);
  bool found = true;
  impl_->Protected(m->thread, [&](duk_context* ctx) {
    duk_push_global_object(ctx);
    duk_get_prop_lstring(ctx, -1, Procedure.data(), Procedure.size());
    // A missing name and a value that is not a function count alike; the error is raised once
    // Protected has returned.
    found = duk_is_function(ctx, -1);
    if (!found) return;
    for (const Variant& p : Params) impl_->PushValue(ctx, p);
    duk_call(ctx, static_cast<duk_idx_t>(Params.size()));
  });
  if (!found) throw EOleException("Procedure not found: " + Procedure);
}

}  // namespace voxa
