// TDispatchAdapter: the named, re-pointable wrapper of IDispatchAdapter. Calls go to the wrapped
// object; without one, every call succeeds and does nothing (a script that kept an argument past
// its call holds such an adapter) and only the type information is refused ("Dispatch is nil").
// Thread safety: that of its collection (one request at a time).
#pragma once

#include <string>

#include "interfaces/IDispatchAdapter.h"

namespace voxa {

class TDispatchAdapter : public TInterfacedObject, public IDispatchAdapter, public IDispatch {
 public:
  explicit TDispatchAdapter(std::string Name, Ref<IDispatch> Dispatch = nullptr);

  Ref<IDispatch> GetDispatch() override { return Dispatch_; }
  std::string GetName() override { return Name_; }
  void SetDispatch(const Ref<IDispatch>& Dispatch) override { Dispatch_ = Dispatch; }
  void SetName(const std::string& Name) override { Name_ = Name; }

  /// Forwarded; without an object the call does nothing and gives Empty.
  Variant Invoke(std::string_view name, DispatchKind kind, DispatchArgs& args) override;
  /// Forwarded; without an object every name answers.
  bool HasMember(std::string_view name) const override;
  /// Forwarded; without an object raises "TDispatchAdapter.GetTypeInfo - Dispatch is nil - " + Name.
  const DispatchTable& GetTypeInfo() const override;

 private:
  std::string Name_;
  Ref<IDispatch> Dispatch_;
};

}  // namespace voxa
