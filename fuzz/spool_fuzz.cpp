// Spool documents: any bytes as a spool file, through header detection and both layouts'
// extraction, with and without the e-mail exclusion, and the small routines on what was read.
// Library: scanner
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "scanner/SpoolParser.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  const std::string_view text(reinterpret_cast<const char*>(Data), Size);
  const auto filter = [](const std::string& address) { return address.find("x") == 0 ? std::string() : address; };
  for (const bool filtered : {false, true}) {
    const auto document = filtered ? voxa::ParseSpoolDocument(text, filter) : voxa::ParseSpoolDocument(text);
    if (!document) continue;
    voxa::GetTypeDocCode(document->TypeDocument);
    voxa::GetDocNumberPart(document->FullNumber, 1);
    voxa::GetDocNumberPart(document->FullNumber, 2);
    voxa::IsValidEmail(document->email);
  }
  voxa::IsValidEmail(text);
  return 0;
}
