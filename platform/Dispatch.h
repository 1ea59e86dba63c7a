// The IDispatch stand-in: scripts and the object registry reach members of script-visible
// objects by case-insensitive name, with Variant arguments and results, in place of type
// libraries. Each script-visible interface declares its members with VOXA_SCRIPT_MEMBER and its
// table once, in a static ScriptMembers(), built by DispatchTable from member pointers; an object
// derives from TAutoIntfObject<its script-visible interfaces...> and answers the union of their
// tables. See docs/design.md, "Script-visible interfaces". A table is immutable once built and
// shared by all threads; an Invoke is as thread-safe as the member it calls.
#pragma once

#include <cstddef>
#include <functional>
#include <initializer_list>
#include <map>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/Interface.h"
#include "platform/ScriptMember.h"
#include "platform/Variant.h"

namespace voxa {

enum class DispatchKind { Method, PropertyGet, PropertyPut };
using DispatchArgs = std::vector<Variant>;
class DispatchTable;

/// Late-bound access by name, used by the script host and the object registry.
class IDispatch : public virtual IInterface {
 public:
  /// Calls method or property `name` (ignoring case). A put passes the new value as the last argument.
  virtual Variant Invoke(std::string_view name, DispatchKind kind, DispatchArgs& args) = 0;
  /// True when `name` is a method or property of the object.
  virtual bool HasMember(std::string_view name) const = 0;
  /// The object's members: the stand-in for its type information. A script host learns from it
  /// whether reading a name gives a value or a method to call, and which names there are.
  virtual const DispatchTable& GetTypeInfo() const = 0;
};

/// How a C++ type crosses a dispatched call: From reads an argument, To makes a result.
/// Types without a specialisation cannot be bound (the binder does not compile).
template <class T, class = void>
struct VariantTraits;

template <>
struct VariantTraits<Variant> {
  static const Variant& From(const Variant& v) { return v; }
  static Variant To(Variant v) { return v; }
};
template <>
struct VariantTraits<std::string> {
  static std::string From(const Variant& v) { return v.AsString(); }
  static Variant To(std::string v) { return Variant(std::move(v)); }
};
template <>
struct VariantTraits<bool> {
  static bool From(const Variant& v) { return v.AsBoolean(); }
  static Variant To(bool v) { return Variant(v); }
};
template <>
struct VariantTraits<int> {
  static int From(const Variant& v) { return v.AsInteger(); }
  static Variant To(int v) { return Variant(v); }
};
template <>
struct VariantTraits<std::int64_t> {
  static std::int64_t From(const Variant& v) { return v.AsInt64(); }
  static Variant To(std::int64_t v) { return Variant(v); }
};
/// Also TDateTime (a double): a date argument is read as its number of days.
template <>
struct VariantTraits<double> {
  static double From(const Variant& v) { return v.AsDouble(); }
  static Variant To(double v) { return Variant(v); }
};
/// An interface argument: none for Empty and Null, EIntfCastError for an object without it.
/// A result must be script-visible itself.
template <class I>
struct VariantTraits<Ref<I>, std::enable_if_t<std::is_base_of_v<IInterface, I>>> {
  static Ref<I> From(const Variant& v) { return As<I>(v.AsDispatch()); }
  static Variant To(const Ref<I>& v) {
    static_assert(std::is_base_of_v<IDispatch, I>, "a dispatched result must be script-visible");
    return Variant(Ref<IDispatch>(v.get()));
  }
};

/// Case-insensitive (ASCII) ordering for member names.
struct MemberNameLess {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const noexcept;
};

namespace detail {

// The parts of a bindable callable: the interface it is called on, its result and parameters.
template <class F>
struct Bound : Bound<decltype(&F::operator())> {};
template <class C, class R, class... P>
struct Bound<R (C::*)(P...)> {
  using Self = C;
  template <class F>
  static decltype(auto) Call(F f, C& self, P... p) { return (self.*f)(static_cast<P&&>(p)...); }
  using Result = R;
  using Params = std::tuple<P...>;
};
template <class L, class C, class R, class... P>
struct Bound<R (L::*)(C&, P...) const> {
  using Self = C;
  template <class F>
  static decltype(auto) Call(F& f, C& self, P... p) { return f(self, static_cast<P&&>(p)...); }
  using Result = R;
  using Params = std::tuple<P...>;
};

}  // namespace detail

/// The members of one script-visible interface (or the union of several), by case-insensitive
/// name. A member is a method, a property read, a property write, or several of these.
class DispatchTable {
 public:
  using Handler = std::function<Variant(IDispatch& self, DispatchArgs& args)>;
  struct Member {
    Handler method, get, put;
  };

