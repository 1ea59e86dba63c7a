// Collation and case mapping over ICU.
//
// The ASCII path: for a collation where every ASCII character maps to at most one collation
// element among ASCII neighbours (no ASCII expansion, no contraction that is ASCII only or
// starts with two ASCII characters, no backwards secondaries, no shifted or numeric handling,
// no case level), comparing two ASCII strings is comparing, level by level, the weights of
// their non-ignorable characters. The weights are taken from the collator as ranks (the 128
// characters sorted at primary, secondary and tertiary strength), so the path follows
// whatever the locale tailors. When any condition fails the path is switched off.
// UnicodeMatcher may also decide early that an ASCII key differs from a string that holds
// non-ASCII characters further on, when the difference lies before them and is not followed
// directly by one (which could start a contraction with it).
//
// ICU collators are not shared between threads: each thread clones the configured collator
// on its first non-ASCII comparison, and again after the locale changes.
#include "platform/Unicode.h"

#include <unicode/uchar.h>
#include <unicode/ucol.h>
#include <unicode/uset.h>
#include <unicode/utf8.h>
#include <unicode/uversion.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <climits>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/Exception.h"
#include "platform/Utf8.h"

namespace voxa {

namespace {

/// Weight ranks of the ASCII characters at one collation level; 0 marks an ignorable one.
using AsciiRanks = std::array<std::uint8_t, 128>;

constexpr std::uint8_t kNonAscii = 0xFF;

/// One opened collation: the master collator (only cloned, under the lock) and its ASCII ranks.
struct Collation {
  std::string locale;
  UCollator* master = nullptr;
  bool fastPath = false;
  AsciiRanks primary{};
  AsciiRanks secondary{};
  AsciiRanks tertiary{};
  // Per byte, for equality tests: the rank at the last compared level, 0 for an ignorable
  // character, kNonAscii for a byte of a multi-byte sequence.
  std::array<std::uint8_t, 256> matchIgnoreCase{};
  std::array<std::uint8_t, 256> matchCaseSensitive{};

