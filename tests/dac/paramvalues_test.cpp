// Parameter texts read by portable type: what converts, what raises and how the error names the
// parameter without repeating a secret.
#include <gtest/gtest.h>

#include <functional>

#include "dac/ParamValues.h"
#include "platform/Exception.h"
#include "platform/rtl/FormatSettings.h"
#include "tests/support/Messages.h"

namespace voxa {
namespace {

using testing::MessageOf;

// A number needs a digit on at least one side of the point and one after any exponent mark. Blanks
// and a decimal comma are refused.
TEST(ParamValues, WellFormedNumbers) {
  for (const char* yes : {"5", "-5", "+0.5", "1.", ".5", "1e10", "1.5E-3", "007"})
    EXPECT_TRUE(IsWellFormedNumber(yes)) << yes;
  for (const char* no : {"", " ", "-", ".", "1.2.3", "1e", "1e+", "5 OR 1=1", "5;", "0x1F", " 5", "1,5", "NaN"})
    EXPECT_FALSE(IsWellFormedNumber(no)) << no;
}

TEST(ParamValues, ConvertOrRaiseNamingTheParameter) {
  // The format settings are process-wide, so they are saved here and put back at the end. The
  // checks in between are EXPECTs, which do not leave the test early.
  const TFormatSettings saved = FormatSettings();
  FormatSettings().ShortDateFormat = "dd/mm/yyyy";
  FormatSettings().DateSeparator = '/';
  EXPECT_EQ(ParamKindOf("integer"), TParamKind::Integer);
  EXPECT_EQ(ParamKindOf("VARCHAR(5)"), TParamKind::Text);
  EXPECT_EQ(ParamKindOf(""), TParamKind::Text);
  // Surrounding blanks are accepted here, though IsWellFormedNumber refuses them.
  EXPECT_EQ(ParamAsInteger("Km", " -42 "), -42);
  EXPECT_EQ(ParamAsInt64("Big", "9007199254740993"), 9007199254740993LL);
  EXPECT_EQ(ParamAsNumberText("Price", "1,5"), "1.5");
  EXPECT_EQ(ParamAsNumberText("Price", "-2.5e3"), "-2.5e3");
  EXPECT_EQ(ParamAsDateTime("Sold", "01/03/2005 10:20:30"), EncodeDate(2005, 3, 1) + EncodeTime(10, 20, 30, 0));
  // The ISO form is read even though the short date format is dd/mm/yyyy.
  EXPECT_EQ(ParamAsDateTime("Sold", "2005-03-01"), EncodeDate(2005, 3, 1));

  // 3000000000 is above the 32-bit limit of 2147483647, and 1.234,5 mixes both separators. For the
  // parameter named Password the value is masked in the message.
  const struct {
    std::function<void()> call;
    const char* message;
  } failures[] = {
      {[] { ParamAsInteger("Km", "12abc"); }, "'12abc' is not a valid integer value for parameter Km"},
      {[] { ParamAsInteger("Km", "3000000000"); }, "'3000000000' is not a valid integer value for parameter Km"},
      {[] { ParamAsFloat("Rate", "1,5x"); }, "'1,5x' is not a valid floating point value for parameter Rate"},
      {[] { ParamAsNumberText("Rate", "1,5x"); }, "'1,5x' is not a valid number for parameter Rate"},
      {[] { ParamAsNumberText("Rate", "1.234,5"); }, "'1.234,5' is not a valid number for parameter Rate"},
      {[] { ParamAsDateTime("Sold", "31/02/2024"); }, "'31/02/2024' is not a valid date and time for parameter Sold"},
      {[] { ParamAsInteger("Password", "Secr3tPass"); }, "'********' is not a valid integer value for parameter Password"},
  };
  for (const auto& f : failures) EXPECT_EQ(MessageOf(f.call), f.message);
  // MessageOf compares only the text, so the exception's type is checked separately.
  EXPECT_THROW(ParamAsInteger("Km", "x"), EConvertError);
  FormatSettings() = saved;
}

}  // namespace
}  // namespace voxa