  /// `f` is a member function of the interface (`&IXMLContext::GetValue`) or a lambda taking the
  /// interface by reference first; argument and result conversions follow from its signature.
  template <class F>
  DispatchTable& Method(std::string name, F f) {
    Add(std::move(name), &Member::method, Bind(std::move(f)));
    return *this;
  }
  /// A readable property; with `put`, also writable (the new value comes as the last argument).
  template <class G>
  DispatchTable& Property(std::string name, G get) {
    Add(std::move(name), &Member::get, Bind(std::move(get)));
    return *this;
  }
  template <class G, class P>
  DispatchTable& Property(std::string name, G get, P put) {
    Add(name, &Member::get, Bind(std::move(get)));
    Add(std::move(name), &Member::put, Bind(std::move(put)));
    return *this;
  }
  /// Adds every member of `other` (a base interface's table).
  DispatchTable& Include(const DispatchTable& other);

  /// The union of several interfaces' tables (an object that implements them all).
  static DispatchTable Union(std::initializer_list<const DispatchTable*> tables);

  const Member* Find(std::string_view name) const;
  /// The member names, in case-insensitive order.
  std::vector<std::string> Names() const;
  /// Calls `name` on `self`: "Unknown name: X" when the table lacks it, "Member not found: X" when
  /// it lacks that kind (a method call may read a property and a property read call a method).
  Variant Invoke(IDispatch& self, std::string_view name, DispatchKind kind, DispatchArgs& args) const;

 private:
  // Sets one slot; a slot given twice is a mistake in the declaration (std::logic_error).
  void Add(std::string name, Handler Member::*slot, Handler handler);

  template <class F>
  static Handler Bind(F f) {
    using B = detail::Bound<F>;
    return BindAs<B>(std::move(f), std::make_index_sequence<std::tuple_size_v<typename B::Params>>());
  }
  template <class B, class F, std::size_t... I>
  static Handler BindAs(F f, std::index_sequence<I...>) {
    using C = typename B::Self;
    using R = typename B::Result;
    return [f = std::move(f)](IDispatch& self, DispatchArgs& args) mutable -> Variant {
      if (args.size() < sizeof...(I)) throw EOleException("Invalid number of parameters");
      C& target = dynamic_cast<C&>(self);
      if constexpr (std::is_void_v<R>) {
        B::Call(f, target, Arg<typename B::Params, I>(args[I])...);
        return Variant();
      } else {
        return VariantTraits<std::decay_t<R>>::To(B::Call(f, target, Arg<typename B::Params, I>(args[I])...));
      }
    };
  }
  template <class Params, std::size_t I>
  static decltype(auto) Arg(const Variant& v) {
    return VariantTraits<std::decay_t<std::tuple_element_t<I, Params>>>::From(v);
  }

  std::map<std::string, Member, MemberNameLess> members_;
};

/// Base of every script-visible object: the reference count and IDispatch over the union of
/// the tables of `Interfaces` (each a script-visible interface with a static ScriptMembers()).
/// Other interfaces the class implements are listed as ordinary bases beside it.
template <class... Interfaces>
class TAutoIntfObject : public TInterfacedObject, public Interfaces... {
 public:
  Variant Invoke(std::string_view name, DispatchKind kind, DispatchArgs& args) override {
    return SafeCall([&] { return Members().Invoke(*this, name, kind, args); });
  }
  bool HasMember(std::string_view name) const override { return Members().Find(name) != nullptr; }
  const DispatchTable& GetTypeInfo() const override { return Members(); }

 private:
  static const DispatchTable& Members() {
    if constexpr (sizeof...(Interfaces) == 1) {
      return (Interfaces::ScriptMembers(), ...);
    } else {
      static const DispatchTable table = DispatchTable::Union({&Interfaces::ScriptMembers()...});
      return table;
    }
  }
};

}  // namespace voxa
