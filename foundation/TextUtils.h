// Process-wide routines on text: search and replace, text made safe for CDATA sections and
// for script calls inside HTML attributes, encoding helpers, accents, hexadecimal text.
// All text is UTF-8; positions and lengths count code points.
#pragma once

#include <string>
#include <string_view>

namespace voxa {

/// Position (1-based, in characters) of SubStr in S at or after Offset; 0 when none. Exact case.
int WidePosEx2(std::string_view SubStr, std::string_view S, int Offset);
/// Every occurrence of OldPattern replaced by NewPattern, letter case ignored.
std::string WideStringReplace(std::string_view S, std::string_view OldPattern, std::string_view NewPattern);
/// Every occurrence replaced, left to right without overlap; case counts when CaseSensitive.
std::string WideStringReplaceEx(std::string_view S, std::string_view OldPattern, std::string_view NewPattern,
                                bool CaseSensitive);
/// Splits S at the first Ch: true with the text before and after it; false (outputs unchanged) without Ch.
bool SplitAtChar(std::string_view S, char Ch, std::string& Left, std::string& Right);
/// S with every Ch removed.
std::string RemoveChar(std::string_view S, char Ch);

/// S made safe for a CDATA section: every "]]" closes the section after the brackets and opens a
/// new one, and the characters XML forbids are replaced (XMLCharSafe).
std::string CDataSafe(std::string_view S);
/// S made safe as a string literal of a script call inside an HTML attribute value: line breaks
/// dropped, escaped for a JavaScript string, then HTML-encoded (& < " ').
std::string EscapeAttribute(std::string_view S);
/// 8-bit text as UTF-8; all text is UTF-8 already, so S is returned unchanged.
std::string AnsiToUTF8W(std::string_view S);
/// S with accented Latin letters replaced by plain small letters, "'" and "@" by "_".
std::string RemoveAccents(std::string_view S);
/// Two upper-case hexadecimal digits per byte of S.
std::string StrToHex(std::string_view S);
/// True when Pattern, where "*" stands for any run of characters, matches the whole of Text;
/// ASCII letter case is ignored, other bytes compare exactly.
bool WildcardMatch(std::string_view Text, std::string_view Pattern);
/// True for A-Z, a-z, 0-9 and "_".
bool IsIdentifierChar(char32_t Ch) noexcept;
/// A == B in a time that depends only on the lengths, so that a guessed secret learns nothing
/// from timing.
bool ConstantTimeEquals(std::string_view A, std::string_view B) noexcept;

}  // namespace voxa
