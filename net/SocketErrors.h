// Socket failures by their WinSock names: the table of error names (WSAErrorNames), the
// mapping of POSIX errno values to WinSock error numbers, and CheckSocketResult, which turns
// a failed socket call into an exception whose message is the error's name ("WSAECONNREFUSED")
// or "Socket error #" and the number. Stands in for WinSock's error reporting.
#pragma once

#include <string>

#include "interfaces/IXMLContext.h"
#include "platform/Exception.h"

namespace voxa {

/// A failed socket call; ErrorCode is the WinSock error number (or the errno without one).
class ESocketError : public Exception {
 public:
  ESocketError(std::string message, int errorCode) : Exception(std::move(message)), errorCode_(errorCode) {}
  int ErrorCode() const noexcept { return errorCode_; }
  const char* ClassName() const noexcept override { return "ESocketError"; }
  [[noreturn]] void RaiseWithMessage(std::string message) const override {
    ESocketError copy(*this);
    copy.SetMessage(std::move(message));
    throw copy;
  }

 private:
  int errorCode_;
};

/// The value a failed socket call returns.
inline constexpr int SOCKET_ERROR = -1;

/// WinSock error numbers that the code tests by name.
inline constexpr int WSAEWOULDBLOCK = 10035;
inline constexpr int WSAEADDRNOTAVAIL = 10049;
inline constexpr int WSAETIMEDOUT = 10060;
inline constexpr int WSAHOST_NOT_FOUND = 11001;

/// Decimal WinSock error number -> error name; filled once by InitWSAErrorNames.
Ref<IXMLContext> WSAErrorNames();
/// Creates and fills WSAErrorNames (51 names); later calls do nothing. Thread-safe.
void InitWSAErrorNames();
/// The WinSock error number of a POSIX errno value; the errno itself when WinSock has none.
int WSAErrorFromErrno(int Errno);
/// The name of a WinSock error number, or "Socket error #" and the number.
std::string SocketErrorText(int WSAError);
/// Raises ESocketError for a WinSock error number.
[[noreturn]] void RaiseSocketError(int WSAError);
/// Returns Result unless it is SOCKET_ERROR; then raises for the current errno.
int CheckSocketResult(int Result);

}  // namespace voxa