  Collation() = default;
  Collation(const Collation&) = delete;
  Collation& operator=(const Collation&) = delete;
  ~Collation() {
    if (master) ucol_close(master);
  }
};

[[noreturn]] void RaiseIcuError(const std::string& context, UErrorCode status) {
  throw EOSError(context + " - " + u_errorName(status), static_cast<int>(status));
}

UCollator* CloneCollator(const UCollator* master, UColAttributeValue strength) {
  UErrorCode status = U_ZERO_ERROR;
#if U_ICU_VERSION_MAJOR_NUM >= 71
  UCollator* clone = ucol_clone(master, &status);
#else
  UCollator* clone = ucol_safeClone(master, nullptr, nullptr, &status);
#endif
  if (U_FAILURE(status)) RaiseIcuError("Collator clone", status);
  ucol_setStrength(clone, strength);
  return clone;
}

int CollatorCompare(const UCollator* collator, std::string_view a, std::string_view b) {
  if (a.size() > INT32_MAX || b.size() > INT32_MAX) throw EOSError("CompareString - text too long");
  UErrorCode status = U_ZERO_ERROR;
  const UCollationResult r = ucol_strcollUTF8(collator, a.empty() ? "" : a.data(), static_cast<int32_t>(a.size()),
                                              b.empty() ? "" : b.data(), static_cast<int32_t>(b.size()), &status);
  if (U_FAILURE(status)) RaiseIcuError("CompareString", status);
  return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

bool IsOn(const UCollator* c, UColAttribute attribute) {
  UErrorCode status = U_ZERO_ERROR;
  return ucol_getAttribute(c, attribute, &status) == UCOL_ON;
}

bool HasShiftedOrSpecialLevels(const UCollator* c) {
  UErrorCode status = U_ZERO_ERROR;
  const bool shifted = ucol_getAttribute(c, UCOL_ALTERNATE_HANDLING, &status) == UCOL_SHIFTED;
  return shifted || IsOn(c, UCOL_FRENCH_COLLATION) || IsOn(c, UCOL_CASE_LEVEL) || IsOn(c, UCOL_NUMERIC_COLLATION);
}

/// True when an ASCII character expands, or some contraction (or prefix context) is ASCII
/// only or starts with two ASCII characters.
bool HasAsciiContractionsOrExpansions(const UCollator* c) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<USet, decltype(&uset_close)> contractions(uset_openEmpty(), &uset_close);
  std::unique_ptr<USet, decltype(&uset_close)> expansions(uset_openEmpty(), &uset_close);
  ucol_getContractionsAndExpansions(c, contractions.get(), expansions.get(), true, &status);
  if (U_FAILURE(status)) return true;
  for (UChar32 cp = 0; cp < 0x80; ++cp)
    if (uset_contains(expansions.get(), cp)) return true;
  const int32_t items = uset_getItemCount(contractions.get());
  for (int32_t i = 0; i < items; ++i) {
    UChar text[256];
    UChar32 start = 0;
    UChar32 end = 0;
    status = U_ZERO_ERROR;
    const int32_t length = uset_getItem(contractions.get(), i, &start, &end, text, 256, &status);
    if (U_FAILURE(status)) return true;
    if (length == 0) {
      if (start < 0x80) return true;
      continue;
    }
    if (text[0] < 0x80 && (length == 1 || text[1] < 0x80)) return true;
  }
  return false;
}

int CompareChars(const UCollator* c, char a, char b) { return CollatorCompare(c, {&a, 1}, {&b, 1}); }

/// Dense ranks (from 1) of `chars` sorted by the collator at its current strength.
void RankChars(const UCollator* c, std::vector<char> chars, AsciiRanks& ranks) {
  std::stable_sort(chars.begin(), chars.end(), [c](char a, char b) { return CompareChars(c, a, b) < 0; });
  int rank = 0;
  for (std::size_t i = 0; i < chars.size(); ++i) {
    if (i == 0 || CompareChars(c, chars[i - 1], chars[i]) != 0) ++rank;
    ranks[static_cast<unsigned char>(chars[i])] = static_cast<std::uint8_t>(rank);
  }
}

void BuildAsciiRanks(Collation& col) {
  if (HasShiftedOrSpecialLevels(col.master) || HasAsciiContractionsOrExpansions(col.master)) return;
  std::unique_ptr<UCollator, decltype(&ucol_close)> work(CloneCollator(col.master, UCOL_TERTIARY), &ucol_close);
  std::vector<char> nonIgnorable;
  for (int ch = 0; ch < 0x80; ++ch) {
    const char c = static_cast<char>(ch);
    ucol_setStrength(work.get(), UCOL_TERTIARY);
    if (CollatorCompare(work.get(), {&c, 1}, {}) == 0) continue;
    // A character ignorable at the primary level only would need its own weights per level.
    ucol_setStrength(work.get(), UCOL_PRIMARY);
    if (CollatorCompare(work.get(), {&c, 1}, {}) == 0) return;
    nonIgnorable.push_back(c);
  }
  ucol_setStrength(work.get(), UCOL_PRIMARY);
  RankChars(work.get(), nonIgnorable, col.primary);
  ucol_setStrength(work.get(), UCOL_SECONDARY);
  RankChars(work.get(), nonIgnorable, col.secondary);
  ucol_setStrength(work.get(), UCOL_TERTIARY);
  RankChars(work.get(), nonIgnorable, col.tertiary);
  for (int c = 0; c < 256; ++c) {
    col.matchIgnoreCase[c] = c < 0x80 ? col.secondary[c] : kNonAscii;
    col.matchCaseSensitive[c] = c < 0x80 ? col.tertiary[c] : kNonAscii;
  }
  col.fastPath = true;
}

std::shared_ptr<const Collation> OpenCollation(std::string_view locale) {
  auto col = std::make_shared<Collation>();
  col->locale = locale.empty() ? std::string("root") : std::string(locale);
  UErrorCode status = U_ZERO_ERROR;
  col->master = ucol_open(col->locale == "root" ? "" : col->locale.c_str(), &status);
  if (U_FAILURE(status)) RaiseIcuError("Collator for locale \"" + col->locale + "\"", status);
  BuildAsciiRanks(*col);
  return col;
}

std::mutex gMutex;
std::shared_ptr<const Collation> gCollation;  // guarded by gMutex
std::atomic<unsigned> gGeneration{0};

/// A thread's view of the configured collation, with its own collator clones.
struct ThreadCollation {
  unsigned generation = 0;
  std::shared_ptr<const Collation> collation;
  UCollator* caseSensitive = nullptr;
  UCollator* ignoreCase = nullptr;

