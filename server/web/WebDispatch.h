// The web entry point: how the host runs a request it received. The request goes to the pool of
// its action, and after a pool redirect to the pool of the action it was sent on to; a failure
// becomes the request's error response. The asynchronous worker runs its requests on the same
// road (DispatchOnActionPools).
#pragma once

#include <memory>
#include <string>

#include "interfaces/IXMLRequest.h"
#include "server/web/HttpHost.h"

namespace voxa {

class TXMLApplication;
class TXMLCollectionPool;

/// The pool that ActionPools maps Action to (no entry: the first pool); raises when the
/// application has no such pool.
std::shared_ptr<TXMLCollectionPool> PoolOfAction(TXMLApplication& Application, const std::string& Action);

/// Runs Request on the pool of its Action; when the dispatch left it unhandled with another
/// Action (a pool redirect), runs that action on its own pool, and so on. An action that comes
/// back raises "Component "%s" not found.", so a redirect ping-pong stops; other failures are
/// raised as they come.
void DispatchOnActionPools(TXMLApplication& Application, const Ref<IXMLRequest>& Request);

/// The host's dispatch for Application: the request log line "RequestStart",
/// DispatchOnActionPools, then "RequestSuccess"; a failure becomes the error response
/// (HandleException), and an action that no pool knows is answered 404 with the request's
/// error body (ACTION_NOT_FOUND). Never raises.
TDispatchRequest WebDispatch(TXMLApplication& Application);

}  // namespace voxa
