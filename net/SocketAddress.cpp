// Name, address and port conversions of the sockets.
#include "net/SocketAddress.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <unistd.h>

#include <cstring>

#include "net/SocketErrors.h"
#include "platform/Exception.h"
#include "platform/rtl/SysUtils.h"

namespace voxa {

bool IsIPAddress(std::string_view Text) {
  // Four decimal parts only: inet_aton's other forms ("2130706433", "0x7f.1", "127.1") would
  // let a text that passed a check as a name reach this machine as an address.
  const std::string text(Text);
  in_addr address{};
  if (inet_pton(AF_INET, text.c_str(), &address) != 1) return false;
  return address.s_addr != INADDR_NONE;
}

std::string FormatIPAddress(in_addr Address) {
  const auto* b = reinterpret_cast<const unsigned char*>(&Address.s_addr);
  return std::to_string(b[0]) + "." + std::to_string(b[1]) + "." + std::to_string(b[2]) + "." + std::to_string(b[3]);
}

std::string ResolveHost(std::string_view Host) {
  if (Host.empty()) return "0.0.0.0";
  if (IsIPAddress(Host)) return std::string(Host);
  // A text of digits and dots that did not parse is no address; a name may start with a digit.
  if (Host.find_first_not_of("0123456789.") == std::string_view::npos) return "";
  // getaddrinfo reads inet_aton's numeric forms as addresses: they are neither names nor addresses.
  const std::string host(Host);
  in_addr numeric{};
  if (inet_aton(host.c_str(), &numeric) != 0) return "";
  addrinfo hints{};
  hints.ai_family = AF_INET;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found) return "";
  const std::string text = FormatIPAddress(reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr);
  freeaddrinfo(found);
  return text;
}

std::uint16_t GetServicePort(std::string_view Service) {
  if (Service.empty()) return 0;
  const std::string service(Service);
  servent entry{};
  servent* found = nullptr;
  char scratch[1024];
  if (getservbyname_r(service.c_str(), nullptr, &entry, scratch, sizeof scratch, &found) == 0 && found)
    return ntohs(static_cast<std::uint16_t>(found->s_port));
  const int port = StrToInt(service);
  if (port < 0 || port > 65535) throw EConvertError("'" + service + "' is not a valid port number");
  return static_cast<std::uint16_t>(port);
}

sockaddr_in FillSockAddr(std::string_view Host, std::string_view Port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  if (!Host.empty()) {
    // An unknown host must not become the broadcast address that a failed parse gives.
    const std::string dotted = ResolveHost(Host);
    if (dotted.empty() || inet_pton(AF_INET, dotted.c_str(), &address.sin_addr) != 1) RaiseSocketError(WSAHOST_NOT_FOUND);
  }
  address.sin_port = htons(GetServicePort(Port));
  return address;
}

std::string GetLocalHostName() {
  char name[256] = {};
  CheckSocketResult(gethostname(name, sizeof name - 1));
  return name;
}

}  // namespace voxa
