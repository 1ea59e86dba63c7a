// Tests of the identifier generator: counters in the generators file (64-bit, saved at every
// step, a failed save failing the call), GUIDs, in-memory counters, the remote generator (a
// private nginx on 127.0.0.1 serving the replies), the switch, the creation from the settings,
// NewIdentifier, and the GenID instruction in a gram.
// Servers: nginx
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <regex>
#include <set>
#include <string>

#include "foundation/XMLCursor.h"
#include "foundation/XMLHashMap.h"
#include "tests/support/Files.h"
#include "tests/support/Messages.h"
#include "tests/support/ScriptServer.h"
#include "tests/support/TempDir.h"
#include "tests/support/TraceCapture.h"
#include "tests/ziruzud/GramFixture.h"
#include "tests/ziruzud/StubApplication.h"
#include "ziruzud/VOXAGenerator.h"
#include "ziruzud/instructions/GenID.h"

namespace voxa {
namespace {

using testing::MessageOf;
using testing::ReadFile;
using testing::WriteFile;

// Items are joined as raw text without escaping, so names and values must not contain markup
// characters such as an ampersand or a less-than sign.
std::string GeneratorsXML(const std::string& Items) { return "<Generators>" + Items + "</Generators>"; }
// An entry without a Kind works as a counter. Current is the last value given out, so a Current of
// 41 makes 42 the next one.
std::string Counter(const std::string& Name, const std::string& Current) {
  return "<Generator><Name>" + Name + "</Name><Current>" + Current + "</Current></Generator>";
}
std::string GuidGenerator(const std::string& Name) {
  return "<Generator><Name>" + Name + "</Name><Kind>GUID</Kind></Generator>";
}

// The Current of generator Name as the file holds it.
std::string CurrentInFile(const std::filesystem::path& File, const std::string& Name) {
  // Loads the file afresh at each call, so the result is what was saved and not what a generator
  // holds in memory.
  Ref<IXMLCursor> document = NewXMLCursor();
  document->Load(File.string());
  // Compares names as plain text instead of building a query from Name, so names with quotes or
  // brackets can be looked up too.
  for (Ref<IXMLCursor> item = document->Select("Generator"); !item->GetEOF(); item->Next())
    if (item->GetValue("Name") == Name) return item->GetValue("Current");
  // Keeps a generator missing from the file apart from one whose Current is empty.
  return "(none)";
}

// Each test gets its own folder. The fixture outlives the generators local to a test body, so one
// that writes its file on destruction still finds the folder there.
class GeneratorTest : public ::testing::Test {
 protected:
  // Overwrites the file at each call, so a test that calls it again starts from the given items
  // and not from earlier increments.
  Ref<TVOXAGenerator> FromFile(const std::string& Items) {
    WriteFile(file, GeneratorsXML(Items));
    Ref<TVOXAGenerator> generator = MakeRef<TVOXAGenerator>();
    generator->LoadFromFile(file.string());
    return generator;
  }

