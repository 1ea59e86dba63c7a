// Search and replace, escaping, encoding helpers and the context rule for exceptions.
#include <gtest/gtest.h>

#include "foundation/RaiseWithContext.h"
#include "foundation/TextUtils.h"

namespace voxa {
namespace {

// The text helpers run on small inputs, many of them in tables where a new case is one new row and
// a failure names the row by its input. Strings hold UTF-8, and accented letters are mixed in
// because positions count characters while the hex helper works on bytes. RaiseWithContext is
// tested by catching what it throws and looking at class and message.
TEST(TextUtils, ReplaceAll) {
  struct Case {
    const char* s;
    const char* from;
    const char* to;
    bool caseSensitive;
    const char* expected;
  };
  const Case cases[] = {
      {"xaBx", "Ab", "-", false, "x-x"},
      {"aaa", "aa", "b", false, "ba"},  // left to right, no overlap
      {"", "a", "b", false, ""},
      {"abc", "", "x", false, "abc"},
      {"ABC", "b", "x", true, "ABC"},
      {"aXbx", "x", "--", true, "aXb--"},
      {"ab", "b", "bb", false, "abb"},  // replaced text is not searched again
      // Non-ASCII: case folding keeps the unmatched text's own case and bytes.
      {"Ésté ÉSTÉ", "été", "E", false, "Ésté ÉSTÉ"},
      {"Été été ÉTÉ", "été", "e", false, "e e e"},
      {"xıx", "I", "-", false, "x-x"},  // dotless i upper-cases to I, one byte shorter
      {"ııı|ı", "|", "/", false, "ııı/ı"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(WideStringReplaceEx(c.s, c.from, c.to, c.caseSensitive), c.expected) << c.s << " / " << c.from;
  EXPECT_EQ(WideStringReplace("xaBx", "Ab", "-"), "x-x");
}

TEST(TextUtils, PosCountsCharacters) {
  // Positions start at 1 and 0 means not found. The third argument is the first position searched:
  // from 3, the b at 4 is found. A start of 0 works like 1.
  EXPECT_EQ(WidePosEx2("b", "abcb", 3), 4);
  EXPECT_EQ(WidePosEx2("b", "abcb", 5), 0);
  EXPECT_EQ(WidePosEx2("b", "abcb", 0), 2);
  EXPECT_EQ(WidePosEx2("", "abcb", 1), 0);
  EXPECT_EQ(WidePosEx2("B", "abcb", 1), 0);
  // Counted in characters the b stands at 3 and 5, so a search from 4 gives 5.
  EXPECT_EQ(WidePosEx2("b", "éébéb", 4), 5);
}

TEST(TextUtils, SplitAndRemoveChar) {
  // The preset texts show that a failed split leaves both outputs untouched.
  std::string left = "keep", right = "keep";
  EXPECT_FALSE(SplitAtChar("abc", '=', left, right));
  EXPECT_EQ(left, "keep");
  // The first separator splits; later ones stay in the right part.
  EXPECT_TRUE(SplitAtChar("a=b=c", '=', left, right));
  EXPECT_EQ(left, "a");
  EXPECT_EQ(right, "b=c");
  EXPECT_EQ(RemoveChar("a-b--c", '-'), "abc");
}

TEST(TextUtils, CDataSafeKeepsTheContentOfTheSection) {
  EXPECT_EQ(CDataSafe("a]]>b"), "a]]]]><![CDATA[>b");
  // The section is closed and reopened after a pair of brackets even when no > follows.
  EXPECT_EQ(CDataSafe("]]]"), "]]]]><![CDATA[]");
  EXPECT_EQ(CDataSafe("a]b"), "a]b");
}

TEST(TextUtils, EscapeAttributeSurvivesHtmlDecodingInsideAScriptString) {
  struct Case {
    const char* s;
    const char* expected;
  };
  // Two layers are applied, since the browser decodes the entity before the script reads the
  // string: it's becomes it\&#39;s, which decodes to it\'s. Line ends are dropped, and U+2028, a
  // line separator to scripts, is written as an escape.
  const Case cases[] = {
      {"a\r\nb", "ab"},
      {"it's", "it\\&#39;s"},
      {"say \"hi\"", "say \\&quot;hi\\&quot;"},
      {"c:\\dir", "c:\\\\dir"},
      {"a&b<c", "a&amp;b&lt;c"},
      {"&#39;", "&amp;#39;"},  // an entity typed by the user stays text
      {"x\xE2\x80\xA8y", "x\\u2028y"},
      {"été", "été"},
  };
  for (const Case& c : cases) EXPECT_EQ(EscapeAttribute(c.s), c.expected) << c.s;
}

TEST(TextUtils, EncodingHelpers) {
  EXPECT_EQ(AnsiToUTF8W("\xC3\xA9"), "\xC3\xA9");  // é: all text is UTF-8 already
  EXPECT_EQ(AnsiToUTF8W("A"), "A");
  EXPECT_EQ(StrToHex("AB"), "4142");
  // Bytes are written, not characters: é gives C3A9, and 0F keeps its leading zero.
  EXPECT_EQ(StrToHex("\xC3\xA9\x0F"), "C3A90F");
  EXPECT_EQ(StrToHex(""), "");
  EXPECT_TRUE(IsIdentifierChar('_'));
  EXPECT_TRUE(IsIdentifierChar('z'));
  EXPECT_TRUE(IsIdentifierChar('0'));
  EXPECT_FALSE(IsIdentifierChar('-'));
  EXPECT_FALSE(IsIdentifierChar(U'é'));
}

TEST(TextUtils, RemoveAccents) {
  // Letters also become lower case and the apostrophe turns into an underscore, while the space
  // stays.
  EXPECT_EQ(RemoveAccents("Élan d'été"), "elan d_ete");
  EXPECT_EQ(RemoveAccents("Çà"), "ca");
  EXPECT_EQ(RemoveAccents("ÑØÜÝÿ@"), "nouyy_");
  EXPECT_EQ(RemoveAccents("Ðß×þ€"), "Ðß×þ€");  // letters without a plain form stay
}

TEST(RaiseWithContext, KeepsTheClassAndPrefixesTheContext) {
  // Catching by the base class and asking for ClassName reveals the class that was really thrown.
  // The empty string is returned if nothing was thrown.
  auto rethrown = [](const Exception& e) {
    try {
      RaiseWithContext(e, "XMLUtils.Test");
    } catch (const Exception& r) {
      return std::string(r.ClassName()) + "|" + r.Message();
    }
    return std::string();
  };
  EXPECT_EQ(rethrown(EConvertError("bad")), "EConvertError|XMLUtils.Test\r\nbad");
  EXPECT_EQ(rethrown(EStringListError("idx")), "EStringListError|XMLUtils.Test\r\nidx");
  EXPECT_EQ(rethrown(Exception("plain")), "Exception|XMLUtils.Test\r\nplain");
  try {
    RaiseWithContext(EOSError("os", 5), "Where");
  } catch (const EOSError& e) {
    EXPECT_EQ(e.Message(), "Where\r\nos");
  }
}

}  // namespace
}  // namespace voxa
