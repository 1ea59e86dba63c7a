// The event log over the system log's datagram socket.
#include "platform/EventLog.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <ctime>

namespace voxa {

namespace {

// Reports errors to the system log by sending each as one datagram to a local socket. The
// constructor cleans the name used as tag; ReportError then builds the line from priority, time,
// tag, process id and message, and opens a socket just for that send. Any failure gives false, not
// an exception. The priority works out as 11, so entries start with "<11>".
constexpr int kUserFacilityError = 1 * 8 + 3;  // LOG_USER | LOG_ERR
// A local datagram of this size always fits; a longer message is cut.
constexpr std::size_t kMaxEntry = 8192;

// Works byte by byte: "my app" becomes "my_app", and a two-byte UTF-8 letter becomes two
// underscores.
std::string SafeTag(std::string_view Name) {
  std::string tag;
  for (const char c : Name) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                       c == '-' || c == '.';
    tag += plain ? c : '_';
  }
  return tag.empty() ? std::string("voxa") : tag;
}

}  // namespace

TEventSource::TEventSource(std::string_view Name, std::string SocketPath)
    : name_(SafeTag(Name)), socketPath_(std::move(SocketPath)) {}

bool TEventSource::ReportError(std::string_view Message) const {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The path must leave room for its terminating zero, which the copy below includes.
  if (socketPath_.size() >= sizeof(address.sun_path)) return false;
  std::memcpy(address.sun_path, socketPath_.c_str(), socketPath_.size() + 1);

  char stamp[32] = {};
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  std::strftime(stamp, sizeof stamp, "%b %e %H:%M:%S", &local);
  std::string entry = "<" + std::to_string(kUserFacilityError) + ">" + stamp + " " + name_ + "[" +
                      std::to_string(::getpid()) + "]: ";
  // Control characters, line breaks among them, become spaces, so an entry stays on one line. The
  // unsigned cast keeps UTF-8 bytes from 0x80 up out of the test.
  for (const char c : Message) entry += (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) ? ' ' : c;
  if (entry.size() > kMaxEntry) {
    // entry[end] is the first byte dropped. If a three-byte character starts at 8191, end moves
    // from 8192 to 8191 and the whole character goes.
    std::size_t end = kMaxEntry;
    while (end > 0 && (static_cast<unsigned char>(entry[end]) & 0xC0) == 0x80) --end;  // whole characters only
    entry.resize(end);
  }

  const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const ssize_t sent = ::sendto(fd, entry.data(), entry.size(), MSG_NOSIGNAL,
                                reinterpret_cast<const sockaddr*>(&address), sizeof address);
  ::close(fd);
  return sent == static_cast<ssize_t>(entry.size());
}

}  // namespace voxa
