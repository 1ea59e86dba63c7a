// The published properties and events of a component class, found by name (letter case ignored)
// and kept in published order, in place of the run-time type information a form reader and the
// configuration used. A property is read and written as its text form, the one a form resource
// or a configuration file holds: "True"/"False" for Booleans (written; "1"/"0" are read too),
// the items each followed by CR LF for string lists, the names of an enumeration, a component's
// name for a reference. An event is bound to a TMethod, whose type must be the event's.
// A table is built once (a function-local static of its class) and then only read, by any thread.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "foundation/WideStrings.h"
#include "interfaces/EventHandlers.h"
#include "platform/Dispatch.h"
#include "platform/Variant.h"
#include "platform/rtl/Component.h"

namespace voxa {

/// One published property, read and written as text.
struct TPropertyInfo {
  std::string Name;
  std::function<std::string(TComponent& Instance)> Get;
  std::function<void(TComponent& Instance, const std::string& Value)> Set;
};

/// One published event: bound to a handler, and asked whether a handler is bound.
struct TEventInfo {
  std::string Name;
  /// Binds Method (empty: clears the event); "Invalid class typecast" for a handler of another type.
  std::function<void(TComponent& Instance, const TMethod& Method)> Set;
  std::function<bool(TComponent& Instance)> Assigned;
};

/// The published properties and events of one class, in published order.
class TPublishedTable {
 public:
  /// The properties in published order (a derived class's table starts with its base's).
  const std::vector<TPropertyInfo>& Properties() const noexcept { return properties_; }
  /// The events in published order.
  const std::vector<TEventInfo>& Events() const noexcept { return events_; }
  /// The property of that name; null when none.
  const TPropertyInfo* FindProperty(std::string_view Name) const;
  /// The event of that name; null when none.
  const TEventInfo* FindEvent(std::string_view Name) const;

  /// Sets property Name of Instance from its text form. An unknown name raises
  /// "<ClassName>.<Name>: property not found"; a value that does not convert raises with the
  /// context "<ClassName>.<Name>".
  void SetProperty(TComponent& Instance, std::string_view Name, const std::string& Value) const;
  /// The text form of property Name of Instance; an unknown name raises as SetProperty.
  std::string GetProperty(TComponent& Instance, std::string_view Name) const;
  /// Binds event Name of Instance to Method; an unknown name raises "<ClassName>.<Name>: event not found".
  void SetEvent(TComponent& Instance, std::string_view Name, const TMethod& Method) const;
  /// Whether event Name of Instance has a handler; an unknown name raises as SetEvent.
  bool EventAssigned(TComponent& Instance, std::string_view Name) const;

  /// Appends a property; a name already in the table is a mistake of the declaration (std::logic_error).
  void AddProperty(TPropertyInfo Info);
  /// Appends an event; a name already in the table raises as AddProperty.
  void AddEvent(TEventInfo Info);

 private:
  std::vector<TPropertyInfo> properties_;
  std::vector<TEventInfo> events_;
};

/// Raises EConvertError "<ClassName>.<Name>: <Problem>": the one form of the tables' errors.
[[noreturn]] void RaisePublishedError(const TComponent& Instance, std::string_view Name, std::string_view Problem);

/// The position of Value (letter case ignored) in Names; otherwise raises "<Class>.<Name>: invalid value \"<Value>\"".
std::size_t PublishedEnumIndex(const TComponent& Instance, std::string_view Name, const std::vector<std::string>& Names,
                               std::string_view Value);
/// The component named Value among the owner's components (null for an empty Value); otherwise
/// raises "<Class>.<Name>: component \"<Value>\" not found" (also when IsTarget refuses it).
TComponent* PublishedReference(const TComponent& Instance, std::string_view Name, std::string_view Value,
                               bool (*IsTarget)(TComponent*));

/// The text form of a property type: the Variant conversions of the dispatch binder (text,
/// Booleans, numbers) and string lists. Apply hands the value read from Text to F. A type without
/// one cannot be published.
template <class T, class = void>
struct PropertyText {
  template <class F>
  static void Apply(const std::string& Text, F&& Use) {
    Use(VariantTraits<T>::From(Variant(Text)));
  }
  static std::string To(const T& Value) { return VariantTraits<T>::To(Value).AsString(); }
};
template <>
struct PropertyText<TWideStrings> {
  template <class F>
  static void Apply(const std::string& Text, F&& Use) {
    TWideStrings list;
    list.SetTextStr(Text);
    Use(static_cast<const TWideStrings&>(list));
  }
  static std::string To(const TWideStrings& Value) { return Value.GetTextStr(); }
};

/// Builds the published table of class C. Getters and setters are member function pointers of C
/// or callables taking C& first; conversions follow from the getter's result type.
///
///   static const TPublishedTable table = TPublished<TDacQuery>(ComponentPublished())
///       .Property("SQL", [](TDacQuery& Q) -> const TWideStrings& { return Q.SQL(); },
///                 [](TDacQuery& Q, const TWideStrings& V) { Q.SQL().Assign(V); })
///       .Event("OnFetch", &TDacQuery::OnFetch)
///       .Table();
template <class C>
class TPublished {
 public:
  /// A table for C that starts with the entries of Base, the table of C's base class.
  explicit TPublished(const TPublishedTable& Base = TPublishedTable()) : table_(Base) {}

