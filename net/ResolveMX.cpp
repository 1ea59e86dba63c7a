// Mail-exchanger lookup over a list of DNS servers.
#include "net/ResolveMX.h"

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "foundation/TraceLog.h"

namespace voxa {

namespace {

// "address=name": the client connects to the address and checks the server's certificate
// against the name, for which it is issued.
std::string AddressItem(const TARecord& a) { return a.Address + "=" + a.RRName; }

}  // namespace

void ExtractMXHosts(TXMLDNSResolver& Resolver, TWideStrings& Hosts, std::string_view Domain) {
  Hosts.Clear();
  std::vector<std::pair<std::string, int>> hosts;  // host and preference, in reply order
  std::vector<std::string> addresses;
  bool nullMX = false;
  const TQueryResult& results = Resolver.Results;
  for (int i = 0; i < results.Count(); ++i) {
    TResultRecord* record = results.Items(i);
    if (auto* mx = dynamic_cast<TMXRecord*>(record)) {
      // The exchange "." (RFC 7505) names no host: the domain takes no mail.
      if (mx->Exchange.empty()) {
        nullMX = true;
        continue;
      }
      const std::size_t item = hosts.size();
      hosts.emplace_back(mx->Exchange, mx->Preference);
      bool replaced = false;
      for (int j = 0; j < results.Count(); ++j) {
        auto* a = dynamic_cast<TARecord*>(results.Items(j));
        if (!a || a->RRName != mx->Exchange) continue;
        if (!replaced) {
          hosts[item].first = AddressItem(*a);
          replaced = true;
        } else {
          hosts.emplace_back(AddressItem(*a), mx->Preference);
        }
      }
    } else if (auto* a = dynamic_cast<TARecord*>(record)) {
      addresses.push_back(AddressItem(*a));
    }
  }
  // Stable, so that equal preferences keep the reply's order.
  std::stable_sort(hosts.begin(), hosts.end(), [](const auto& l, const auto& r) { return l.second < r.second; });
  for (const auto& [host, preference] : hosts) Hosts.AddData(host, preference);
  if (Hosts.GetCount() > 0 || nullMX) return;
  for (const std::string& address : addresses) Hosts.Add(address);
  if (Hosts.GetCount() == 0) Hosts.Add(Domain);
}

bool QueryMX(TXMLDNSResolver& Resolver, std::string_view Domain, std::string& Status, std::string_view DNSServer,
             TWideStrings& Hosts) {
  try {
    Status.clear();
    Resolver.Resolve(Domain, Status);
    if (!Status.empty()) return false;
    ExtractMXHosts(Resolver, Hosts, Domain);
    if (Hosts.GetCount() == 0) {
      Status = "DNS_NULL_MX";
      return false;
    }
    if (LogInfoEnabled)
      LogInfo(Logger, nullptr, "TXMLSMTP",
              "MX found: " + Hosts.GetCommaText() + " for " + std::string(Domain) + "from DNS[" + std::string(DNSServer) +
                  "]");
    return true;
  } catch (const Exception&) {
    Status = "400";
    throw;
  }
}

void ResolveMX(std::string_view DNSServers, std::string_view Domain, int TimeOut, TWideStrings& Hosts,
               std::string& Status) {
  if (DNSServers.empty()) throw Exception("XMLSMTP.ResolveMX - DNS is empty");
  Hosts.Clear();
  TXMLDNSResolver resolver;
  TWideStrings servers;
  servers.SetCommaText(DNSServers);
  for (int i = 0; i < servers.GetCount(); ++i) {
    const std::string& server = servers.Get(i);
    resolver.Port = "53";
    if (!resolver.ConnectDNS(server, i == servers.GetCount() - 1)) {
      if (LogInfoEnabled) LogInfo(Logger, nullptr, "TXMLSMTP", "Cannot connect to DNS " + server);
      continue;
    }
    resolver.Results.Clear();
    resolver.RecursionDesired = true;
    resolver.QueryTypes = {qtMX};
    resolver.TimeOut = TimeOut;
    // A server that answered is not asked again: it would answer the same.
    for (int attempt = 0; attempt < 3; ++attempt) {
      if (QueryMX(resolver, Domain, Status, server, Hosts)) return;
      if (Status != "DNS_CONNECT_FAILED") break;
    }
    // A name that does not exist or takes no mail ends the search; a failing server does not.
    if (Status == "DNS_FAILED" || Status == "DNS_NULL_MX") return;
    if (LogInfoEnabled)
      LogInfo(Logger, nullptr, "TXMLSMTP", "DNS Error " + Status + " with " + server + " => trying another DNS");
    resolver.Disconnect();
  }
  throw Exception("All DNS tried unsuccessfully");
}

}  // namespace voxa
