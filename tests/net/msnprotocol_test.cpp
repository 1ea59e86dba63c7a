// Tests of the instant-messaging tables, line and MIME helpers, percent-encoding, the contact
// list and CheckMessenger's refusal without credentials.
#include <gtest/gtest.h>

#include "net/MSNProtocol.h"
#include "platform/Exception.h"

namespace voxa {
namespace {

TEST(MSNProtocol, TablesAndLookups) {
  EXPECT_EQ(MSNCommands().size(), 30u);
  EXPECT_EQ(MSNErrors().size(), 38u);
  EXPECT_EQ(MSNErrorText("921"), "Already logged in.");
  EXPECT_EQ(MSNErrorText("207"), "Already logged in.");
  EXPECT_EQ(MSNErrorText("911"), "Authentication Failed.");
  EXPECT_EQ(MSNErrorText("999"), "Unknown error code");
  EXPECT_EQ(MSNStatusFromCode("NLN"), 0);
  EXPECT_EQ(MSNStatusFromCode("LUN"), 8);
  EXPECT_EQ(MSNStatusFromCode("XXX"), 1);
  EXPECT_TRUE(IsMSNCommand(" usr "));
  EXPECT_FALSE(IsMSNCommand("HELO"));
}

TEST(MSNProtocol, LineHelpers) {
  EXPECT_TRUE(IsNumericText("911"));
  EXPECT_TRUE(IsNumericText(""));
  EXPECT_TRUE(IsNumericText("911\r\n"));
  EXPECT_FALSE(IsNumericText("9a1"));

  EXPECT_EQ(MSNCommandName("OUT\r\n"), "OUT\r\n");
  EXPECT_EQ(MSNCommandName("USR 1 OK"), "USR");

  TWideStrings list;
  SplitText("a b", " ", list);
  EXPECT_EQ(list.GetCommaText(), "a,b");
  SplitText("a b ", " ", list);
  ASSERT_EQ(list.GetCount(), 3);
  EXPECT_EQ(list.Get(2), "");
  SplitText("", " ", list);
  EXPECT_EQ(list.GetCount(), 1);

  EXPECT_EQ(MSNPayloadLength("MSG a b 123\r\n"), 123);
  EXPECT_THROW(MSNPayloadLength("MSG a b"), EStringListError);
  EXPECT_THROW(MSNPayloadLength("MSG a b x"), EConvertError);
  // A negative length would make the reader step backwards into the line.
  EXPECT_THROW(MSNPayloadLength("MSG a b -5"), EConvertError);
}

TEST(MSNProtocol, MIMEHelpers) {
  const std::string message =
      "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=UTF-8\r\n\r\nhello\r\nworld";
  EXPECT_EQ(MIMEHeader(message), "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=UTF-8\r\n");
  EXPECT_EQ(MIMEBody(message), "hello\r\nworld\r\n");
  EXPECT_EQ(MIMEVersion(message), "1.0");
  EXPECT_EQ(MIMEContentType(message), "text/plain");
  EXPECT_EQ(MIMECharset(message), "UTF-8");
  EXPECT_EQ(MIMEHeaderValue(message, "content-type"), "");
  // A header line without a colon ends the search and is the answer.
  EXPECT_EQ(MIMEHeaderValue("A: 1\r\nbroken line\r\nB: 2\r\n\r\n", "B"), "broken line");
}

TEST(MSNProtocol, PercentEncoding) {
  struct Case {
    const char* decoded;
    const char* encoded;
  };
  const Case cases[] = {{"John Smith", "John%20Smith"}, {"a~b", "a%7Eb"}, {"x%y", "x%25y"},
                        {"<{[|]}>", "%3C%7B%5B%7C%5D%7D%3E"}, {"\"#\\^`", "%22%23%5C%5E%60"},
                        {"plain.é-1", "plain.é-1"}};
  for (const Case& c : cases) {
    EXPECT_EQ(MSNURLEncode(c.decoded), c.encoded) << c.decoded;
    EXPECT_EQ(MSNURLDecode(c.encoded), c.decoded) << c.encoded;
  }
  EXPECT_EQ(MSNURLDecode("Bob%20"), "Bob ");
  EXPECT_EQ(MSNURLDecode("a%41b"), "ab");  // an escape outside the table is dropped
  EXPECT_EQ(MSNURLDecode("100%"), "100%");
  EXPECT_EQ(MSNURLDecode("1%2"), "1%2");
  // Line breaks never reach a command line.
  EXPECT_EQ(MSNURLEncode("a\r\nUSR"), "a%0D%0AUSR");
}

TEST(MSNProtocol, UsersOwnTheirItems) {
  TMSNUsers users;
  auto* a = new TMSNUser("a@x", 1, "A");
  auto* b = new TMSNUser("b@x", 0, "B");
  EXPECT_EQ(users.Add(a), 0);
  EXPECT_EQ(users.Add(b), 1);
  EXPECT_EQ(users.Find("b@x"), b);
  EXPECT_EQ(users.Find("B@X"), nullptr);
  users.Remove(a);
  EXPECT_EQ(users.GetCount(), 1);
  EXPECT_EQ(users.IndexOf(b), 0);
  users.Add(new TMSNUser("c@x", 1, "C"));
}

TEST(MSNProtocol, CheckMessengerNeedsCredentials) {
  EXPECT_FALSE(CheckMessenger("127.0.0.1", "1", "", false, "", "user@x"));
  EXPECT_FALSE(CheckMessenger("127.0.0.1", "1", "", false, "pw", ""));
  EXPECT_EQ(MSNMessenger.load(), nullptr);
}

}  // namespace
}  // namespace voxa
