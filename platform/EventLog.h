// The event log: error entries of a named source go to the system log (syslog's local socket,
// RFC 3164 datagrams of the user facility), as Windows event sources report to the event log.
#pragma once

#include <string>
#include <string_view>

namespace voxa {

/// The system log's socket, where every source sends its entries.
inline constexpr const char* kSystemLogSocket = "/dev/log";

/// A registered event source: its entries carry Name (and the process id) as their tag.
class TEventSource {
 public:
  /// A source named Name (characters other than letters, digits, "_", "-" and "." become "_")
  /// reporting to the socket SocketPath.
  explicit TEventSource(std::string_view Name, std::string SocketPath = kSystemLogSocket);

  /// Reports one error entry with the text Message (line breaks and other control characters
  /// become blanks, so one entry stays one line); false when the log did not take it.
  bool ReportError(std::string_view Message) const;
  const std::string& Name() const noexcept { return name_; }

 private:
  std::string name_;
  std::string socketPath_;
};

}  // namespace voxa
