// TXMLHTTP's request bodies: the form body, the multipart/form-data upload built whole in
// memory, and the single-stream upload read from its stream in blocks.
#include <algorithm>
#include <cstring>
#include <random>

#include "net/detail/XMLHTTPHandles.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/SysUtils.h"

namespace voxa {
namespace {

// Every write to the connection is at most this long, with progress reported after each.
constexpr std::size_t kUploadBlock = 8192;

bool KeptByFormEncode(unsigned char c) {
  if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return true;
  // strchr also finds the closing zero of its string, so without the first test a zero byte would
  // count as kept.
  return c != 0 && std::strchr("!$'()*-.@_", c) != nullptr;
}

// A name inside a quoted Content-Disposition parameter: a quote or a line break would end it early.
std::string QuotedPartName(std::string_view name) {
  std::string out;
  for (char c : name) {
    if (c == '"') out += "%22";
    else if (c == '\r') out += "%0D";
    else if (c == '\n') out += "%0A";
    else out += c;
  }
  return out;
}

std::string FieldPart(std::string_view name, std::string_view value, std::string_view delimiter) {
  // A part ends with the delimiter of the next one. The caller therefore writes the first
  // delimiter itself, and the last one becomes the end of the body.
  return "Content-Disposition: form-data; name=\"" + QuotedPartName(name) + "\"\r\n\r\n" + std::string(value) + "\r\n" +
         std::string(delimiter);
}

std::string FilePartHeader(std::string_view fileName) {
  return "Content-Disposition: form-data; name=\"DataFile\"; filename=\"" + QuotedPartName(fileName) +
         "\"\r\nContent-Type: application/octet-stream\r\n\r\n";
}

TStream* UploadStream(const TWideStrings& streams, int index) {
  // dynamic_cast gives null for a null object and for one that is no stream, so both raise the
  // same error. The pointer is borrowed: nothing here deletes the stream.
  auto* stream = dynamic_cast<TStream*>(streams.GetObject(index));
  if (!stream) throw Exception("Stream[" + streams.Get(index) + "] is nil");
  return stream;
}

[[noreturn]] void RaiseAddHeaders(TXMLHTTP& client) {
  throw Exception(Format("Error %d (%s) adding post headers", {client.LastErrorCode(), client.GetLastInternetErrorText()}));
}

}  // namespace

std::string FormEncode(std::string_view Text) {
  std::string out;
  out.reserve(Text.size() * 3);
  // Bytes are taken unsigned, so that the two hex digits index the table correctly: 0xC3 gives 12
  // and 3, hence "%C3". "a b&c" becomes "a+b%26c".
  for (unsigned char c : Text) {
    if (c == 0) break;
    if (KeptByFormEncode(c)) {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      static const char kHex[] = "0123456789ABCDEF";
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string TXMLHTTPUpload::BuildFormBody(TXMLHTTP& Client, const std::string& Method) {
  // With uploads listed the fields travel in the upload body, which sets its own content type.
  if (Client.UploadStreams.GetCount() > 0) return {};
  std::string text;
  text.reserve(4096);
  for (int i = 0; i < Client.FormFields.GetCount(); ++i) {
    std::string name = Client.FormFields.GetName(i);
    std::string value = Client.FormFields.GetValueFromIndex(i);
    // A name is encoded like its value: a raw "&" or "=" in it would add fields.
    if (Client.EncodeFormValues) {
      name = FormEncode(name);
      value = FormEncode(value);
    }
    if (i > 0) text += '&';
    text += name + "=" + value;
  }
  // This test precedes the header: a request without a body must not announce a form content type.
  if (text.empty() || Method == "GET") return {};
  // The body may hold passwords and personal data: the trace tells its length only.
  Client.Fire(Client.OnTrace, "PostData: " + std::to_string(text.size()) + " bytes");
  if (!Client.FormContentType.empty()) Client.SetRequestHeader("Content-Type: " + Client.FormContentType);
  return text;
}

bool TXMLHTTPUpload::UploadFiles(TXMLHTTP& Client) {
  Client.CancelUpload = false;
  std::random_device entropy;
  std::uniform_int_distribution<std::uint32_t> draw(0, 0x7FFFFFFE);
  const std::string digits = Format("%x%x", {static_cast<long long>(draw(entropy)), static_cast<long long>(draw(entropy))});
  // The line end is part of the boundary here, since each delimiter line needs it; the
  // Content-Type header below gets it cut off again.
  const std::string boundary = "---------------------------" + digits + "\r\n";
  Client.SetRequestHeader("Content-Type: multipart/form-data; boundary=" + boundary.substr(0, boundary.size() - 2));
  const std::string delimiter = "--" + boundary;

  std::string text = delimiter;
  for (int i = 0; i < Client.FormFields.GetCount(); ++i)
    text += FieldPart(Client.FormFields.GetName(i), Client.FormFields.GetValueFromIndex(i), delimiter);

  std::int64_t total = static_cast<std::int64_t>(text.size());
  std::vector<TStream*> streams;
  for (int i = 0; i < Client.UploadStreams.GetCount(); ++i) {
    TStream* stream = UploadStream(Client.UploadStreams, i);
    streams.push_back(stream);
    // The 2 is the line end after the file's data. With a delimiter of D bytes, no fields, and one
    // file of 100 bytes with a header of H, the total is D + H + 100 + 2 + D, and 2 more for the
    // closing "--".
    total += static_cast<std::int64_t>(FilePartHeader(Client.UploadStreams.Get(i)).size()) + stream->Size() + 2 +
             static_cast<std::int64_t>(delimiter.size());
  }
  total += 2;

  std::string block;
  block.reserve(static_cast<std::size_t>(total));
  block = text;
  for (std::size_t i = 0; i < streams.size(); ++i) {
    block += FilePartHeader(Client.UploadStreams.Get(static_cast<int>(i)));
    const std::int64_t size = streams[i]->Size();
    streams[i]->SetPosition(0);
    const std::size_t at = block.size();
    // The data is read straight into the string: it is grown by the full size, then cut to what
    // arrived. A short or failed read thus leaves the block smaller than the total, which the
    // check below turns into an exception before anything is sent.
    block.resize(at + static_cast<std::size_t>(size));
    const std::int64_t got = size > 0 ? streams[i]->Read(block.data() + at, size) : 0;
    block.resize(at + static_cast<std::size_t>(std::max<std::int64_t>(got, 0)));
    block += "\r\n" + delimiter;
  }
  // The last delimiter closes the body.
  block.insert(block.size() - 2, "--");
  if (static_cast<std::int64_t>(block.size()) != total)
    throw Exception("Stream[" + Client.UploadStreams.Get(0) + "] is shorter than its size");

  // Compression must come before the length is taken, since that length is what SendBody is given
  // and what progress is measured against.
  if (Client.GzipUpload) {
    block = Client.ProcessGzipUpload(block);
    Client.SetRequestHeader("Content-Encoding: gzip");
  }
  const std::int64_t length = static_cast<std::int64_t>(block.size());

  Client.Fire(Client.OnTrace, "Uploading files");
  std::int64_t position = 0;
  bool started = false;
  auto source = [&](char* buffer, std::size_t max) -> std::size_t {
    if (!started) {
      started = true;
      if (Client.OnUploadProgress) Client.OnUploadProgress(&Client, 0, length);
    }
    if (position >= length) return 0;
    if (Client.CancelUpload) throw Exception("TXMLHTTP.DoRequest.UploadFiles - Upload cancelled");
    // With a length of 20000 and a large enough buffer the blocks are 8192, 8192 and 3616 bytes.
    const std::size_t n = std::min({kUploadBlock, max, static_cast<std::size_t>(length - position)});
    std::memcpy(buffer, block.data() + position, n);
    position += static_cast<std::int64_t>(n);
    if (Client.OnUploadProgress) Client.OnUploadProgress(&Client, position, length);
    if (position == length) {
      Client.Fire(Client.OnTrace, "Files uploaded");
      // The progress handler may have cancelled on the last block. Throwing before the count is
      // returned keeps that block from being handed over.
      if (Client.CancelUpload) throw Exception("TXMLHTTP.DoRequest.UploadFiles - Upload cancelled");
    }
    return n;
  };
  if (!Client.SendBody({}, source, length)) return false;
  if (Client.OnUploadProgress) Client.OnUploadProgress(&Client, length, length);
  return true;
}

bool TXMLHTTPUpload::StreamUploadFile(TXMLHTTP& Client) {
  Client.CancelUpload = false;
  // The fields go into a request header, because the body is the bare stream with no parts to hold
  // them.
  const std::string fields = "VOXAFields: " + Client.FormFields.GetCommaText();
  // A field with a line break would end the header and start another.
  if (fields.find_first_of("\r\n") != std::string::npos) {
    Client.SetLastError(ERROR_INVALID_PARAMETER, {});
    RaiseAddHeaders(Client);
  }
  Client.SetRequestHeader("Content-Type: x-stream");
  Client.SetRequestHeader(fields);
  TStream* stream = UploadStream(Client.UploadStreams, 0);
  const std::int64_t size = stream->Size();

  Client.Fire(Client.OnTrace, "Uploading files");
  std::int64_t position = 0;
  bool started = false;
  std::vector<char> chunk(kUploadBlock);
  auto source = [&](char* buffer, std::size_t max) -> std::size_t {
    if (!started) {
      started = true;
      position = 0;
      // Rewound on the first call of each sending, so that a repeat after proxy authentication
      // starts at the first byte again.
      stream->SetPosition(0);
      if (Client.OnUploadProgress) Client.OnUploadProgress(&Client, 0, size);
    }
    if (Client.CancelUpload) throw Exception("TXMLHTTP.DoRequest.StreamUploadFile - Upload cancelled");
    // A read may give less than asked; the count returned is what arrived. Zero and a negative
    // result both end the body.
    const std::int64_t got = stream->Read(chunk.data(), static_cast<std::int64_t>(std::min(kUploadBlock, max)));
    if (got <= 0) return 0;
    std::memcpy(buffer, chunk.data(), static_cast<std::size_t>(got));
    position += got;
    if (Client.OnUploadProgress) Client.OnUploadProgress(&Client, position, size);
    if (position >= size) {
      Client.Fire(Client.OnTrace, "Files uploaded");
      if (Client.CancelUpload) throw Exception("TXMLHTTP.DoRequest.StreamUploadFile - Upload cancelled");
    }
    return static_cast<std::size_t>(got);
  };
  bool sent;
  do {
    // Clearing this makes the source rewind and report progress from 0. The stream is sent whole
    // again for as long as CheckProxyAuthentication returns false, so it has to be seekable.
    started = false;
    sent = Client.SendBody({}, source, size);
  } while (sent && !Client.CheckProxyAuthentication());
  if (!sent) return false;
  if (Client.OnUploadProgress) Client.OnUploadProgress(&Client, size, size);
  return true;
}

}  // namespace voxa
