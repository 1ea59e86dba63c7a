// The one routine through which every XML writer of the system passes text: XML 1.0 allows
// only some characters in a document, and a writer that let the others through would produce
// a file no parser reads back.
#pragma once

#include <string>
#include <string_view>

namespace voxa {

/// True when every character of Text may stand in an XML 1.0 document: well-formed UTF-8 of
/// TAB, LF, CR, U+0020..U+D7FF, U+E000..U+FFFD and U+10000..U+10FFFF.
bool IsXMLCharSafe(std::string_view Text) noexcept;
/// Text with every character XML 1.0 forbids (other control characters, U+FFFE, U+FFFF, bytes
/// that are not UTF-8) replaced by U+FFFD; Text unchanged when it has none.
std::string XMLCharSafe(std::string_view Text);

}  // namespace voxa
