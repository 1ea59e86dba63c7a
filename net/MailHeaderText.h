// Header text of mail messages: Base64, RFC 2047 encoded-words for text that is not plain
// ASCII, and mailboxes with their display names quoted (RFC 5322) or encoded, so that no
// value can add an address or a header line.
#pragma once

#include <string>
#include <string_view>

namespace voxa {

/// Data in Base64 (RFC 4648), without line breaks.
std::string Base64(std::string_view Data);
/// Text as an unstructured header value: unchanged when it is printable ASCII (blanks and tabs
/// included) without "=?"; otherwise UTF-8 encoded-words ("=?UTF-8?B?...?=", at most 75
/// characters each, no character split), separated by a folding CR LF and blank.
std::string EncodeHeaderText(std::string_view Text);
/// A mailbox for an address header: the bare Address without a Name; else the Name as a quoted
/// string (a backslash before '"' and '\') when it is printable ASCII, else as encoded-words,
/// then a blank and "<" Address ">".
std::string FormatMailbox(std::string_view Address, std::string_view Name);

}  // namespace voxa
