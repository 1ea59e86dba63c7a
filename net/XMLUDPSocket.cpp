// The datagram socket.
#include "net/XMLUDPSocket.h"

#include <string>

namespace voxa {

TXMLUDPSocket::TXMLUDPSocket() {
  Kind = skDatagram;
  Protocol = 17;
  LogCategory = "TXMLUDPSocket";
}

bool TXMLUDPSocket::ConnectDNS(std::string_view Host, bool RaiseOnFail) {
  bool result = false;
  try {
    const std::size_t colon = Host.find(':');
    if (colon == std::string_view::npos) {
      this->Host = std::string(Host);
    } else {
      this->Host = std::string(Host.substr(0, colon));
      Port = std::string(Host.substr(colon + 1));
    }
    result = Connect();
    if (!result) throw Exception("Cannot connect to DNS " + std::string(Host));
    return result;
  } catch (const Exception&) {
    if (result) Disconnect();
    if (RaiseOnFail) throw;
    return false;
  }
}

}  // namespace voxa
