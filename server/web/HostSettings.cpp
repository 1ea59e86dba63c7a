// Reading the host settings.
#include "server/web/HostSettings.h"

#include <charconv>
#include <limits>

#include "platform/Exception.h"

namespace voxa {

namespace {

// An empty setting leaves target at its default. The text is read as 64 bits and then checked
// against T, so port 70000 raises instead of wrapping to 4464. Signs, spaces and trailing
// characters raise too.
template <typename T>
void ReadNumber(const Ref<IXMLContext2>& settings, const std::string& name, T& target, T minimum) {
  const std::string text = settings->GetServerValue(name);
  if (text.empty()) return;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value < static_cast<std::uint64_t>(minimum) ||
      value > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
    throw Exception("Invalid value of the setting " + name + ": " + text);
  target = static_cast<T>(value);
}

void ReadText(const Ref<IXMLContext2>& settings, const std::string& name, std::string& target) {
  const std::string text = settings->GetServerValue(name);
  if (!text.empty()) target = text;
}

// whole is the complete ADDR:PORT text and serves only the message. An empty port raises, while 0
// is accepted.
std::uint16_t ParsePort(const std::string& text, const std::string& whole) {
  unsigned value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || value > 65535)
    throw Exception("Invalid listening address (ADDR:PORT expected): " + whole);
  return static_cast<std::uint16_t>(value);
}

}  // namespace

THostSettings ReadHostSettings(const Ref<IXMLContext2>& Settings) {
  THostSettings s;
  // Without settings the defaults of THostSettings hold.
  if (!Settings) return s;
  ReadText(Settings, "VOXA_ListenAddress", s.Address);
  ReadNumber<std::uint16_t>(Settings, "VOXA_ListenPort", s.Port, 0);
  ReadText(Settings, "VOXA_ScriptName", s.ScriptName);
  ReadText(Settings, "VOXA_DefaultAction", s.DefaultAction);
  ReadNumber<unsigned>(Settings, "VOXA_HostThreads", s.IOThreads, 1);
  // At least one worker is required: with none, a dispatched request would stay in the host's
  // queue and its connection would stay suspended.
  ReadNumber<unsigned>(Settings, "VOXA_HostWorkers", s.Workers, 1);
  ReadNumber<std::size_t>(Settings, "VOXA_MaxHeaderSize", s.MaxHeaderSize, 1024);
  ReadNumber<std::int64_t>(Settings, "VOXA_MaxBodySize", s.MaxBodySize, 0);
  ReadNumber<unsigned>(Settings, "VOXA_MaxFormFields", s.MaxFormFields, 1);
  ReadNumber<unsigned>(Settings, "VOXA_MaxConnections", s.MaxConnections, 1);
  ReadNumber<unsigned>(Settings, "VOXA_RequestTimeout", s.RequestTimeoutMs, 1);
  ReadNumber<unsigned>(Settings, "VOXA_KeepAliveTimeout", s.KeepAliveTimeoutSeconds, 1);
  ReadNumber<unsigned>(Settings, "VOXA_DrainTimeout", s.DrainTimeoutMs, 0);
  ReadText(Settings, "VOXA_CertificateFile", s.CertificateFile);
  ReadText(Settings, "VOXA_CertificateKeyFile", s.CertificateKeyFile);
  ReadText(Settings, "VOXA_UploadTempDir", s.UploadTempDir);
  // The script name is a single path segment of the URL, and each of these characters would end
  // it.
  if (s.ScriptName.find_first_of("/?#") != std::string::npos)
    throw Exception("Invalid value of the setting VOXA_ScriptName: " + s.ScriptName);
  return s;
}

void SetListenAddress(THostSettings& Settings, const std::string& AddressAndPort) {
  // The last colon separates the port, so "[::1]:8080" gives "[::1]" and "8080"; the brackets are
  // then stripped to leave "::1". A text with no colon, or with nothing before it, raises.
  const std::size_t colon = AddressAndPort.rfind(':');
  if (colon == std::string::npos || colon == 0)
    throw Exception("Invalid listening address (ADDR:PORT expected): " + AddressAndPort);
  std::string address = AddressAndPort.substr(0, colon);
  if (address.size() > 2 && address.front() == '[' && address.back() == ']') address = address.substr(1, address.size() - 2);
  // ParsePort may raise, so it runs before either field is assigned: a bad text leaves Settings as
  // it was.
  Settings.Port = ParsePort(AddressAndPort.substr(colon + 1), AddressAndPort);
  Settings.Address = address;
}

}  // namespace voxa
