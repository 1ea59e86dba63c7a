// The live-request registry: every request object from the end of its construction until its
// destruction, so that the administration can list and kill what is running. Readers hold
// RequestListLock() while they walk RequestList(), and take a reference of their own
// (AcquireRequest, XMLRequest.h) to any request they keep beyond the lock. The registry
// holds plain pointers and never calls the request.
#pragma once

#include <mutex>
#include <vector>

namespace voxa {

class TXMLRequest;

/// The lock of the registry. It exists for the whole life of the process.
std::mutex& RequestListLock();
/// The listed requests, in registration order; walk it only while holding RequestListLock().
std::vector<TXMLRequest*>& RequestList();
/// Appends Request to the registry.
void RegisterRequest(TXMLRequest* Request);
/// Removes the first entry for Request; nothing when it is not listed.
void UnregisterRequest(TXMLRequest* Request);

}  // namespace voxa
