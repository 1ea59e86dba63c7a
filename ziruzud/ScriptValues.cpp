// The bridge between the framework's values and script values: Variant conversions, the Proxy
// wrappers of framework objects (members by name, ignoring case, through their dispatch tables)
// and the bare-global members of the shared objects.
#include <cmath>
#include <limits>

#include "interfaces/IDispatchAdapter.h"
#include "platform/rtl/DateTime.h"
#include "ziruzud/detail/ScriptHeapImpl.h"

namespace voxa {
namespace {

// Hidden keys: scripts cannot name them, and they pass a Proxy's traps (they reach its target).
constexpr const char* kSlotKey = DUK_HIDDEN_SYMBOL("slot");
// A member function or accessor carries the wrapper's target and the member's name under these two
// keys, and CurrentMember reads them back when it is called.
constexpr const char* kTargetKey = DUK_HIDDEN_SYMBOL("target");
constexpr const char* kNameKey = DUK_HIDDEN_SYMBOL("name");
// Arrays nest at most this deep on their way to the framework (a script array may hold itself).
constexpr int kMaxArrayDepth = 32;

// The adapter that wraps nothing: every member answers as a method that does nothing, as its
// Invoke does; only its type information is refused.
bool IsEmptyAdapter(const Ref<IDispatch>& object) {
  const Ref<IDispatchAdapter> adapter = Supports<IDispatchAdapter>(object);
  return adapter && !adapter->GetDispatch();
}

// Copies by length, so a string with a zero byte inside keeps its full text. The value at idx must
// be a string, since duk_get_lstring gives a null pointer for other types.
std::string KeyAt(duk_context* ctx, duk_idx_t idx) {
  duk_size_t length = 0;
  const char* key = duk_get_lstring(ctx, idx, &length);
  return std::string(key, length);
}

// Member name and object of a member function or accessor (the current function).
Ref<IDispatch> CurrentMember(duk_context* ctx, std::string& name) {
  duk_push_current_function(ctx);
  duk_get_prop_string(ctx, -1, kNameKey);
  name = KeyAt(ctx, -1);
  duk_get_prop_string(ctx, -2, kTargetKey);
  Ref<IDispatch> object = TScriptHeap::Impl::Of(ctx).ObjectAt(ctx, -1);
  // The stack must be back as it was: Arguments, which runs next in MemberCall and MemberPut,
  // takes everything on it for an argument of the script.
  duk_pop_3(ctx);
  return object;
}

// The count is the stack top. MemberCall is pushed with DUK_VARARGS, so it sees just what the
// script passed, while the setter is pushed for one argument and gets one.
DispatchArgs Arguments(duk_context* ctx) {
  TScriptHeap::Impl& host = TScriptHeap::Impl::Of(ctx);
  DispatchArgs args;
  const duk_idx_t count = duk_get_top(ctx);
  args.reserve(static_cast<std::size_t>(count));
  for (duk_idx_t i = 0; i < count; ++i) args.push_back(host.GetValue(ctx, i));
  return args;
}

duk_ret_t Invoked(duk_context* ctx, const Ref<IDispatch>& object, const std::string& name, DispatchKind kind,
                  DispatchArgs& args) {
  const Variant result = object->Invoke(name, kind, args);
  TScriptHeap::Impl::Of(ctx).PushValue(ctx, result);
  return 1;
}

duk_ret_t MemberCall(duk_context* ctx) {
  return Guarded(ctx, [&] {
    std::string name;
    const Ref<IDispatch> object = CurrentMember(ctx, name);
    DispatchArgs args = Arguments(ctx);
    return Invoked(ctx, object, name, DispatchKind::Method, args);
  });
}

duk_ret_t MemberGet(duk_context* ctx) {
  return Guarded(ctx, [&] {
    std::string name;
    const Ref<IDispatch> object = CurrentMember(ctx, name);
    DispatchArgs args;
    return Invoked(ctx, object, name, DispatchKind::PropertyGet, args);
  });
}

duk_ret_t MemberPut(duk_context* ctx) {
  return Guarded(ctx, [&] {
    std::string name;
    const Ref<IDispatch> object = CurrentMember(ctx, name);
    DispatchArgs args = Arguments(ctx);
    object->Invoke(name, DispatchKind::PropertyPut, args);
    return duk_ret_t{0};
  });
}

// ---- the wrapper's traps: (target, key[, value], receiver) ----

duk_ret_t TrapGet(duk_context* ctx) {
  return Guarded(ctx, [&] {
    if (!duk_is_string(ctx, 1)) {
      duk_dup(ctx, 1);
      duk_get_prop(ctx, 0);
      return duk_ret_t{1};
    }
    const std::string name = KeyAt(ctx, 1);
    TScriptHeap::Impl& host = TScriptHeap::Impl::Of(ctx);
    const Ref<IDispatch> object = host.ObjectAt(ctx, 0);
    // Tested before the type information is asked for, because an empty adapter refuses that. Here
    // even a name such as toString gives a do-nothing method.
    if (IsEmptyAdapter(object)) {
      TScriptHeap::Impl::PushMethod(ctx, 0, name);
      return duk_ret_t{1};
    }
    // The object's table is searched before the ordinary properties, so a framework member named
    // toString wins over the one every script object inherits.
    const DispatchTable::Member* member = object->GetTypeInfo().Find(name);
    if (!member) {
      duk_dup(ctx, 1);
      duk_get_prop(ctx, 0);  // what every object has (toString, valueOf, ...), else undefined
    } else if (member->method) {
      // Reading a method without calling it gives a function, built anew at each read, so two
      // reads of the same method are not equal under ===.
      TScriptHeap::Impl::PushMethod(ctx, 0, name);
    } else if (member->get) {
      // A property is fetched at once, with no arguments; what the script sees is the value and
      // not a function.
      DispatchArgs args;
      return Invoked(ctx, object, name, DispatchKind::PropertyGet, args);
    } else {
      duk_push_undefined(ctx);
    }
    return duk_ret_t{1};
  });
}

duk_ret_t TrapSet(duk_context* ctx) {
  return Guarded(ctx, [&] {
    if (!duk_is_string(ctx, 1)) {
      duk_dup(ctx, 1);
      duk_dup(ctx, 2);
      duk_put_prop(ctx, 0);
    } else {
      TScriptHeap::Impl& host = TScriptHeap::Impl::Of(ctx);
      // The value is converted before the object is called, so one that cannot cross raises
      // without touching the object. The name is not looked up here: whether it exists and may be
      // written is left to Invoke.
      DispatchArgs args{host.GetValue(ctx, 2)};
      host.ObjectAt(ctx, 0)->Invoke(KeyAt(ctx, 1), DispatchKind::PropertyPut, args);
    }
    duk_push_true(ctx);
    return duk_ret_t{1};
  });
}

duk_ret_t TrapHas(duk_context* ctx) {
  return Guarded(ctx, [&] {
    bool has = false;
    if (duk_is_string(ctx, 1)) {
      const Ref<IDispatch> object = TScriptHeap::Impl::Of(ctx).ObjectAt(ctx, 0);
      has = IsEmptyAdapter(object) || object->GetTypeInfo().Find(KeyAt(ctx, 1));
    }
    // Names that are no members may still be inherited ones such as valueOf, which the target
    // answers. The call takes the key off the stack, so it has to be the last use of index 1.
    if (!has) has = duk_has_prop(ctx, 0);
    duk_push_boolean(ctx, has);
    return duk_ret_t{1};
  });
}

// The names of the members: the object's type information (refused by an empty adapter).
duk_ret_t TrapOwnKeys(duk_context* ctx) {
  return Guarded(ctx, [&] {
    const std::vector<std::string> names = TScriptHeap::Impl::Of(ctx).ObjectAt(ctx, 0)->GetTypeInfo().Names();
    duk_push_array(ctx);
    for (std::size_t i = 0; i < names.size(); ++i) {
      duk_push_lstring(ctx, names[i].data(), names[i].size());
      duk_put_prop_index(ctx, -2, static_cast<duk_uarridx_t>(i));
    }
    return duk_ret_t{1};
  });
}

duk_ret_t SlotFinalizer(duk_context* ctx) {
  duk_get_prop_string(ctx, 0, kSlotKey);
  if (duk_is_number(ctx, -1)) {
    TScriptHeap::Impl::Of(ctx).FreeSlot(static_cast<std::size_t>(duk_get_number(ctx, -1)));
    // Without the key a second run of the finalizer finds no number, and so cannot free a slot
    // that has meanwhile gone to another object.
    duk_del_prop_string(ctx, 0, kSlotKey);
  }
  return 0;
}

// A Date's local date and time as a date-time value; NaN (an invalid date) gives Null.
Variant DateValue(duk_context* ctx, duk_idx_t idx) {
  // The loop pushes values, which would shift a negative index, so it is made absolute first.
  const duk_idx_t date = duk_normalize_index(ctx, idx);
  const char* const parts[] = {"getFullYear", "getMonth",   "getDate",        "getHours",
                               "getMinutes",  "getSeconds", "getMilliseconds"};
  double values[7];
  for (int i = 0; i < 7; ++i) {
    duk_push_string(ctx, parts[i]);
    duk_call_prop(ctx, date, 0);
    values[i] = duk_get_number(ctx, -1);
    duk_pop(ctx);
    if (std::isnan(values[i])) return Variant::Null();
  }
  TDateTime day = 0, time = 0;
  // Script months count from 0 and the encoder's from 1: for 5 March getMonth gives 2, which is
  // encoded as 3. A date that script can hold but the encoder does not accept raises instead of
  // being cut to fit.
  if (!TryEncodeDate(static_cast<int>(values[0]), static_cast<int>(values[1]) + 1, static_cast<int>(values[2]), day) ||
      !TryEncodeTime(static_cast<int>(values[3]), static_cast<int>(values[4]), static_cast<int>(values[5]),
                     static_cast<int>(values[6]), time))
    throw EConvertError("The date is out of range");
  return Variant::FromDate(ComposeDateTime(day, time));
}

// A new Date at the local date and time of a date-time value.
void PushDate(duk_context* ctx, double days) {
  int year, month, day, hour, min, sec, msec;
  DecodeDate(days, year, month, day);
  DecodeTime(days, hour, min, sec, msec);
  duk_push_thread_stash(ctx, ctx);
  // The constructor saved by InitModule is used, so the result is a real Date even if the script
  // has its own global of that name.
  duk_get_prop_string(ctx, -1, "Date");
  for (int part : {2000, 0, 1, hour, min, sec, msec}) duk_push_int(ctx, part);
  duk_new(ctx, 7);
  // The year apart: the constructor reads a year below 100 as 19xx.
  duk_push_string(ctx, "setFullYear");
  for (int part : {year, month - 1, day}) duk_push_int(ctx, part);
  // The stack is stash, date, method name, year, month, day, which puts the date at -5. Setting
  // the three parts in one call avoids passing through a day the month does not have.
  duk_call_prop(ctx, -5, 3);
  duk_pop(ctx);
  duk_remove(ctx, -2);
}

}  // namespace

void TScriptHeap::Impl::PushFinalizer(duk_context* ctx) { duk_push_c_function(ctx, SlotFinalizer, 2); }

// Builds the table of traps once per module; all wrappers of that module share it through the
// thread stash. The number beside each function is its argument count, so a trap finds its values
// at fixed indexes.
void TScriptHeap::Impl::PushHandler(duk_context* ctx) {
  duk_push_object(ctx);
  const struct {
    const char* name;
    duk_c_function fn;
    duk_idx_t args;
  } traps[] = {{"get", TrapGet, 3}, {"set", TrapSet, 4}, {"has", TrapHas, 2}, {"ownKeys", TrapOwnKeys, 1}};
  for (const auto& trap : traps) {
    duk_push_c_function(ctx, trap.fn, trap.args);
    duk_put_prop_string(ctx, -2, trap.name);
  }
}

// Gives the object a number that script values can carry in place of a reference, using freed
// slots first. With three slots and slot 1 free, the next object gets 1 and the one after it 3.
std::size_t TScriptHeap::Impl::AllocSlot(const Ref<IDispatch>& object) {
  if (freeSlots.empty()) {
    slots.push_back(object);
    return slots.size() - 1;
  }
  const std::size_t slot = freeSlots.back();
  freeSlots.pop_back();
  slots[slot] = object;
  return slot;
}

void TScriptHeap::Impl::FreeSlot(std::size_t slot) {
  // An empty slot is left alone: entered twice in freeSlots, it would later be given to two
  // objects at once.
  if (slot >= slots.size() || !slots[slot]) return;
  slots[slot].reset();
  freeSlots.push_back(slot);
}

// Makes a plain target object that carries the slot number and the finalizer, then puts a Proxy
// with the module's handler over it. Each call makes a new wrapper with a slot of its own, so one
// framework object can have several wrappers, which compare as different in script and are freed
// separately.
void TScriptHeap::Impl::PushObject(duk_context* ctx, const Ref<IDispatch>& object) {
  duk_push_object(ctx);
  duk_push_thread_stash(ctx, ctx);
  duk_get_prop_string(ctx, -1, "finalizer");
  duk_set_finalizer(ctx, -3);
  // The slot is taken once the target and its finalizer exist, so a failed push keeps none.
  duk_push_number(ctx, static_cast<double>(AllocSlot(object)));
  duk_put_prop_string(ctx, -3, kSlotKey);
  duk_get_prop_string(ctx, -1, "handler");
  duk_remove(ctx, -2);
  // Takes the target and the handler from the stack and leaves the proxy in their place.
  duk_push_proxy(ctx, 0);
}

// Accepts a wrapper as well as its bare target. A value without a slot number becomes -1 and fails
// the same test as a freed or out-of-range slot. The result is a reference of its own, so the
// object outlives a call during which the slot is freed.
Ref<IDispatch> TScriptHeap::Impl::ObjectAt(duk_context* ctx, duk_idx_t idx) {
  duk_get_prop_string(ctx, idx, kSlotKey);
  const double slot = duk_is_number(ctx, -1) ? duk_get_number(ctx, -1) : -1;
  duk_pop(ctx);
  if (slot < 0 || slot >= static_cast<double>(slots.size()) || !slots[static_cast<std::size_t>(slot)])
    throw EOleException("The object is no longer available");
  return slots[static_cast<std::size_t>(slot)];
}

void TScriptHeap::Impl::PushMethod(duk_context* ctx, duk_idx_t targetIdx, const std::string& name) {
  const duk_idx_t target = duk_normalize_index(ctx, targetIdx);
  duk_push_c_function(ctx, MemberCall, DUK_VARARGS);
  // The function holds on to the target, so after "var f = obj.Foo" the slot stays taken while f
  // can still be called, even when the wrapper itself is gone.
  duk_dup(ctx, target);
  duk_put_prop_string(ctx, -2, kTargetKey);
  duk_push_lstring(ctx, name.data(), name.size());
  duk_put_prop_string(ctx, -2, kNameKey);
}

void TScriptHeap::Impl::DefineMembers(duk_context* ctx, duk_idx_t objIdx, duk_idx_t targetIdx,
                                      const DispatchTable& table) {
  const duk_idx_t obj = duk_normalize_index(ctx, objIdx);
  const duk_idx_t target = duk_normalize_index(ctx, targetIdx);
  for (const std::string& name : table.Names()) {
    // The test also covers inherited names, and the members object inherits from the module's
    // first prototype, so a member called toString does not hide the standard one.
    if (duk_has_prop_lstring(ctx, obj, name.data(), name.size())) continue;  // an earlier object's
    const DispatchTable::Member& member = *table.Find(name);
    duk_push_lstring(ctx, name.data(), name.size());
    if (member.method) {
      PushMethod(ctx, target, name);
      // A writable value on the prototype lets a script assign to the name: this makes a global of
      // the module and leaves the object untouched.
      duk_def_prop(ctx, obj, DUK_DEFPROP_HAVE_VALUE | DUK_DEFPROP_SET_WRITABLE | DUK_DEFPROP_SET_CONFIGURABLE);
      continue;
    }
    duk_uint_t flags = DUK_DEFPROP_HAVE_GETTER | DUK_DEFPROP_SET_CONFIGURABLE;
    for (duk_c_function fn : {MemberGet, MemberPut}) {
      // Without a setter the property is read-only for scripts. With one, a bare "Count = 5"
      // inside a function reaches the object through MemberPut.
      if (fn == MemberPut && !member.put) break;
      duk_push_c_function(ctx, fn, fn == MemberGet ? 0 : 1);
      duk_dup(ctx, target);
      duk_put_prop_string(ctx, -2, kTargetKey);
      duk_push_lstring(ctx, name.data(), name.size());
      duk_put_prop_string(ctx, -2, kNameKey);
      if (fn == MemberPut) flags |= DUK_DEFPROP_HAVE_SETTER;
    }
    // The stack holds the name, the getter and perhaps the setter, and the flags must tell exactly
    // which of them are there.
    duk_def_prop(ctx, obj, flags);
  }
}

// A null reference and an empty adapter have no members to show and give nullptr. RefreshMembers
// compares the returned addresses to notice that an object has changed.
const DispatchTable* TScriptHeap::Impl::TableOf(const Ref<IDispatch>& object) {
  return !object || IsEmptyAdapter(object) ? nullptr : &object->GetTypeInfo();
}

void TScriptHeap::Impl::PushValue(duk_context* ctx, const Variant& v) {
  switch (v.Type()) {
    case VarType::Empty:
      duk_push_undefined(ctx);
      break;
    case VarType::Null:
      duk_push_null(ctx);
      break;
    case VarType::Boolean:
      duk_push_boolean(ctx, *v.TryGet<bool>());
      break;
    case VarType::Integer:
      duk_push_int(ctx, *v.TryGet<std::int32_t>());
      break;
    case VarType::Int64:
      // Script numbers are doubles, exact for whole numbers up to 2^53: 9007199254740993 arrives
      // as 9007199254740992.
      duk_push_number(ctx, static_cast<double>(*v.TryGet<std::int64_t>()));
      break;
    case VarType::Double:
      duk_push_number(ctx, *v.TryGet<double>());
      break;
    case VarType::Currency:
      // Currency is held as a whole number of ten-thousandths, so a scaled value of 12345 becomes
      // 1.2345.
      duk_push_number(ctx, static_cast<double>(v.TryGet<Currency>()->scaled) / 10000.0);
      break;
    case VarType::Date:
      PushDate(ctx, v.TryGet<VarDateValue>()->days);
      break;
    case VarType::String: {
      const std::string& s = *v.TryGet<std::string>();
      duk_push_lstring(ctx, s.data(), s.size());
      break;
    }
    case VarType::Dispatch: {
      const Ref<IDispatch>& object = *v.TryGet<Ref<IDispatch>>();
      if (object) {
        PushObject(ctx, object);
      } else {
        duk_push_null(ctx);
      }
      break;
    }
    case VarType::Array: {
      const std::vector<Variant>& items = v.AsArray();
      duk_push_array(ctx);
      for (std::size_t i = 0; i < items.size(); ++i) {
        PushValue(ctx, items[i]);
        duk_put_prop_index(ctx, -2, static_cast<duk_uarridx_t>(i));
      }
      break;
    }
  }
}

Variant TScriptHeap::Impl::GetValue(duk_context* ctx, duk_idx_t idx, int depth) {
  idx = duk_normalize_index(ctx, idx);
  switch (duk_get_type(ctx, idx)) {
    case DUK_TYPE_NONE:
    case DUK_TYPE_UNDEFINED:
      return Variant();
    case DUK_TYPE_NULL:
      return Variant::Null();
    case DUK_TYPE_BOOLEAN:
      return Variant(static_cast<bool>(duk_get_boolean(ctx, idx)));
    case DUK_TYPE_NUMBER: {
      const double d = duk_get_number(ctx, idx);
      // Whole numbers in the 32-bit range become Integer and the rest Double: 3.0 gives the
      // integer 3, 3000000000 stays a double. NaN fails the first test and infinity the range
      // test, so neither reaches the cast.
      if (d == std::trunc(d) && d >= std::numeric_limits<std::int32_t>::min() &&
          d <= std::numeric_limits<std::int32_t>::max())
        return Variant(static_cast<int>(d));
      return Variant(d);
    }
    case DUK_TYPE_STRING:
      return Variant(KeyAt(ctx, idx));
    case DUK_TYPE_OBJECT:
      break;
    default:
      throw EOleException("Type mismatch: this script value cannot be passed to the framework");
  }
  // Wrappers are recognised before anything else is asked of the object, so that the Date and
  // array tests deal with the script's own objects only.
  duk_get_prop_string(ctx, idx, kSlotKey);
  const bool wrapper = duk_is_number(ctx, -1);
  duk_pop(ctx);
  if (wrapper) {
    // What a script hands back stands for the object its adapter wraps (the adapter answers the
    // framework's interface queries for it); an adapter that wraps nothing stays itself.
    Ref<IDispatch> object = ObjectAt(ctx, idx);
    if (const Ref<IDispatchAdapter> adapter = Supports<IDispatchAdapter>(object); adapter && adapter->GetDispatch())
      object = adapter->GetDispatch();
    return Variant(object);
  }
  duk_push_thread_stash(ctx, ctx);
  duk_get_prop_string(ctx, -1, "Date");
  const bool date = duk_instanceof(ctx, idx, -1);
  duk_pop_2(ctx);
  if (date) return DateValue(ctx, idx);
  if (duk_is_array(ctx, idx)) {
    // The outermost array has depth 0, so 32 levels pass and the 33rd raises. Without the limit an
    // array that holds itself would recurse until the stack ran out.
    if (depth >= kMaxArrayDepth) throw EOleException("Type mismatch: the array is nested too deeply");
    std::vector<Variant> items(duk_get_length(ctx, idx));
    for (std::size_t i = 0; i < items.size(); ++i) {
      // A hole in a sparse array reads as undefined and so becomes an Empty item; positions are
      // kept.
      duk_get_prop_index(ctx, idx, static_cast<duk_uarridx_t>(i));
      items[i] = GetValue(ctx, -1, depth + 1);
      duk_pop(ctx);
    }
    return Variant(std::move(items));
  }
  throw EOleException("Type mismatch: a script object cannot be passed to the framework");
}

}  // namespace voxa