  ~ThreadCollation() { CloseClones(); }
  void CloseClones() {
    if (caseSensitive) ucol_close(caseSensitive);
    if (ignoreCase) ucol_close(ignoreCase);
    caseSensitive = ignoreCase = nullptr;
  }
};

thread_local ThreadCollation tCollation;

ThreadCollation& CurrentCollation() {
  ThreadCollation& t = tCollation;
  if (t.collation && t.generation == gGeneration.load(std::memory_order_acquire)) return t;
  std::lock_guard<std::mutex> lock(gMutex);
  if (!gCollation) gCollation = OpenCollation("root");
  t.CloseClones();
  t.collation = gCollation;
  t.generation = gGeneration.load(std::memory_order_relaxed);
  return t;
}

const UCollator* ThreadCollator(ThreadCollation& t, bool ignoreCase) {
  UCollator*& slot = ignoreCase ? t.ignoreCase : t.caseSensitive;
  if (!slot) {
    // The master is only ever read by clone calls, which the lock serialises.
    std::lock_guard<std::mutex> lock(gMutex);
    slot = CloneCollator(t.collation->master, ignoreCase ? UCOL_SECONDARY : UCOL_TERTIARY);
  }
  return slot;
}

int AsciiCompare(const Collation& col, std::string_view a, std::string_view b, bool ignoreCase) noexcept {
  const std::uint8_t* primary = col.primary.data();
  int secondaryOrder = 0;
  int tertiaryOrder = 0;
  std::size_t i = 0;
  std::size_t j = 0;
  for (;;) {
    while (i < a.size() && primary[static_cast<unsigned char>(a[i])] == 0) ++i;
    while (j < b.size() && primary[static_cast<unsigned char>(b[j])] == 0) ++j;
    if (i == a.size() || j == b.size()) break;
    const auto ca = static_cast<unsigned char>(a[i++]);
    const auto cb = static_cast<unsigned char>(b[j++]);
    if (ca == cb) continue;
    if (primary[ca] != primary[cb]) return primary[ca] < primary[cb] ? -1 : 1;
    if (secondaryOrder == 0 && col.secondary[ca] != col.secondary[cb])
      secondaryOrder = col.secondary[ca] < col.secondary[cb] ? -1 : 1;
    if (tertiaryOrder == 0 && col.tertiary[ca] != col.tertiary[cb])
      tertiaryOrder = col.tertiary[ca] < col.tertiary[cb] ? -1 : 1;
  }
  if (i < a.size()) return 1;
  if (j < b.size()) return -1;
  if (secondaryOrder != 0 || ignoreCase) return secondaryOrder;
  return tertiaryOrder;
}

std::string MapCase(std::string_view s, bool upper) {
  std::string out;
  out.reserve(s.size());
  if (IsAscii(s)) {
    for (char c : s) {
      if (upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      else if (!upper && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      out += c;
    }
    return out;
  }
  const auto length = static_cast<int32_t>(s.size());
  int32_t i = 0;
  while (i < length) {
    const int32_t start = i;
    UChar32 cp = 0;
    U8_NEXT(s.data(), i, length, cp);
    if (cp < 0) {
      out.append(s.data() + start, static_cast<std::size_t>(i - start));
      continue;
    }
    AppendUtf8(out, static_cast<char32_t>(upper ? u_toupper(cp) : u_tolower(cp)));
  }
  return out;
}

}  // namespace

void SetCollationLocale(std::string_view locale) {
  auto col = OpenCollation(locale);
  std::lock_guard<std::mutex> lock(gMutex);
  gCollation = std::move(col);
  gGeneration.fetch_add(1, std::memory_order_release);
}

std::string GetCollationLocale() { return CurrentCollation().collation->locale; }

int UnicodeCompare(std::string_view a, std::string_view b, bool ignoreCase) {
  ThreadCollation& t = CurrentCollation();
  if (t.collation->fastPath && IsAscii(a) && IsAscii(b)) return AsciiCompare(*t.collation, a, b, ignoreCase);
  return CollatorCompare(ThreadCollator(t, ignoreCase), a, b);
}

int UnicodeCompareCollator(std::string_view a, std::string_view b, bool ignoreCase) {
  ThreadCollation& t = CurrentCollation();
  return CollatorCompare(ThreadCollator(t, ignoreCase), a, b);
}

UnicodeMatcher::UnicodeMatcher(std::string_view key, bool ignoreCase) : key_(key), ignoreCase_(ignoreCase) {
  const ThreadCollation& t = CurrentCollation();
  if (!t.collation->fastPath || !IsAscii(key)) return;
  collation_ = t.collation;
  // Equal at the compared levels means equal ranks at the last of them.
  classes_ = ignoreCase ? t.collation->matchIgnoreCase.data() : t.collation->matchCaseSensitive.data();
  for (char c : key)
    if (const std::uint8_t rank = classes_[static_cast<unsigned char>(c)]; rank != 0) keyClasses_ += static_cast<char>(rank);
}

bool UnicodeMatcher::Matches(std::string_view s) const {
  if (!classes_) return UnicodeCompareCollator(s, key_, ignoreCase_) == 0;
  const std::size_t n = s.size();
  const std::size_t m = keyClasses_.size();
  auto classOf = [this](char c) { return classes_[static_cast<unsigned char>(c)]; };
  std::size_t j = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint8_t a = classOf(s[i]);
    if (a == 0) continue;
    if (a == kNonAscii) return UnicodeCompareCollator(s, key_, ignoreCase_) == 0;
    // A difference at an ASCII character is final unless a non-ASCII character right after
    // it could join it in a contraction (none starts with two ASCII characters).
    if (j == m || a != static_cast<std::uint8_t>(keyClasses_[j]))
      return i + 1 < n && classOf(s[i + 1]) == kNonAscii && UnicodeCompareCollator(s, key_, ignoreCase_) == 0;
    ++j;
  }
  return j == m;
}

bool UnicodeAsciiFastPath() { return CurrentCollation().collation->fastPath; }

std::string UnicodeUpperCase(std::string_view s) { return MapCase(s, true); }

std::string UnicodeLowerCase(std::string_view s) { return MapCase(s, false); }

}  // namespace voxa
