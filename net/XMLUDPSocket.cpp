// The datagram socket.
#include "net/XMLUDPSocket.h"

#include <sys/socket.h>

#include <cerrno>
#include <string>

#include "net/SocketErrors.h"

namespace voxa {

// Points a datagram socket at a DNS server by filling the inherited Host and Port before Connect,
// and reads single datagrams from the inherited Handle together with their sender's address.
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
      // The first colon splits the text: "dns1:5353" gives Host "dns1" and Port "5353".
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

int TXMLUDPSocket::ReceiveFrom(IBuffer& Buffer, int Count, sockaddr_in& From) {
  // recvfrom writes straight into the buffer's memory, so a Count above its capacity is refused
  // before the call.
  if (Count < 0 || Count > Buffer.GetCapacity())
    throw EBufferError("TXMLUDPSocket.ReceiveFrom - count " + std::to_string(Count) + " outside the capacity " +
                       std::to_string(Buffer.GetCapacity()));
  ssize_t received;
  do {
    // recvfrom overwrites length with the size of the sender's address, so each retry after a
    // signal sets it anew.
    socklen_t length = sizeof From;
    received = ::recvfrom(Handle, Buffer.GetData(), static_cast<std::size_t>(Count), 0,
                          reinterpret_cast<sockaddr*>(&From), &length);
  } while (received < 0 && errno == EINTR);
  CheckSocketResult(static_cast<int>(received));
  Buffer.SetSize(static_cast<int>(received));
  return static_cast<int>(received);
}

}  // namespace voxa
