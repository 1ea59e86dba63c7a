// The IDispatch stand-in: script-visible objects publish a table of case-insensitive
// method and property names taking and returning Variants, in place of type libraries.
// TAutoIntfObject implements IDispatch over such a table and applies the rule of
// automation calls: no exception leaves a script-visible method with its class.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Interface.h"
#include "platform/Variant.h"

namespace voxa {

enum class DispatchKind { Method, PropertyGet, PropertyPut };
using DispatchArgs = std::vector<Variant>;

/// Late-bound access by name, used by the script host and the object registry.
class IDispatch : public virtual IInterface {
 public:
  /// Calls method or property `name` (ignoring case). A put passes the new value as the last argument.
  virtual Variant Invoke(std::string_view name, DispatchKind kind, DispatchArgs& args) = 0;
  /// True when `name` is a method or property of the object.
  virtual bool HasMember(std::string_view name) const = 0;
};

/// Runs `f`; an exception leaving it becomes EOleException carrying the message only.
/// Wrap the body of every method of a script-visible interface with it.
template <class F>
decltype(auto) SafeCall(F&& f) {
  try {
    return f();
  } catch (const EOleException&) {
    throw;
  } catch (const std::exception& e) {
    throw EOleException(e.what());
  }
}

/// Case-insensitive (ASCII) ordering for member names.
struct MemberNameLess {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const noexcept;
};

/// The members of one class. Built once per class, in a function-local static.
class DispatchTableBase {
 public:
  using Handler = std::function<Variant(IDispatch& self, DispatchArgs& args)>;
  struct Member {
    Handler method, get, put;
  };
  const Member* Find(std::string_view name) const;

 protected:
  std::map<std::string, Member, MemberNameLess> members_;
};

/// Typed builder of a dispatch table for class T.
template <class T>
class DispatchTable : public DispatchTableBase {
 public:
  using TypedHandler = std::function<Variant(T& self, DispatchArgs& args)>;

  DispatchTable& Method(std::string name, TypedHandler h) {
    members_[std::move(name)].method = Wrap(std::move(h));
    return *this;
  }
  DispatchTable& Property(std::string name, TypedHandler get, TypedHandler put = {}) {
    Member& m = members_[std::move(name)];
    m.get = Wrap(std::move(get));
    if (put) m.put = Wrap(std::move(put));
    return *this;
  }

 private:
  static Handler Wrap(TypedHandler h) {
    return [h = std::move(h)](IDispatch& self, DispatchArgs& args) { return h(dynamic_cast<T&>(self), args); };
  }
};

/// Argument `i` of a dispatched call; EOleException "Invalid number of parameters" when missing.
const Variant& DispatchArg(const DispatchArgs& args, std::size_t i);

/// Base of every script-visible object: IDispatch over the class's dispatch table.
class TAutoIntfObject : public TInterfacedObject, public virtual IDispatch {
 public:
  Variant Invoke(std::string_view name, DispatchKind kind, DispatchArgs& args) override;
  bool HasMember(std::string_view name) const override;

 protected:
  /// The class's members; a class without script members keeps the empty default.
  virtual const DispatchTableBase& DispatchMembers() const;
};

}  // namespace voxa
