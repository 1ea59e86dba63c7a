// THttpHost: the application server's HTTP front-end over libmicrohttpd. A few threads read and
// write the connections (keep-alive, HTTPS through GnuTLS when a certificate is set); a request
// whose body has arrived — a form streamed into fields and temporary files as it comes — becomes
// a TXMLRequest (IncomingRequest.h) and runs on one of the worker threads through the dispatch
// function given at construction; its response then goes out, a file in chunks straight from
// disk. What a client can make the host hold is bounded (THostSettings): an oversized header
// block is answered 431, an oversized body 413, a client too slow with its headers or body 408,
// and nothing else is disturbed. Stop drains the requests in flight.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "interfaces/IXMLRequest.h"
#include "server/web/HostSettings.h"

namespace voxa {

class TXMLApplication;

/// Runs one request to its end; the host sends the response afterwards unless it was sent.
using TDispatchRequest = std::function<void(const Ref<IXMLRequest>&)>;

class THttpHost {
 public:
  /// A host for Application's requests (it may be null in tests: no settings are attached).
  THttpHost(TXMLApplication* Application, THostSettings Settings, TDispatchRequest Dispatch);
  ~THttpHost();
  THttpHost(const THttpHost&) = delete;
  THttpHost& operator=(const THttpHost&) = delete;

  /// Starts listening; raises an Exception when the address, port or certificate cannot be used.
  void Start();
  /// The port listened on (the one picked when the settings asked for port 0).
  std::uint16_t Port() const;
  /// Stops accepting connections, lets the requests in flight finish (those still running after
  /// DrainTimeout are killed and awaited), then closes every connection. Later calls do nothing.
  void Stop();
  /// Requests received and not yet answered to their end.
  int InFlight() const;

  class TImpl;

 private:
  std::unique_ptr<TImpl> impl_;
};

}  // namespace voxa
