// Tests of the instant-messaging tables, line and MIME helpers, percent-encoding, the contact
// list, the frame reader and CheckMessenger's refusal without credentials.
#include <gtest/gtest.h>

#include <string>
#include <vector>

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

// Each frame as "line" or "line=>payload", for readable comparisons.
std::vector<std::string> ReadFrames(TMSNFrameReader& Reader, const std::vector<std::string>& Chunks) {
  std::vector<std::string> frames;
  TMSNFrame frame;
  for (const std::string& chunk : Chunks) {
    Reader.Feed(chunk);
    while (Reader.Next(frame)) frames.push_back(frame.IsMessage ? frame.Line + "=>" + frame.Payload : frame.Line);
    Reader.Keep();
  }
  return frames;
}

TEST(MSNProtocol, FrameReader) {
  struct Case {
    const char* name;
    std::vector<std::string> chunks;
    std::vector<std::string> frames;
  };
  const Case cases[] = {
      {"line cut in two", {"USR 1 O", "K\r\n"}, {"USR 1 OK\r\n"}},
      {"line cut inside its CR LF", {"OUT\r", "\nBYE a\r\n"}, {"OUT\r\n", "BYE a\r\n"}},
      {"payload cut in two", {"MSG a b 5\r\nhel", "lo"}, {"MSG a b 5\r\n=>hello"}},
      {"MSG line cut before its payload", {"MSG a b", " 2\r\nhi"}, {"MSG a b 2\r\n=>hi"}},
      {"frames in one chunk", {"CHL 0 1\r\nMSG a b 2\r\nhiOUT\r\n"}, {"CHL 0 1\r\n", "MSG a b 2\r\n=>hi", "OUT\r\n"}},
      {"payload carrying CR LF", {"MSG a b 4\r\n\r\n\r\nOUT\r\n"}, {"MSG a b 4\r\n=>\r\n\r\n", "OUT\r\n"}},
      {"CR LF ending the chunk after a payload is skipped", {"MSG a b 2\r\nhi\r\n", "OUT\r\n"},
       {"MSG a b 2\r\n=>hi", "OUT\r\n"}},
      {"CR LF inside the chunk after a payload is an empty line", {"MSG a b 2\r\nhi\r\nOUT\r\n"},
       {"MSG a b 2\r\n=>hi", "\r\n", "OUT\r\n"}},
      {"empty payload", {"MSG a b 0\r\n"}, {"MSG a b 0\r\n=>"}},
      {"nothing whole", {"", "US", "R"}, {}},
  };
  for (const Case& c : cases) {
    TMSNFrameReader reader("TTest.Read");
    EXPECT_EQ(ReadFrames(reader, c.chunks), c.frames) << c.name;
  }

  // Bytes not kept (a reader that stopped early) and bytes cleared belong to a closed
  // connection and never reach the next chunk.
  TMSNFrameReader reader("TTest.Read");
  TMSNFrame frame;
  reader.Feed("A\r\nB\r\n");
  ASSERT_TRUE(reader.Next(frame));
  EXPECT_EQ(ReadFrames(reader, {"C\r\n"}), std::vector<std::string>{"C\r\n"});
  EXPECT_EQ(ReadFrames(reader, {"cut"}), std::vector<std::string>{});
  reader.Clear();
  EXPECT_EQ(ReadFrames(reader, {"D\r\n"}), std::vector<std::string>{"D\r\n"});

  // A bad payload length is the caller's error.
  reader.Feed("MSG a b x\r\n");
  EXPECT_THROW(reader.Next(frame), EConvertError);

  // Up to 1 MiB may wait for a line end; one byte more ends the connection.
  TMSNFrameReader capped("TTest.Read");
  EXPECT_NO_THROW(ReadFrames(capped, {std::string(1 << 20, 'x')}));
  try {
    ReadFrames(capped, {"x"});
    ADD_FAILURE() << "no error over the cap";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "TTest.Read - line too long");
  }
  // A frame may fill the cap with its line and payload, read in pieces; one that announces
  // more fails at once, before its payload arrives.
  const std::string line = "MSG a b " + std::to_string((1 << 20) - 17) + "\r\n";
  ASSERT_EQ(line.size(), 17u);
  TMSNFrameReader payload("TTest.Read");
  EXPECT_EQ(ReadFrames(payload, {line, std::string(1 << 19, 'x'), std::string((1 << 19) - 17, 'x')}).size(), 1u);
  payload.Feed("MSG a b " + std::to_string((1 << 20) - 16) + "\r\n");
  try {
    payload.Next(frame);
    ADD_FAILURE() << "no error for a frame over the cap";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "TTest.Read - payload too long");
  }
}

TEST(MSNProtocol, CheckMessengerNeedsCredentials) {
  EXPECT_FALSE(CheckMessenger("127.0.0.1", "1", "", false, "", "user@x"));
  EXPECT_FALSE(CheckMessenger("127.0.0.1", "1", "", false, "pw", ""));
  EXPECT_EQ(MSNMessenger.load(), nullptr);
}

}  // namespace
}  // namespace voxa
