// A private DNS server (dnsmasq) for the resolver tests, started on 127.0.0.1 with a free
// port through scripts/start-dns and stopped when the object goes. Under CI=true a server
// that cannot start fails the test; elsewhere a missing dnsmasq skips it.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/ScriptServer.h"

namespace voxa::testing {

class DnsServer : public ScriptServer {
 public:
  /// Starts dnsmasq with the given record options ("--mx-host=...").
  explicit DnsServer(const std::vector<std::string>& options) : ScriptServer("dns", options) {}

  /// "127.0.0.1:port", as a server entry of the resolver.
  std::string Address() const { return "127.0.0.1:" + std::to_string(Port()); }
};

}  // namespace voxa::testing

/// Skips (outside CI, dnsmasq missing) or fails the test when `server` did not start.
#define REQUIRE_DNS_SERVER(server) VOXA_REQUIRE_SCRIPT_SERVER(server, "DNS test server")
