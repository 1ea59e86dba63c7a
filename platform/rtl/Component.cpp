// TComponent: ownership, the owned components by index and name, and free notifications.
#include "platform/rtl/Component.h"

#include <algorithm>
#include <string>

#include "platform/rtl/SysUtils.h"

namespace voxa {

// Keeps two kinds of links between components: ownership, where an owner holds its components in
// creation order and deletes them, and mutual free notifications. On destruction NotifyDestruction
// first detaches the object from its owner and linked components, then the destructor frees what
// it owns. An owned component must therefore come from new.
TComponent::TComponent(TComponent* AOwner) : FOwner(AOwner) {
  if (FOwner) FOwner->FComponents.push_back(this);
}

TComponent::~TComponent() {
  Destroying();
  NotifyDestruction();
  // Owned components go last first; each one's owner link is cut before it is freed.
  while (!FComponents.empty()) {
    TComponent* child = FComponents.back();
    FComponents.pop_back();
    child->FOwner = nullptr;
    child->BeforeDestruction();
    delete child;
  }
}

void TComponent::Free(TComponent* AComponent) {
  if (!AComponent) return;
  // Must run before delete: inside the base destructor a virtual call no longer reaches the
  // derived override.
  AComponent->BeforeDestruction();
  delete AComponent;
}

TComponent* TComponent::GetComponents(int Index) const {
  if (Index < 0 || Index >= GetComponentCount())
    throw EListError("List index out of bounds (" + std::to_string(Index) + ")");
  return FComponents[static_cast<std::size_t>(Index)];
}

TComponent* TComponent::FindComponent(std::string_view AName) const {
  // Unnamed components have an empty name, so an empty search would otherwise match the first of
  // them.
  if (AName.empty()) return nullptr;
  for (TComponent* component : FComponents)
    if (SameText(component->FName, AName)) return component;
  return nullptr;
}

void TComponent::FreeNotification(TComponent* AComponent) {
  if (!AComponent || AComponent == this) return;
  // Each side lists the other at most once.
  if (std::find(FFreeNotifies.begin(), FFreeNotifies.end(), AComponent) == FFreeNotifies.end())
    FFreeNotifies.push_back(AComponent);
  if (std::find(AComponent->FFreeNotifies.begin(), AComponent->FFreeNotifies.end(), this) == AComponent->FFreeNotifies.end())
    AComponent->FFreeNotifies.push_back(this);
}

void TComponent::RemoveFreeNotification(TComponent* AComponent) {
  if (!AComponent) return;
  Unlink(AComponent);
  AComponent->Unlink(this);
}

void TComponent::Unlink(TComponent* AComponent) {
  FFreeNotifies.erase(std::remove(FFreeNotifies.begin(), FFreeNotifies.end(), AComponent), FFreeNotifies.end());
}

void TComponent::Notification(TComponent* AComponent, TOperation Operation) {
  if (Operation == opRemove) Unlink(AComponent);
}

void TComponent::NotifyDestruction() {
  if (FNotified) return;
  FNotified = true;
  if (FOwner && !FOwner->FDestroying) {
    TComponent* owner = FOwner;
    owner->FComponents.erase(std::remove(owner->FComponents.begin(), owner->FComponents.end(), this), owner->FComponents.end());
    FOwner = nullptr;
    owner->Notification(this, opRemove);
    // The copy keeps the loop's iterators valid if a handler adds a component to the owner. A
    // sibling also linked by FreeNotification can be told twice, so handlers must accept repeats.
    const std::vector<TComponent*> siblings = owner->FComponents;
    for (TComponent* sibling : siblings) sibling->Notification(this, opRemove);
  }
  while (!FFreeNotifies.empty()) {
    TComponent* other = FFreeNotifies.back();
    FFreeNotifies.pop_back();
    // Cut here because an override of Notification need not call the base.
    other->Unlink(this);
    other->Notification(this, opRemove);
  }
}

}  // namespace voxa
