// IDispatchAdapter: the named, re-pointable wrapper through which the collection shares
// framework objects and call arguments with its scripts. Scripts hold the adapter, never the
// object, so the object can be swapped per request and cut off after a call. Directly called
// (not script-visible); used on the thread of the request that holds the collection.
#pragma once

#include <string>

#include "platform/Dispatch.h"

namespace voxa {

/// A shared name and the object it currently stands for (none allowed).
class IDispatchAdapter : public virtual IInterface {
 public:
  /// The wrapped object; none when the adapter points at nothing.
  virtual Ref<IDispatch> GetDispatch() = 0;
  /// The shared name.
  virtual std::string GetName() = 0;
  /// Points the adapter at Dispatch (none cuts it off).
  virtual void SetDispatch(const Ref<IDispatch>& Dispatch) = 0;
  virtual void SetName(const std::string& Name) = 0;
};

}  // namespace voxa
