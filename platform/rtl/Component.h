// TComponent: stand-in for the VCL's component base: a name, an owner that frees the components
// it owns, the loading and destroying states, and free notifications between components that
// refer to each other (so that neither keeps a pointer to the other once it is gone).
#pragma once

#include <string>
#include <vector>

#include "platform/rtl/Persistent.h"

namespace voxa {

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
  void SetName(std::string Value) { FName = std::move(Value); }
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

  const char* ClassName() const noexcept override { return "TComponent"; }

 protected:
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

}  // namespace voxa
