// The parser's small routines: label values, kind codes, document number parts and the
// e-mail address check. The last three take the record's UTF-8 texts: the lengths they
// cut at count characters (code points).
#include "platform/Utf8.h"
#include "scanner/SpoolParser.h"
#include "scanner/detail/SpoolText.h"

namespace voxa {

using spool::copy_from;
using spool::copy_text;
using spool::holds;
using spool::pos_of;

namespace {

// Up to `count` characters of `s` after its 1-based byte position `pos`.
std::string CharactersAfter(std::string_view s, std::ptrdiff_t pos, std::size_t count) {
  // The 1-based pos + 1 starts one byte past the start of the separator, so the callers' "/" is
  // dropped whole, while after " N" the text still begins with "N".
  return Utf8Left(copy_from(s, pos + 1), count);
}

}  // namespace

std::string LabelValue(std::string_view WorkingText, std::string_view Label, int Skip, int Width) {
  const std::ptrdiff_t at = pos_of(Label, WorkingText);
  if (at == 0) return {};
  std::string_view rest = WorkingText.substr(static_cast<std::size_t>(at - 1) + Label.size());
  const std::size_t eol = rest.find("\r\n");
  if (eol == std::string_view::npos) return {};
  // Positions are 1-based, so Skip + 1 drops Skip bytes. With " : 012345" after the label, Skip 3
  // and Width 4 give "0123".
  rest = copy_from(rest.substr(0, eol), Skip + 1);
  if (Width != 0) rest = copy_text(rest, 1, Width);
  return Trim(rest);
}

std::string GetTypeDocCode(std::string_view Kind) {
  std::string k = Trim(Kind);
  int base = 0;
  if (const std::ptrdiff_t slash = pos_of("/", k)) {
    // Only DUPLICATA adds 20: "DUPLICATA / AVOIR" gives 23, while any other word before the slash
    // is ignored. An unknown kind counts as 0.
    if (Trim(copy_text(k, 1, slash - 1)) == "DUPLICATA") base = 20;
    k = Trim(CharactersAfter(k, slash, 100));
  }
  int value = 0;
  if (k == "FACTURE") value = 1;
  else if (k == "ANNULATION") value = 2;
  else if (k == "AVOIR") value = 3;
  else if (k == "ATTESTATION DE GARANTIE") value = 4;
  else if (k == "ESTIMATION") value = 5;
  else if (k == "DEVIS") value = 6;
  else if (k == "PROFORMA" || k == "PRO FORMA") value = 7;
  return IntToStr(base + value);
}

std::string GetDocNumberPart(std::string_view Number, int Part) {
  std::string s = Trim(Number);
  std::ptrdiff_t p = pos_of("/", s);
  // A slash wins over " N". Without either, part 1 is the whole number and part 2 is empty.
  if (p == 0) p = pos_of(" N", s);
  if (Part == 1 && p > 0) s = Trim(copy_text(s, 1, p - 1));
  if (Part == 2) {
    s = p > 0 ? Trim(CharactersAfter(s, p, 100)) : std::string();
    if (const std::ptrdiff_t f = pos_of("FACTURE N", s)) {
      const std::string_view from = copy_from(s, f);
      // Skips the ten characters of "FACTURE N°", counted as characters because the degree sign
      // takes two bytes in UTF-8: "12/FACTURE N° 345" gives "345".
      s = Trim(from.substr(Utf8Offset(from, 10)));
    }
  }
  // The fallback -1 marks a failed conversion, so a printed -1 cannot be told from it and is
  // dropped too.
  if (!s.empty() && (!spool::is_integer(s) || StrToIntDef(s, -1) == -1)) s.clear();
  return s;
}

bool IsValidEmail(std::string_view Address) {
  // The part before the first semicolon holds none itself, so the recursion is one level deep.
  if (const std::ptrdiff_t semicolon = pos_of(";", Address)) return IsValidEmail(copy_text(Address, 1, semicolon - 1));
  const std::string a = LowerCase(Address);
  if (a.find_first_not_of("@_-.0123456789abcdefghijklmnopqrstuvwxyz") != std::string::npos) return false;
  if (a.empty() || a[0] == '@' || a[0] == '.') return false;
  // This length check must precede the next line, which reads the last two characters.
  if (a.size() < 6) return false;
  if (a[a.size() - 1] == '.' || a[a.size() - 2] == '.') return false;
  const std::size_t at = a.find('@');
  if (at == std::string::npos) return false;
  const std::string_view domain = std::string_view(a).substr(at + 1);
  if (domain.find('@') != std::string_view::npos) return false;
  if (at > 0 && a[at - 1] == '.') return false;
  if (!domain.empty() && domain[0] == '.') return false;
  return holds(domain, ".");
}

}  // namespace voxa
