// Collation (ASCII path against the ICU collator, locale switching, threads) and case mapping.
// Labels: threads
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/Exception.h"
#include "platform/Unicode.h"

namespace voxa {
namespace {

/// Restores the root collation after a test that switches the locale.
class CollationLocale : public ::testing::Test {
 protected:
  void TearDown() override { SetCollationLocale("root"); }
};

std::string RandomAscii(std::mt19937& rng) {
  // Letters of both cases, digits, punctuation, blanks and control characters (some ignorable).
  static const std::string alphabet = std::string("aAbBzZ09_-.,;' \t\r\n\x01\x1F\x7F\"=") + std::string(1, '\0');
  std::uniform_int_distribution<std::size_t> length(0, 6);
  std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
  std::string s(length(rng), ' ');
  for (char& c : s) c = alphabet[pick(rng)];
  return s;
}

void ExpectAsciiPathAgrees(unsigned seed) {
  std::mt19937 rng(seed);
  for (int n = 0; n < 20000; ++n) {
    const std::string a = RandomAscii(rng);
    const std::string b = RandomAscii(rng);
    for (bool ignoreCase : {false, true})
      ASSERT_EQ(UnicodeCompare(a, b, ignoreCase), UnicodeCompareCollator(a, b, ignoreCase))
          << "ignoreCase=" << ignoreCase << " a=[" << a << "] b=[" << b << "]";
  }
  // Every pair of single characters as well, the table's own building blocks.
  for (int x = 0; x < 128; ++x)
    for (int y = 0; y < 128; ++y) {
      const std::string a(1, static_cast<char>(x)), b(1, static_cast<char>(y));
      ASSERT_EQ(UnicodeCompare(a + "k", b + "K", false), UnicodeCompareCollator(a + "k", b + "K", false)) << x << "," << y;
      ASSERT_EQ(UnicodeCompare(a, b, true), UnicodeCompareCollator(a, b, true)) << x << "," << y;
    }
}

TEST_F(CollationLocale, AsciiPathAgreesWithCollatorInRoot) {
  ASSERT_TRUE(UnicodeAsciiFastPath());
  ExpectAsciiPathAgrees(1);
}

TEST_F(CollationLocale, AsciiPathAgreesWithTailoredLocales) {
  // German and Swedish keep the path; Danish ("aa") and Czech ("ch") have ASCII contractions.
  for (const char* locale : {"de", "sv", "da", "cs", "en_US_POSIX"}) {
    SetCollationLocale(locale);
    EXPECT_EQ(GetCollationLocale(), locale);
    ExpectAsciiPathAgrees(7);
  }
  SetCollationLocale("de");
  EXPECT_TRUE(UnicodeAsciiFastPath());
  SetCollationLocale("da");
  EXPECT_FALSE(UnicodeAsciiFastPath());
  EXPECT_EQ(UnicodeCompare("aa", "z", false), 1);  // "aa" is the last letter of the Danish alphabet
  SetCollationLocale("root");
  EXPECT_EQ(UnicodeCompare("aa", "z", false), -1);
}

// Matches against ASCII keys, with items that are ASCII or carry non-ASCII characters that
// compare equal to ASCII ones (fullwidth forms, ligatures) or join them (combining marks).
TEST_F(CollationLocale, MatcherAgreesWithCollator) {
  const std::vector<std::string> tails = {"", "\u0308", "\u0301", "ä", "Ａ", "ﬃ", "㏂", "\u200B"};
  const std::string ascii = "aAbBfi.m \x01-";
  for (const char* locale : {"root", "sv", "da"}) {
    SetCollationLocale(locale);
    EXPECT_EQ(UnicodeAsciiFastPath(), std::string(locale) != "da") << locale;
    std::mt19937 rng(3);
    std::uniform_int_distribution<std::size_t> pickAscii(0, ascii.size() - 1), pickTail(0, tails.size() - 1),
        length(0, 4);
    auto word = [&](bool withTails) {
      std::string s;
      for (std::size_t n = length(rng); n > 0; --n) {
        s += ascii[pickAscii(rng)];
        if (withTails) s += tails[pickTail(rng)];
      }
      return s;
    };
    for (int n = 0; n < 5000; ++n) {
      const std::string key = word(false);
      const std::string item = word(n % 2 == 0);
      for (bool ignoreCase : {false, true}) {
        const UnicodeMatcher matcher(key, ignoreCase);
        ASSERT_EQ(matcher.Matches(item), UnicodeCompareCollator(item, key, ignoreCase) == 0)
            << locale << " ignoreCase=" << ignoreCase << " key=[" << key << "] item=[" << item << "]";
      }
    }
  }
  const UnicodeMatcher fullwidth("ab", true);
  EXPECT_TRUE(fullwidth.Matches("ＡＢ"));  // equal apart from width, which ignoring case ignores
  EXPECT_FALSE(UnicodeMatcher("ab", false).Matches("ＡＢ"));
}

TEST(Collation, LocaleAwareOrderAndEquality) {
  struct Case {
    const char* a;
    const char* b;
    int caseSensitive;
    int ignoreCase;
  };
  const Case cases[] = {
      {"a", "A", -1, 0},          // lower case first, equal ignoring case
      {"Key", "KEY", -1, 0},
      {"a", "b", -1, -1},
      {"B", "a", 1, 1},           // not code-unit order
      {"a-b", "ab", -1, -1},      // punctuation is not ignored
      {"ab", "a\x01" "b", 0, 0},  // control characters are ignorable
      {"", "", 0, 0},
      {"", "a", -1, -1},
      {"é", "e", 1, 1},           // accents count even ignoring case
      {"É", "é", 1, 0},
      {"ä", "b", -1, -1},
      {"Äpfel", "Zebra", -1, -1},
      {"straße", "STRASSE", 1, 1},
      {"Ω", "ω", 1, 0},
      {"Ж", "ж", 1, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(UnicodeCompare(c.a, c.b, false), c.caseSensitive) << c.a << " / " << c.b;
    EXPECT_EQ(UnicodeCompare(c.b, c.a, false), -c.caseSensitive) << c.b << " / " << c.a;
    EXPECT_EQ(UnicodeCompare(c.a, c.b, true), c.ignoreCase) << c.a << " / " << c.b;
  }
}

TEST_F(CollationLocale, UnknownLocaleFallsBackAndBadOneFails) {
  SetCollationLocale("xx_YY");  // no tailoring of its own: the root order
  EXPECT_EQ(UnicodeCompare("aa", "z", false), -1);
  EXPECT_THROW(SetCollationLocale(std::string(200, 'x')), EOSError);
  EXPECT_EQ(GetCollationLocale(), "xx_YY");  // a failed change keeps the previous collation
}

TEST(Collation, ThreadsCompareConcurrently) {
  std::vector<std::thread> threads;
  std::vector<int> failures(4, 0);
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([t, &failures] {
      for (int n = 0; n < 2000; ++n) {
        if (UnicodeCompare("Émile", "émile", true) != 0) ++failures[t];
        if (UnicodeCompare("Zoë", "zoe", false) != 1) ++failures[t];
      }
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures, std::vector<int>(4, 0));
}

TEST(CaseMapping, SimplePerCodePoint) {
  struct Case {
    const char* text;
    const char* upper;
    const char* lower;
  };
  const Case cases[] = {
      {"abc XYZ 019", "ABC XYZ 019", "abc xyz 019"},
      {"àéîõü ÀÉÎÕÜ", "ÀÉÎÕÜ ÀÉÎÕÜ", "àéîõü àéîõü"},
      {"straße", "STRAßE", "straße"},      // simple mapping: no expansion to SS
      {"ıİ", "Iİ", "ıi"},                  // dotless i, dotted capital I
      {"σς Σ", "ΣΣ Σ", "σς σ"},
      {"Жёлтый", "ЖЁЛТЫЙ", "жёлтый"},
      {"€ 😀", "€ 😀", "€ 😀"},
      {"a\xFF" "b\xC3", "A\xFF" "B\xC3", "a\xFF" "b\xC3"},  // malformed bytes pass through
      {"", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(UnicodeUpperCase(c.text), c.upper) << c.text;
    EXPECT_EQ(UnicodeLowerCase(c.text), c.lower) << c.text;
  }
}

}  // namespace
}  // namespace voxa
