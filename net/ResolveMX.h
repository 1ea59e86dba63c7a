// Mail-exchanger lookup over a list of DNS servers: ResolveMX asks each server in turn (three
// tries each) for the MX records of a domain and returns the mail hosts, best preference
// first, with their addresses where the reply carries them (keeping the names).
#pragma once

#include <string>
#include <string_view>

#include "foundation/WideStrings.h"
#include "net/DNSResolver.h"

namespace voxa {

/// Fills Hosts with the mail hosts of Domain, asking the servers of the comma text DNSServers
/// ("host" or "host:port") in turn: a server that does not answer is asked three times, one
/// that reports a failure once, before the next is asked. Status is empty on success,
/// "DNS_FAILED" when a server said the name does not exist, "DNS_NULL_MX" when the domain
/// takes no mail (Hosts empty). Raises "XMLSMTP.ResolveMX - DNS is empty", "All DNS tried
/// unsuccessfully" or the last server's connection failure.
void ResolveMX(std::string_view DNSServers, std::string_view Domain, int TimeOut, TWideStrings& Hosts,
               std::string& Status);
/// One MX query of Domain; True when Hosts were found, else Status tells why (as Resolve, or
/// "DNS_NULL_MX"). Any exception sets Status "400" and goes on.
bool QueryMX(TXMLDNSResolver& Resolver, std::string_view Domain, std::string& Status, std::string_view DNSServer,
             TWideStrings& Hosts);
/// The hosts of Resolver's Results: exchangers (replaced by "address=name" items when the
/// reply has A records for them) sorted by preference; else the A records as "address=name";
/// else Domain itself.
/// A null MX (exchange ".") is no host: when it is the only exchanger, Hosts stays empty.
/// Each item's Data is its preference.
void ExtractMXHosts(TXMLDNSResolver& Resolver, TWideStrings& Hosts, std::string_view Domain);

}  // namespace voxa
