// Header text of mail messages.
#include "net/MailHeaderText.h"

#include <openssl/evp.h>

#include <algorithm>
#include <vector>

namespace voxa {

namespace {

// The longest UTF-8 chunk whose Base64 fits an encoded-word of 75 characters: 75 - 12 for
// "=?UTF-8?B?" and "?=", rounded down to whole Base64 groups (60 characters, 45 bytes).
constexpr std::size_t kWordBytes = 45;

bool IsPlainText(std::string_view Text) {
  return std::all_of(Text.begin(), Text.end(), [](char c) { return c == '\t' || (c >= ' ' && c <= '~'); });
}

// Text cut into chunks of at most kWordBytes, never before a UTF-8 continuation byte.
std::vector<std::string_view> Chunks(std::string_view Text) {
  std::vector<std::string_view> chunks;
  while (!Text.empty()) {
    std::size_t size = std::min(Text.size(), kWordBytes);
    while (size < Text.size() && size > 0 && (static_cast<unsigned char>(Text[size]) & 0xC0) == 0x80) --size;
    if (size == 0) size = std::min(Text.size(), kWordBytes);  // not UTF-8: cut anywhere
    chunks.push_back(Text.substr(0, size));
    Text.remove_prefix(size);
  }
  return chunks;
}

std::string EncodedWords(std::string_view Text) {
  std::string words;
  for (std::string_view chunk : Chunks(Text)) {
    if (!words.empty()) words += "\r\n ";
    words += "=?UTF-8?B?" + Base64(chunk) + "?=";
  }
  return words;
}

}  // namespace

std::string Base64(std::string_view Data) {
  std::string out(4 * ((Data.size() + 2) / 3) + 1, '\0');
  const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                     reinterpret_cast<const unsigned char*>(Data.data()), static_cast<int>(Data.size()));
  out.resize(static_cast<std::size_t>(length));
  return out;
}

std::string EncodeHeaderText(std::string_view Text) {
  // Plain text that holds "=?" would be read as an encoded-word.
  if (IsPlainText(Text) && Text.find("=?") == std::string_view::npos) return std::string(Text);
  return EncodedWords(Text);
}

std::string FormatMailbox(std::string_view Address, std::string_view Name) {
  if (Name.empty()) return std::string(Address);
  std::string phrase;
  if (IsPlainText(Name)) {
    phrase = "\"";
    for (char c : Name) {
      if (c == '"' || c == '\\') phrase += '\\';
      phrase += c;
    }
    phrase += '"';
  } else {
    phrase = EncodedWords(Name);
  }
  return phrase + " <" + std::string(Address) + ">";
}

}  // namespace voxa
