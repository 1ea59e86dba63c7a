// The shared-object adapter.
#include "ziruzud/DispatchAdapter.h"

#include <utility>

namespace voxa {

// Tests the held reference anew on each use, so an object set through SetDispatch serves from the
// next call on.
TDispatchAdapter::TDispatchAdapter(std::string Name, Ref<IDispatch> Dispatch)
    : Name_(std::move(Name)), Dispatch_(std::move(Dispatch)) {}

Variant TDispatchAdapter::Invoke(std::string_view name, DispatchKind kind, DispatchArgs& args) {
  return Dispatch_ ? Dispatch_->Invoke(name, kind, args) : Variant();
}

// Agrees with Invoke, which accepts every name while no object is held.
bool TDispatchAdapter::HasMember(std::string_view name) const { return !Dispatch_ || Dispatch_->HasMember(name); }

const DispatchTable& TDispatchAdapter::GetTypeInfo() const {
  // The result is a reference, so there is nothing neutral to return.
  if (!Dispatch_) throw EOleException("TDispatchAdapter.GetTypeInfo - Dispatch is nil - " + Name_);
  return Dispatch_->GetTypeInfo();
}

}  // namespace voxa
