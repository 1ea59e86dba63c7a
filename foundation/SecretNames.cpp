// Recognising the names of secrets: the pattern setting and its matching.
#include "foundation/SecretNames.h"

#include <memory>
#include <mutex>
#include <vector>

#include "foundation/TextUtils.h"
#include "foundation/WideStrings.h"
#include "platform/Unicode.h"

namespace voxa {

namespace {

// Decides whether a name belongs to a secret by matching its upper-cased form against wildcard
// patterns. One immutable pattern set is shared by the whole process and replaced as a whole: the
// setter parses the new set before it takes the lock, and a reader copies the shared pointer under
// the lock, then matches without it. A check under way therefore finishes with the set it began
// with.
struct Patterns {
  std::string text;
  std::vector<std::string> upper;  // the patterns upper-cased
};

std::shared_ptr<const Patterns> Parse(std::string_view commaText) {
  auto patterns = std::make_shared<Patterns>();
  patterns->text = commaText.empty() ? kDefaultSecretNamePatterns : std::string(commaText);
  TWideStrings list;
  list.SetCommaText(patterns->text);
  for (int i = 0; i < list.GetCount(); ++i)
    if (!list.Get(i).empty()) patterns->upper.push_back(UnicodeUpperCase(list.Get(i)));
  return patterns;
}

std::mutex patternsLock;
std::shared_ptr<const Patterns>& Current() {
  // Built on first use, so the default patterns are in force until a setting replaces them.
  static std::shared_ptr<const Patterns> current = Parse("");
  return current;
}

std::shared_ptr<const Patterns> Snapshot() {
  std::lock_guard lock(patternsLock);
  return Current();
}

}  // namespace

void SetSecretNamePatterns(std::string_view CommaText) {
  std::shared_ptr<const Patterns> patterns = Parse(CommaText);
  std::lock_guard lock(patternsLock);
  Current() = std::move(patterns);
}

std::string SecretNamePatterns() { return Snapshot()->text; }

bool IsSecretName(std::string_view Name) {
  const std::shared_ptr<const Patterns> patterns = Snapshot();
  const std::string upper = UnicodeUpperCase(Name);
  // The whole name, then what follows each of its dots.
  for (std::size_t from = 0;;) {
    // "Request.Authorization" is tried as "REQUEST.AUTHORIZATION", then as "AUTHORIZATION", which
    // a default pattern without wildcards matches.
    const std::string_view part = std::string_view(upper).substr(from);
    for (const std::string& pattern : patterns->upper)
      if (WildcardMatch(part, pattern)) return true;
    const std::size_t dot = upper.find('.', from);
    if (dot == std::string::npos) return false;
    from = dot + 1;
  }
}

std::string MaskSecret(std::string_view Name, std::string_view Value) {
  return IsSecretName(Name) ? std::string(kSecretMask) : std::string(Value);
}

}  // namespace voxa
