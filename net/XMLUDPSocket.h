// TXMLUDPSocket: the datagram socket (UDP, protocol 17), base of the DNS resolver.
#pragma once

#include <netinet/in.h>

#include <string_view>

#include "net/XMLSocket.h"

namespace voxa {

/// A TXMLSocket of kind skDatagram and protocol 17.
class TXMLUDPSocket : public TXMLSocket {
 public:
  TXMLUDPSocket();

  /// Connects to a DNS server given as "host" or "host:port" (the port stays as set
  /// otherwise). False when that fails and not RaiseOnFail; with RaiseOnFail the failure
  /// raises ("Cannot connect to DNS " and the host, or the socket error).
  bool ConnectDNS(std::string_view Host, bool RaiseOnFail);
  /// One datagram of up to Count bytes into Buffer (its size becomes the count); From is its sender.
  int ReceiveFrom(IBuffer& Buffer, int Count, sockaddr_in& From);
};

}  // namespace voxa
