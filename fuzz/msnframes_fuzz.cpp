// Messaging frames: the first byte chooses how the bytes are cut into the chunks a connection
// delivers; every frame read is taken apart as the client does (command, payload length,
// MIME header and body, charset). The same bytes read in one chunk give the same frames.
// Library: net
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/WideStrings.h"
#include "fuzz/FuzzInput.h"
#include "net/MSNProtocol.h"
#include "platform/Exception.h"

namespace {

// The frames of Bytes delivered in chunks of Step bytes (0: one chunk); false when the reader refused.
bool ReadFrames(std::string_view Bytes, std::size_t Step, std::vector<voxa::TMSNFrame>& Frames) {
  voxa::TMSNFrameReader reader("fuzz");
  try {
    std::size_t at = 0;
    do {
      const std::size_t n = Step == 0 ? Bytes.size() : std::min(Step, Bytes.size() - at);
      reader.Feed(Bytes.substr(at, n));
      at += n;
      voxa::TMSNFrame frame;
      while (reader.Next(frame)) Frames.push_back(frame);
      reader.Keep();
    } while (at < Bytes.size());
  } catch (const voxa::Exception&) {
    return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  voxa::fuzz::FuzzInput input(Data, Size);
  const std::size_t step = 1 + input.Byte() % 64;
  const std::string_view bytes = input.Rest();

  std::vector<voxa::TMSNFrame> frames;
  const bool read = ReadFrames(bytes, step, frames);
  for (const voxa::TMSNFrame& frame : frames) {
    voxa::MSNCommandName(frame.Line);
    voxa::IsMSNCommand(voxa::MSNCommandName(frame.Line));
    voxa::TWideStrings tokens;
    voxa::SplitText(frame.Line, " ", tokens);
    if (!frame.IsMessage) continue;
    voxa::MIMEHeader(frame.Payload);
    voxa::MIMEBody(frame.Payload);
    voxa::MIMEContentType(frame.Payload);
    voxa::MIMECharset(frame.Payload);
    voxa::MSNURLDecode(frame.Payload);
  }

  std::vector<voxa::TMSNFrame> whole;
  if (read && ReadFrames(bytes, 0, whole)) {
    // A CR LF right after a payload is skipped only at the end of a chunk, so cut reads may
    // see extra empty lines; the frames with content must be the same.
    auto content = [](const std::vector<voxa::TMSNFrame>& list) {
      std::vector<std::string> out;
      for (const auto& f : list)
        if (f.Line != "\r\n") out.push_back(f.Line + '\0' + f.Payload);
      return out;
    };
    if (content(frames) != content(whole)) std::abort();
  }
  return 0;
}