  // Has to stay above file, whose initializer uses it.
  testing::TempDir dir{"generator"};
  std::filesystem::path file = dir / "Generators.xml";
};

TEST_F(GeneratorTest, FileCountersAdvanceAndAreSavedAtEveryStep) {
  // The large values guard the arithmetic: 4294967295 + 1 would wrap in 32 bits, and
  // 8999999999999999995 would lose its last digits if it passed through a double.
  const struct {
    const char* current;
    const char* increment;
    const char* value;
    const char* saved;
  } cases[] = {
      {"41", "1", "42", "42"},
      {"42", "10", "52", "52"},
      {"4294967295", "1", "4294967296", "4294967296"},  // beyond 32 bits
      {"9000000000000000000", "-5", "8999999999999999995", "8999999999999999995"},
      {"42", "0", "42", "42"},  // an increment of 0 gives Current and saves nothing
  };
  for (const auto& c : cases) {
    Ref<TVOXAGenerator> generator = FromFile(Counter("GENERAL", c.current) + Counter("OTHER", "5"));
    const std::string before = ReadFile(file);
    EXPECT_EQ(generator->IncValueDirect("GENERAL", c.increment), c.value) << c.current << " + " << c.increment;
    EXPECT_EQ(CurrentInFile(file, "GENERAL"), c.saved);
    // A save writes the neighbouring counter back unchanged.
    EXPECT_EQ(CurrentInFile(file, "OTHER"), "5");
    if (std::string(c.increment) == "0") {
      EXPECT_EQ(ReadFile(file), before);
    }
  }
  Ref<TVOXAGenerator> generator = FromFile(Counter("GENERAL", "41"));
  EXPECT_EQ(generator->NextValue("GENERAL"), "42");
  EXPECT_EQ(generator->NextValue("GENERAL"), "43");
  // A generator made again from the file goes on where the last one stopped.
  Ref<TVOXAGenerator> again = MakeRef<TVOXAGenerator>();
  // The first generator is still alive here, so getting 44 shows that its 43 reached the file
  // during the call and not at destruction.
  again->LoadFromFile(file.string());
  EXPECT_EQ(again->NextValue("GENERAL"), "44");
}

TEST_F(GeneratorTest, NamesAreComparedExactlyAndNeverBecomeXPath) {
  Ref<TVOXAGenerator> generator = FromFile(Counter("GENERAL", "1") + Counter("it's", "7") + Counter("a]|//*", "9"));
  // A name that differs in case or by a trailing space is unknown and gives an empty value, not an
  // error.
  EXPECT_EQ(generator->NextValue("general"), "");
  EXPECT_EQ(generator->NextValue("GENERAL "), "");
  EXPECT_EQ(generator->NextValue("it's"), "8");
  EXPECT_EQ(generator->NextValue("a]|//*"), "10");
  // Pasted into a quoted XPath predicate, this name would turn into a condition true for every
  // generator; compared as text it matches none.
  EXPECT_EQ(generator->NextValue("x' or '1'='1"), "");
  // None of the near misses above advanced the real counter.
  EXPECT_EQ(CurrentInFile(file, "GENERAL"), "1");
}

TEST_F(GeneratorTest, GuidGeneratorsGiveANewGuidAndLeaveTheFileAlone) {
  Ref<TVOXAGenerator> generator = FromFile(GuidGenerator("GUIDS"));
  const std::string before = ReadFile(file);
  // Braces around upper-case hex, with the version digit fixed at 4 and the variant digit one of
  // 8, 9, A or B. The length of 38 is 32 digits, 4 hyphens and 2 braces.
  const std::regex form("\\{[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}\\}");
  std::set<std::string> seen;
  for (int i = 0; i < 50; ++i) {
    const std::string guid = generator->NextValue("GUIDS");
    EXPECT_EQ(guid.size(), 38u);
    EXPECT_TRUE(std::regex_match(guid, form)) << guid;
    seen.insert(guid);
  }
  // The set drops duplicates, so a size of 50 means that no GUID came twice.
  EXPECT_EQ(seen.size(), 50u);
  EXPECT_EQ(ReadFile(file), before);
}

TEST_F(GeneratorTest, AFailedSaveFailsTheCallAndGivesNothingOut) {
  testing::TraceCapture trace;
  Ref<TVOXAGenerator> generator = FromFile(Counter("GENERAL", "41"));
  ::chmod(file.c_str(), 0444);
  // Both calls below must give this same text, so it is built once, with the full path of the
  // file.
  const std::string expected = "TVOXAGenerator.IncValue - Cannot save generator file " + file.string() +
                               " - The file is read-only";
  EXPECT_EQ(MessageOf([&] { generator->NextValueDirect("GENERAL"); }), expected);
  // Through the script-visible member too, as a failure status.
  EXPECT_EQ(MessageOf([&] { generator->NextValue("GENERAL"); }), expected);
  EXPECT_EQ(CurrentInFile(file, "GENERAL"), "41");
  // The failure is also written to the trace, not only raised to the caller.
  EXPECT_NE(trace.Text().find("IncValue - Cannot save generator file " + file.string()), std::string::npos);
  // Writable again, the file and the memory agree: the next value is the one never given out.
  ::chmod(file.c_str(), 0644);
  // Two calls have failed by now. Had a failed step stayed in memory, this would give 43 or 44
  // instead of 42.
  EXPECT_EQ(generator->NextValue("GENERAL"), "42");
  EXPECT_EQ(CurrentInFile(file, "GENERAL"), "42");
}

TEST_F(GeneratorTest, BadTextFailsTheCall) {
  Ref<TVOXAGenerator> generator = FromFile(Counter("GENERAL", "abc") + Counter("TOP", "9223372036854775807"));
  // Only the presence of a message is checked here and below, so its wording is free to change.
  EXPECT_NE(MessageOf([&] { generator->NextValueDirect("GENERAL"); }), "");
  EXPECT_NE(MessageOf([&] { generator->IncValueDirect("TOP", "x"); }), "");
  // TOP stands at the largest signed 64-bit number, so one more step has to fail instead of
  // turning negative.
  EXPECT_NE(MessageOf([&] { generator->NextValueDirect("TOP"); }), "");  // no wrap-around
  EXPECT_EQ(CurrentInFile(file, "TOP"), "9223372036854775807");
}

TEST_F(GeneratorTest, WithoutFileOrURLOrWhenSwitchedOffEveryValueIsEmpty) {
  // With neither a file nor a URL there is nowhere to look a name up, and the answer is an empty
  // value, not an error.
  Ref<TVOXAGenerator> bare = MakeRef<TVOXAGenerator>();
  EXPECT_EQ(bare->NextValue("GENERAL"), "");
  Ref<TVOXAGenerator> generator = FromFile(Counter("GENERAL", "41") + GuidGenerator("GUIDS"));
  generator->SetGeneratorEnabled(false);
  EXPECT_EQ(generator->NextValue("GENERAL"), "");
  EXPECT_EQ(generator->NextValue("GUIDS"), "");
  // A call made while switched off uses up no number.
  EXPECT_EQ(CurrentInFile(file, "GENERAL"), "41");
}

// The inner scope matters: the generator writes its counters back when its last reference goes, so
// the file is checked once before and once after the closing brace.
TEST_F(GeneratorTest, InMemoryCountersStartFromTheFileAndAreWrittenBackWhenTheGeneratorGoes) {
  {
    Ref<TVOXAGenerator> generator = FromFile(Counter("GENERAL", "4294967295") + GuidGenerator("GUIDS"));
    generator->SetInMemory(true);
    // Moving the counters into memory does not count as a change; only an increment sets the flag.
    EXPECT_FALSE(generator->GetChanged());
    EXPECT_EQ(generator->NextValue("GENERAL"), "4294967296");
    EXPECT_EQ(generator->IncValue("GENERAL", "10"), "4294967306");
    // Differs from a counter kept in the file, where an increment of 0 returns Current.
    EXPECT_EQ(generator->IncValue("GENERAL", "0"), "");
    EXPECT_EQ(generator->NextValue("GUIDS"), "");  // only counters live in memory
    EXPECT_EQ(generator->NextValue("UNKNOWN"), "");
    EXPECT_TRUE(generator->GetChanged());
    // Two increments later the file still holds the starting value, so numbers given out in memory
    // are not on disk until the generator is destroyed.
    EXPECT_EQ(CurrentInFile(file, "GENERAL"), "4294967295");
  }
  EXPECT_EQ(CurrentInFile(file, "GENERAL"), "4294967306");
}

TEST_F(GeneratorTest, CreatedFromTheSettings) {
  WriteFile(file, GeneratorsXML(Counter("GENERAL", "41")));
  // Empty settings mean enabled and saved at every step. With 0 nothing is given out, and in the
  // in-memory row the value moves to 42 while the file stays at 41.
  const struct {
    const char* enabled;
    const char* inMemory;
    const char* value;
    const char* saved;
  } cases[] = {{"", "", "42", "42"}, {"0", "", "", "41"}, {"1", "1", "42", "41"}};
  for (const auto& c : cases) {
    // Written again for each row, because the row before may have advanced the counter, either at
    // the call or when its generator was destroyed.
    WriteFile(file, GeneratorsXML(Counter("GENERAL", "41")));
    Ref<TXMLHashMap> settings = MakeRef<TXMLHashMap>();
    settings->SetValue("VOXA_GeneratorFile", "Generators.xml");  // relative to the configuration folder
    settings->SetValue("VOXA_GeneratorEnabled", c.enabled);
    settings->SetValue("VOXA_GeneratorInMemory", c.inMemory);
    Ref<TVOXAGenerator> generator = CreateGenerator(settings, dir.Path().string());
    EXPECT_EQ(generator->NextValue("GENERAL"), c.value) << c.enabled << "/" << c.inMemory;
    // The generator is still alive at this point, so an in-memory counter has not been written
    // back yet.
    EXPECT_EQ(CurrentInFile(file, "GENERAL"), c.saved);
  }
  // Settings the client sent are not settings.
  Ref<TXMLHashMap> client = MakeRef<TXMLHashMap>();
  client->SetClientValue("VOXA_GeneratorFile", "Generators.xml");
  // The file exists in this folder and holds GENERAL, so the empty value shows that the client's
  // setting was ignored, not that the lookup failed.
  EXPECT_EQ(CreateGenerator(client, dir.Path().string())->NextValue("GENERAL"), "");
  // A named file that cannot be read stops the start.
  Ref<TXMLHashMap> missing = MakeRef<TXMLHashMap>();
  missing->SetValue("VOXA_GeneratorFile", "Missing.xml");
  EXPECT_NE(MessageOf([&] { CreateGenerator(missing, dir.Path().string()); }), "");
}

// The server hands out fixed files and counts nothing itself. The generator puts the name and the
// increment into the URL and returns the number in the reply, adding nothing to it.
TEST(GeneratorRemote, NamesMissingFromTheFileAreAskedFromTheURL) {
  testing::ScriptServer nginx("nginx", {"origin"});
  VOXA_REQUIRE_SCRIPT_SERVER(nginx, "nginx did not start");
  // The trailing newline is deliberate: the value expected below is 77 without it.
  WriteFile(nginx.Dir() / "www" / "gen" / "ORDERS-1.txt", "77\n");
  WriteFile(nginx.Dir() / "www" / "gen" / "ORDERS-5.txt", "81");
  WriteFile(nginx.Dir() / "www" / "gen" / "BAD-1.txt", "abc");
  WriteFile(nginx.Dir() / "www" / "gen" / "NONE-1.txt", "-1");
  // The first placeholder takes the name, the second the increment, so adding 5 to ORDERS asks for
  // ORDERS-5.txt.
  const std::string url = "http://127.0.0.1:" + std::to_string(nginx.Port()) + "/gen/%s-%s.txt";

  testing::TempDir dir("generator-remote");
  WriteFile(dir / "Generators.xml", GeneratorsXML(Counter("GENERAL", "41")));
  // The URL has to work both on its own and as the fallback for names that a loaded file lacks.
  for (const bool withFile : {false, true}) {
    Ref<TVOXAGenerator> generator = MakeRef<TVOXAGenerator>();
    if (withFile) generator->LoadFromFile((dir / "Generators.xml").string());
    generator->SetURL(url);
    EXPECT_EQ(generator->NextValue("ORDERS"), "77");
    EXPECT_EQ(generator->IncValue("ORDERS", "5"), "81");
    // The rejected reply is quoted on a second line of the message. A negative number is refused
    // just like text that is no number.
    EXPECT_EQ(MessageOf([&] { generator->NextValueDirect("BAD"); }), "IncValue returned invalid result\r\nabc");
    EXPECT_EQ(MessageOf([&] { generator->NextValueDirect("NONE"); }), "IncValue returned invalid result\r\n-1");
    EXPECT_NE(MessageOf([&] { generator->NextValueDirect("MISSING"); }), "");  // a 404
    if (withFile) {
      // The server has no file for GENERAL, so 42 can only come from the local counter.
      EXPECT_EQ(generator->NextValue("GENERAL"), "42");  // the file's own counters stay local
    }
  }
}

// NewIdentifier and GenID take no generator as an argument; they reach it through the application
// registered here. That registration is global, so TearDown removes it before the fixture releases
// the application.
class ApplicationGeneratorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFile(file, GeneratorsXML(Counter("ORDERS", "100") + GuidGenerator("GUIDS") + Counter("GENERAL", "0")));
    application->Generator = MakeRef<TVOXAGenerator>();
    application->Generator->LoadFromFile(file.string());
    SetXMLApplication(application);
  }
  void TearDown() override { SetXMLApplication(nullptr); }