  /// A property of a text, Boolean, number or string-list type.
  template <class G, class S>
  TPublished& Property(std::string Name, G Get, S Set) {
    using T = std::decay_t<std::invoke_result_t<G&, C&>>;
    table_.AddProperty({std::move(Name),
                        [Get](TComponent& I) -> std::string { return PropertyText<T>::To(std::invoke(Get, Self(I))); },
                        [Set](TComponent& I, const std::string& V) {
                          PropertyText<T>::Apply(V, [&](auto&& Value) { std::invoke(Set, Self(I), Value); });
                        }});
    return *this;
  }

  /// A property of an enumeration, written as Names[value]; a name not in Names (letter case
  /// ignored) is refused.
  template <class G, class S>
  TPublished& Enum(std::string Name, G Get, S Set, std::vector<std::string> Names) {
    using E = std::decay_t<std::invoke_result_t<G&, C&>>;
    static_assert(std::is_enum_v<E>, "Enum needs an enumeration getter");
    const std::string name = Name;
    table_.AddProperty({std::move(Name),
                        [Get, Names, name](TComponent& I) -> std::string {
                          const auto value = static_cast<std::size_t>(std::invoke(Get, Self(I)));
                          if (value >= Names.size()) RaisePublishedError(I, name, "value out of range");
                          return Names[value];
                        },
                        [Set, Names, name](TComponent& I, const std::string& V) {
                          std::invoke(Set, Self(I), static_cast<E>(PublishedEnumIndex(I, name, Names, V)));
                        }});
    return *this;
  }

  /// A reference to another component of the same owner, written as its name (empty: none).
  /// A name the owner does not hold, or a component of another class than T, is refused.
  template <class G, class S>
  TPublished& Reference(std::string Name, G Get, S Set) {
    using P = std::decay_t<std::invoke_result_t<G&, C&>>;
    using T = std::remove_pointer_t<P>;
    static_assert(std::is_pointer_v<P> && std::is_base_of_v<TComponent, T>, "Reference needs a component getter");
    const std::string name = Name;
    table_.AddProperty({std::move(Name),
                        [Get](TComponent& I) -> std::string {
                          const T* target = std::invoke(Get, Self(I));
                          return target ? target->GetName() : std::string();
                        },
                        [Set, name](TComponent& I, const std::string& V) {
                          std::invoke(Set, Self(I), static_cast<T*>(PublishedReference(I, name, V, [](TComponent* c) {
                                        return dynamic_cast<T*>(c) != nullptr;
                                      })));
                        }});
    return *this;
  }

  /// An event held in a field of C.
  template <class E>
  TPublished& Event(std::string Name, E C::*Field) {
    return Event(
        std::move(Name), [Field](C& Instance) -> const E& { return Instance.*Field; },
        [Field](C& Instance, E Handler) { Instance.*Field = std::move(Handler); });
  }
  /// An event read and written through accessors (the handler type is the getter's result).
  template <class G, class S>
  TPublished& Event(std::string Name, G Get, S Set) {
    using E = std::decay_t<std::invoke_result_t<G&, C&>>;
    table_.AddEvent({std::move(Name),
                     [Set](TComponent& I, const TMethod& M) { std::invoke(Set, Self(I), M.template As<E>()); },
                     [Get](TComponent& I) { return static_cast<bool>(std::invoke(Get, Self(I))); }});
    return *this;
  }

  /// The finished table.
  TPublishedTable Table() const { return table_; }

 private:
  static C& Self(TComponent& Instance) { return dynamic_cast<C&>(Instance); }

  TPublishedTable table_;
};

/// The table of TComponent: its Name.
const TPublishedTable& ComponentPublished();

}  // namespace voxa
