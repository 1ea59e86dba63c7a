// Modules described in code: what a module class's form resource held (its components, their
// property values, the events bound to the module's handlers) and the handlers the class publishes,
// found by name. Each module class has one static description whose Parent is its base class's;
// TXMLModule's is the root. TXMLModule::Create reads the chain from the root down. A description
// is built once (a function-local static of its class) and then only read, by any thread.
//
//   const TModuleDescription& TOrdersWM::Description() {
//     static const TModuleDescription description{
//         .ClassName = "TOrdersWM", .Parent = &TXMLModule::Description(), .Name = "OrdersWM",
//         .Components = {{"TDacDatabase", "Orders", {{"Middleware", "SQLITE"}}},
//                        {"TDacQuery", "OrderList", {{"Database", "Orders"}, {"SQL", "select * from Orders"}}}},
//         .Handlers = {Handler<&TOrdersWM::OrderListFetch>("OrderListFetch")}};
//     return description;
//   }
#pragma once

#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "interfaces/EventHandlers.h"

namespace voxa {

class TXMLModule;

/// A property value (its text form) or an event binding (the handler's name), by name.
struct TDescribedValue {
  std::string Name;
  std::string Value;
};

/// One component of a module class: created by class name, named, its properties set and its
/// events bound to the module's handlers, in the order given.
struct TComponentDescription {
  /// A class of the component class registry.
  std::string ClassName{};
  std::string Name{};
  std::vector<TDescribedValue> Properties{};
  /// Event name to handler name.
  std::vector<TDescribedValue> Events{};
};

/// One published handler of a module class: its name and how it is bound to a module.
struct THandlerInfo {
  std::string Name;
  /// The handler bound to Module (an object of the class that publishes it).
  std::function<TMethod(TXMLModule& Module)> Bind;
};

/// The handlers a module class publishes, found by name (letter case ignored, the first 255 characters).
class THandlerTable {
 public:
  THandlerTable() = default;
  /// A name given twice is a mistake of the declaration (std::logic_error).
  THandlerTable(std::initializer_list<THandlerInfo> Handlers);
  /// The handler of that name; null when the table has none.
  const THandlerInfo* Find(std::string_view Name) const;
  const std::vector<THandlerInfo>& Items() const noexcept { return items_; }

 private:
  std::vector<THandlerInfo> items_;
};

namespace detail {

template <auto Method, class F = decltype(Method)>
struct HandlerOf;
template <auto Method, class M, class R, class... A>
struct HandlerOf<Method, R (M::*)(A...)> {
  static TMethod Bind(TXMLModule& Module) {
    M* self = &dynamic_cast<M&>(Module);
    return std::function<R(A...)>([self](A... Args) -> R { return (self->*Method)(std::forward<A>(Args)...); });
  }
};
template <auto Method, class M, class R, class... A>
struct HandlerOf<Method, R (M::*)(A...) const> {
  static TMethod Bind(TXMLModule& Module) {
    const M* self = &dynamic_cast<const M&>(Module);
    return std::function<R(A...)>([self](A... Args) -> R { return (self->*Method)(std::forward<A>(Args)...); });
  }
};

}  // namespace detail

/// The handler entry of member function Method, published as Name. Its event type is the
/// std::function of Method's signature, so Method must be declared with exactly the parameters
/// of the event it serves (TMethod::As refuses any other).
template <auto Method>
THandlerInfo Handler(std::string Name) {
  return {std::move(Name), &detail::HandlerOf<Method>::Bind};
}

/// The description of one module class.
struct TModuleDescription {
  /// The class's name (ClassName()).
  std::string ClassName{};
  /// The base class's description; null only for TXMLModule's.
  const TModuleDescription* Parent = nullptr;
  /// The module's name; empty keeps the one a base class's description gave.
  std::string Name{};
  /// The module's own property values (Params, ...).
  std::vector<TDescribedValue> Properties{};
  /// The module's own events (OnCreate, OnInitialize, ...) to handler names.
  std::vector<TDescribedValue> Events{};
  std::vector<TComponentDescription> Components{};
  /// The handlers this class publishes (its base classes' are found through Parent).
  THandlerTable Handlers{};
};

/// The handler MethodName published by Description's class or, failing that, its base classes
/// (most derived first); null when none publishes it.
const THandlerInfo* FindHandler(const TModuleDescription& Description, std::string_view MethodName);

}  // namespace voxa
