// Host names, dotted addresses and ports of the sockets: IsIPAddress, ResolveHost,
// GetServicePort, FillSockAddr and GetLocalHostName (IPv4 only, as WinSock 1.1 was).
#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace voxa {

/// True when Text is a strict dotted quad, four decimal parts (the broadcast address
/// 255.255.255.255 is not one); "2130706433" or "0x7f.1" are not.
bool IsIPAddress(std::string_view Text);
/// "0.0.0.0" for an empty Host; a dotted address unchanged; digits and dots that do not
/// parse as one, and the other numeric forms of inet_aton, give empty text; a name (which may
/// start with a digit) is looked up and its first address given as dotted text (empty when unknown).
std::string ResolveHost(std::string_view Host);
/// 0 for an empty Service; the port of a known service name; else the decimal number
/// (EConvertError when it is none or lies outside 0..65535).
std::uint16_t GetServicePort(std::string_view Service);
/// An AF_INET address: any address for an empty Host, else Host resolved; port in network
/// order. A Host that does not resolve raises "WSAHOST_NOT_FOUND".
sockaddr_in FillSockAddr(std::string_view Host, std::string_view Port);
/// The local host name.
std::string GetLocalHostName();
/// The dotted text of an IPv4 address in network order.
std::string FormatIPAddress(in_addr Address);

}  // namespace voxa
