// The component class registry: class name (letter case ignored) to the class's constructor and
// its published table, as module descriptions and the configuration create and set components by
// name. The server's own classes are one table in ComponentClasses.cpp; applications add theirs
// (their descendants of the event components, for instance) with RegisterComponentClass before the
// host runs. Entries are never removed, so a pointer to one may be kept. Lookups and registrations
// may come from any thread.
#pragma once

#include <string>
#include <string_view>

#include "platform/rtl/Component.h"
#include "server/PublishedTable.h"

namespace voxa {

/// A component class that can be created by name.
struct TComponentClass {
  /// The name the class reports (ClassName()).
  std::string ClassName;
  /// Creates a component owned by Owner (the owner frees it).
  TComponent* (*Create)(TComponent* Owner) = nullptr;
  /// The class's published properties and events.
  const TPublishedTable& (*Published)() = nullptr;
};

/// The constructor of a TComponentClass entry for class C.
template <class C>
TComponent* NewComponent(TComponent* Owner) {
  return new C(Owner);
}

/// Adds an application's component class; a name the registry holds already raises
/// EFilerError "A class named <ClassName> already exists".
void RegisterComponentClass(TComponentClass Class);
/// The class of that name; null when none is registered.
const TComponentClass* FindComponentClass(std::string_view ClassName);
/// The class of that name; EFilerError "Class <ClassName> not found" when none is registered.
const TComponentClass& GetComponentClass(std::string_view ClassName);

/// The published table of Instance's class: a module's from its class description, any other
/// component's from the registry by its ClassName(); null for a class not registered.
const TPublishedTable* FindPublishedTable(TComponent& Instance);
/// The published table of Instance's class; EFilerError "Class <ClassName> not found" when none.
const TPublishedTable& GetPublishedTable(TComponent& Instance);

}  // namespace voxa