  testing::TempDir dir{"generator-app"};
  std::filesystem::path file = dir / "Generators.xml";
  Ref<testing::TStubApplication> application = MakeRef<testing::TStubApplication>();
};

// NextValue answers with an empty text when it has no number; NewIdentifier turns that into an
// error, so a caller cannot go on with an empty key. The steps take away more each time: an
// unknown name, a disabled generator, no generator, no application.
TEST_F(ApplicationGeneratorTest, NewIdentifierRefusesAnEmptyValue) {
  EXPECT_EQ(NewIdentifier("GENERAL"), "1");
  const std::string refused = "TVOXAGenerator.NextValue - No identifier from generator ";
  EXPECT_EQ(MessageOf([] { NewIdentifier("UNKNOWN"); }), refused + "UNKNOWN");
  application->Generator->SetGeneratorEnabled(false);
  EXPECT_EQ(MessageOf([] { NewIdentifier("GENERAL"); }), refused + "GENERAL");
  application->Generator = nullptr;
  EXPECT_EQ(MessageOf([] { NewIdentifier("GENERAL"); }), refused + "GENERAL");
  SetXMLApplication(nullptr);
  EXPECT_EQ(MessageOf([] { NewIdentifier("GENERAL"); }), refused + "GENERAL");
}

// The fields use both spellings, attributes and child elements, and GetFieldNames must list them
// in document order either way.
TEST_F(ApplicationGeneratorTest, GenIDFillsItsFieldsInOrderThenRunsItsChildren) {
  const auto collection = MakeRef<testing::TGramCollection>();
  testing::GramOwner gram(testing::PreparedGram(collection, R"x(<Gram>
      <GenID Name="Keys">
        <Fields>
          <Field Name="ID" Generator="ORDERS"/>
          <Field><Name>REF</Name><Generator>GUIDS</Generator></Field>
          <Field Name="LATE" Generator="UNKNOWN"/>
        </Fields>
        <TestCall Name="After"/>
      </GenID>
    </Gram>)x"));
  // Holds a reference for as long as the raw genID pointer is in use.
  const Ref<IXMLInstruction> found = gram->FindInstruction("Keys");
  const auto* genID = dynamic_cast<TGenID*>(found.get());
  ASSERT_TRUE(genID);
  EXPECT_EQ(genID->GetFieldNames(), (std::vector<std::string>{"ID", "REF", "LATE"}));
  std::string seenID;
  const Ref<IXMLContext> context = collection->Request->GetContext();
  // Reads ID while the child is running, which shows that the fields were filled before the
  // children started. The lambda refers to locals of this test.
  testing::TTestCall::OnRun() = [&](const std::string&) { seenID = context->GetValue("ID"); };
  gram->Process(MakeRef<TXMLCursor>(), MakeRef<TXMLCursor>());
  EXPECT_EQ(seenID, "101");
  EXPECT_EQ(context->GetValue("REF").size(), 38u);
  // An unknown generator leaves the field empty and the gram carries on, whereas NewIdentifier
  // would raise an error.
  EXPECT_EQ(context->GetValue("LATE"), "");
  // One fetch per field, counting LATE although it received no value.
  EXPECT_EQ(genID->ProcessStats.Fetches.load(), 3);

  // Switched off, every field is emptied.
  application->Generator->SetGeneratorEnabled(false);
  // The context still holds 101 and the GUID of the first run, so the empty values below mean that
  // the fields were overwritten, not skipped.
  gram->Process(MakeRef<TXMLCursor>(), MakeRef<TXMLCursor>());
  // Cleared here because this fixture's TearDown does not do it, and the hook would otherwise keep
  // references to locals that are gone after the test.
  testing::TTestCall::OnRun() = nullptr;
  EXPECT_EQ(context->GetValue("ID"), "");
  EXPECT_EQ(context->GetValue("REF"), "");
  // Still the number from the first run; the run with the generator off took none.
  EXPECT_EQ(CurrentInFile(file, "ORDERS"), "101");
}

}  // namespace
}  // namespace voxa
