// DNS replies: any bytes as the reply to an MX and A query for "mail.test", through the
// resolver's reply check and record decoding; then each record's fields are read.
// Library: net
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "net/DNSResolver.h"
#include "platform/Exception.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  const std::string_view reply(reinterpret_cast<const char*>(Data), Size);
  voxa::TXMLDNSResolver resolver;
  resolver.QueryTypes = {voxa::qtA, voxa::qtMX};
  resolver.BuildQuery("mail.test");
  // The reply's own identifier, so that replies get past the identifier check.
  if (Size >= 2) resolver.QueryID = static_cast<std::uint16_t>(Data[0] << 8 | Data[1]);
  try {
    resolver.CheckReply(reply);
  } catch (const voxa::Exception&) {
  }
  for (int i = 0; i < resolver.Results.Count(); ++i) {
    const voxa::TResultRecord* record = resolver.Results.Items(i);
    if (record->RDLength != static_cast<std::int32_t>(record->RData.size())) std::abort();
  }
  int pos = 1;
  try {
    voxa::ReadName(reply, pos);
    voxa::ReadCharString(reply, pos);
  } catch (const voxa::Exception&) {
  }
  return 0;
}
