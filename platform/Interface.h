// Reference-counted interfaces in place of COM's IUnknown: IInterface with atomic
// AddRef/Release, implemented once by TInterfacedObject, and the smart pointer Ref<T>.
// Interfaces derive virtually from IInterface so that an object implementing several
// of them has one reference count; interface queries are dynamic_cast.
#pragma once

#include <atomic>
#include <cstddef>
#include <utility>

#include "platform/Exception.h"
#include "platform/Object.h"

namespace voxa {

/// Root of every reference-counted interface.
class IInterface {
 public:
  virtual int AddRef() noexcept = 0;
  virtual int Release() noexcept = 0;

 protected:
  virtual ~IInterface() = default;
};

/// Implements the reference count; the object deletes itself when the count drops to 0.
/// A new object starts at 0: the first Ref<T> that takes it owns it.
class TInterfacedObject : public TObject, public virtual IInterface {
 public:
  int AddRef() noexcept override { return refCount_.fetch_add(1, std::memory_order_relaxed) + 1; }
  int Release() noexcept override {
    const int left = refCount_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) delete this;
    return left;
  }
  int RefCount() const noexcept { return refCount_.load(std::memory_order_relaxed); }
  /// Adds a reference only while the object is alive (count above 0): for registries that list
  /// objects without owning them and may meet one whose destruction has begun.
  bool TryAddRef() noexcept {
    int n = refCount_.load(std::memory_order_relaxed);
    while (n > 0)
      if (refCount_.compare_exchange_weak(n, n + 1, std::memory_order_relaxed)) return true;
    return false;
  }

 protected:
  ~TInterfacedObject() override = default;

 private:
  std::atomic<int> refCount_{0};
};

/// Intrusive smart pointer to a reference-counted object or interface.
template <class T>
class Ref {
 public:
  Ref() noexcept = default;
  Ref(std::nullptr_t) noexcept {}
  Ref(T* p) noexcept : p_(p) { if (p_) p_->AddRef(); }
  Ref(const Ref& o) noexcept : Ref(o.p_) {}
  Ref(Ref&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  Ref(const Ref<U>& o) noexcept : Ref(o.get()) {}
  ~Ref() { if (p_) p_->Release(); }

  Ref& operator=(Ref o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }

  T* get() const noexcept { return p_; }
  T* operator->() const noexcept { return p_; }
  T& operator*() const noexcept { return *p_; }
  explicit operator bool() const noexcept { return p_ != nullptr; }
  friend bool operator==(const Ref& a, const Ref& b) noexcept { return a.p_ == b.p_; }
  friend bool operator==(const Ref& a, std::nullptr_t) noexcept { return a.p_ == nullptr; }

  void reset() noexcept { Ref().swap(*this); }
  void swap(Ref& o) noexcept { std::swap(p_, o.p_); }

 private:
  T* p_ = nullptr;
};

/// Creates a reference-counted object and returns the first reference to it.
template <class T, class... Args>
Ref<T> MakeRef(Args&&... args) {
  return Ref<T>(new T(std::forward<Args>(args)...));
}

/// The interface query: `To` when `p` implements it, else null.
template <class To, class From>
Ref<To> Supports(const Ref<From>& p) noexcept {
  return Ref<To>(dynamic_cast<To*>(p.get()));
}

/// The `as` cast: raises EIntfCastError "Interface not supported" when `p` does not implement `To`.
template <class To, class From>
Ref<To> As(const Ref<From>& p) {
  if (!p) return nullptr;
  To* q = dynamic_cast<To*>(p.get());
  if (!q) throw EIntfCastError("Interface not supported");
  return Ref<To>(q);
}

}  // namespace voxa
