// TComponent: stand-in for the VCL's component base: a name, an owner that frees the components
// it owns, the loading and destroying states, and free notifications between components that
// refer to each other (so that neither keeps a pointer to the other once it is gone), and the
// owned components by index or name.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Exception.h"
#include "platform/rtl/Persistent.h"

namespace voxa {

/// A component's name or ownership refused ("A component named X already exists").
VOXA_DECLARE_EXCEPTION(EComponentError, Exception);

/// What happened to the component a notification is about.
enum TOperation { opInsert, opRemove };

/// Components with an owner are created with new; the owner deletes them.
class TComponent : public TPersistent {
 public:
  /// A component owned by AOwner, or by its creator when AOwner is null.
  explicit TComponent(TComponent* AOwner);
  /// Sends the removal notifications, frees the owned components and leaves the owner.
  ~TComponent() override;
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;

  /// The component's name (used in messages).
  const std::string& GetName() const noexcept { return FName; }
  virtual void SetName(std::string Value) { FName = std::move(Value); }
  /// The owner, or null.
  TComponent* GetOwner() const noexcept { return FOwner; }
  /// True between Loading and the end of Loaded (csLoading).
  bool IsLoading() const noexcept { return FLoading; }
  /// True once destruction has begun (csDestroying).
  bool IsDestroying() const noexcept { return FDestroying; }
  /// Marks the component as being loaded, as the form reader does before it sets streamed properties.
  void Loading() noexcept { FLoading = true; }
  /// Ends loading: calls Loaded.
  void EndLoading() { Loaded(); }
  /// Both components are told (Notification opRemove) when the other one goes.
  void FreeNotification(TComponent* AComponent);
  /// Undoes FreeNotification.
  void RemoveFreeNotification(TComponent* AComponent);
  /// Frees the component: BeforeDestruction while the object is whole, then delete. Null does nothing.
  static void Free(TComponent* AComponent);
  /// Deleter for owning pointers (TComponentPtr): Free.
  struct Deleter {
    void operator()(TComponent* AComponent) const { Free(AComponent); }
  };

  /// Number of owned components.
  int GetComponentCount() const noexcept { return static_cast<int>(FComponents.size()); }
  /// Owned component Index, in creation order; EListError "List index out of bounds (<Index>)" outside.
  TComponent* GetComponents(int Index) const;
  /// The owned component of that name (letter case ignored); null for none or an empty name.
  TComponent* FindComponent(std::string_view AName) const;

  const char* ClassName() const noexcept override { return "TComponent"; }

 protected:
  /// Called by Free and by the owner before the component is deleted, while the derived object is
  /// still whole (the place of handlers that reach the derived part, such as OnDestroy).
  virtual void BeforeDestruction() {}
  /// Called when loading ends; the base clears the loading state.
  virtual void Loaded() { FLoading = false; }
  /// Told about the removal of a component this one asked about, or of a sibling.
  virtual void Notification(TComponent* AComponent, TOperation Operation);
  /// Marks the component as being destroyed; a derived destructor calls it first.
  void Destroying() noexcept { FDestroying = true; }
  /// Sends the removal notifications now, while the derived object is still whole; later calls do nothing.
  void NotifyDestruction();

 private:
  void Unlink(TComponent* AComponent);

  std::string FName;
  TComponent* FOwner = nullptr;
  std::vector<TComponent*> FComponents;
  std::vector<TComponent*> FFreeNotifies;
  bool FLoading = false;
  bool FDestroying = false;
  bool FNotified = false;
};

/// An owning pointer that frees its component with TComponent::Free.
template <class T>
using TComponentPtr = std::unique_ptr<T, TComponent::Deleter>;

}  // namespace voxa
