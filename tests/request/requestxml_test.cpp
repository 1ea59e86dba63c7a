// The XML form of a request: a full round trip through a file, the element order, what a
// rebuilt request trusts as server values, the readings of odd field texts, what loading over
// a request replaces or keeps, and the failures.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "foundation/WideStrings.h"
#include "foundation/XMLCursor.h"
#include "foundation/XMLHashMap.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/FormatSettings.h"
#include "request/HostSetup.h"
#include "request/XMLRequest.h"
#include "tests/support/TempDir.h"

namespace voxa {
namespace {

using testing::TempDir;

namespace fs = std::filesystem;

// Sends requests through their XML form, as a file on disk or a document built in memory, and
// compares what a second request reads back with what the first one held. NewRequest makes
// requests that have neither a web request nor a response behind them. Form wraps bare field
// elements in a Request root, so a test can load texts that no saved request would contain.
// ContextOf and IsServerValue then tell whether a loaded name still counts as set by the server or
// only as sent by a client.
class RequestXML : public ::testing::Test {
 protected:
  void SetUp() override {
    HostSetup();
  }

  static Ref<TXMLRequest> NewRequest() { return MakeRef<TXMLRequest>(nullptr, nullptr); }
  static Ref<IXMLContext3> ContextOf(const Ref<TXMLRequest>& r) { return Supports<IXMLContext3>(r->GetContext()); }
  // Only the result of the lookup matters here. The value it finds is dropped.
  static bool IsServerValue(const Ref<IXMLContext2>& store, const std::string& name) {
    std::string value;
    return store->FindServerValue(name, value);
  }
  // The children are pasted in as markup, so a test has to escape special characters in its texts
  // itself.
  static Ref<IXMLCursor> Form(const std::string& children) {
    Ref<IXMLCursor> doc = NewXMLCursor();
    doc->LoadXML("<Request>" + children + "</Request>");
    return doc;
  }

  // Must stay declared before dir: members are initialised in declaration order, and dir takes its
  // path from this one.
  const TempDir temp_{"requestxml_test"};
  const fs::path dir = temp_.Path();
};

TEST_F(RequestXML, RoundTripThroughAFile) {
  Ref<TXMLRequest> a = NewRequest();
  a->SetAction("Login");
  a->SetAsync(true);
  a->PushCallStack("Outer");
  // The comma and the quotes would split or damage this entry if the list were written without
  // quoting.
  a->PushCallStack("with, comma \"and quotes\"");
  Ref<IXMLContext3> context = ContextOf(a);
  context->SetValues("User", "Bob Smith");
  // The escapes are the UTF-8 bytes of an e with acute accent and the euro sign. ISO-8859-15, the
  // encoding the file declares, has both characters, so the value can come back unchanged although
  // its bytes differ on disk.
  context->SetClientValue("Search", "a,b \"q\" \xC3\xA9\xE2\x82\xAC");
  Ref<TXMLHashMap> profile = MakeRef<TXMLHashMap>();
  profile->SetValue("Role", "admin");
  // One server value and one client value in the same map, so the load has to restore the origin
  // per entry and not per map.
  profile->SetClientValue("Theme", "dark");
  context->SetProfile(profile);
  Ref<TXMLHashMap> global = MakeRef<TXMLHashMap>();
  global->SetValue("Site", "main");
  global->SetValue("DbPassword", "s3cret");
  context->SetGlobalParams(global);
  a->GetCookies().Add("lang=en");
  a->GetHTTPFields().Add("Accept=text/html, */*");
  a->LogError("first error");
  a->LogError("second, with comma");
  a->Kill();
  a->SetMaxWaitingTime(5000);
  a->SetRemoteHost("10.0.0.7");
  // A TDateTime counts days, with the time of day as the fraction, so date and time simply add up:
  // 14:30:15 is 52215 of 86400 seconds, about 0.604.
  const TDateTime start = EncodeDate(2024, 3, 5) + EncodeTime(14, 30, 15, 0);
  a->SetStartTime(start);
  // RaiseError records its code on the request and then throws. The exception is swallowed because
  // only the recorded E42 is needed for the file.
  try {
    a->RaiseError("E42", "raised");
  } catch (const EOleException&) {
  }

  const std::string file = (dir / "request.xml").string();
  a->SaveToXMLFile(file);
  std::ifstream in(file, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  // Searching backwards from position 0 can match only at the very start, so this is a prefix
  // test.
  EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"ISO-8859-15\"?>", 0), 0u);
  EXPECT_NE(text.find("<GlobalParams>Site=main,DbPassword=********</GlobalParams>"), std::string::npos);
  EXPECT_EQ(text.find("s3cret"), std::string::npos);

  Ref<IXMLCursor> doc = NewXMLCursor();
  doc->Load(file);
  Ref<IXMLCursor> children = doc->Select("*");
  std::string names;
  // Each name is followed by a space, hence the trailing space in the expected text. The
  // comparison fixes the order of the elements as well as their presence.
  for (children->First(); !children->GetEOF(); children->Next()) names += children->GetName() + " ";
  EXPECT_EQ(names,
            "Action Async CallStack GlobalParams Profile ProfileOrigins Context ContextOrigins Cookies "
            "EntryContext ErrorCode HTTPFields Killed LogErrors MaxWaitingTime RequestNo RemoteHost StartTime ");

  Ref<TXMLRequest> b = NewRequest();
  b->LoadFromXMLFile(file);
  EXPECT_EQ(b->GetAction(), "Login");
  EXPECT_TRUE(b->GetAsync());
  EXPECT_TRUE(b->GetCallStack().Equals(a->GetCallStack()));
  EXPECT_TRUE(b->GetCookies().Equals(a->GetCookies()));
  EXPECT_TRUE(b->GetHTTPFields().Equals(a->GetHTTPFields()));
  ASSERT_NE(b->GetLogErrors(), nullptr);
  EXPECT_TRUE(b->GetLogErrors()->Equals(*a->GetLogErrors()));
  EXPECT_EQ(b->GetErrorCode(), "E42");
  EXPECT_TRUE(b->GetKilled());
  EXPECT_EQ(b->GetMaxWaitingTime(), 5000);
  EXPECT_EQ(b->GetRemoteHost(), "10.0.0.7");
  // The number is written to the file but not taken over: the loaded request keeps its own.
  EXPECT_NE(b->GetRequestNo(), a->GetRequestNo());
  EXPECT_DOUBLE_EQ(b->GetStartTime(), start);

  Ref<IXMLContext3> loaded = ContextOf(b);
  EXPECT_EQ(loaded->GetCommaText(), context->GetCommaText());
  EXPECT_EQ(loaded->GetValues("Search"), "a,b \"q\" \xC3\xA9\xE2\x82\xAC");
  // Origins survive: what a client sent stays a client value.
  EXPECT_TRUE(IsServerValue(loaded, "User"));
  EXPECT_FALSE(IsServerValue(loaded, "Search"));
  ASSERT_TRUE(loaded->GetProfile());
  EXPECT_EQ(loaded->GetProfile()->GetCommaText(), profile->GetCommaText());
  EXPECT_TRUE(IsServerValue(loaded->GetProfile(), "Role"));
  EXPECT_FALSE(IsServerValue(loaded->GetProfile(), "Theme"));
  EXPECT_FALSE(loaded->GetGlobalParams());  // the caller attaches its own
}

// Entries are stored as name=value and split at the first equals sign. The client name below would
// be written as VOXA_UserID=1=x and read back as VOXA_UserID with the value 1=x, competing with
// the server's 42. An equals sign inside a value, as in Search, does no harm.
TEST_F(RequestXML, AClientNameHoldingTheSeparatorCannotOverwriteAServerEntry) {
  Ref<TXMLRequest> a = NewRequest();
  ContextOf(a)->SetValues("VOXA_UserID", "42");
  ContextOf(a)->SetClientValue("VOXA_UserID=1", "x");
  ContextOf(a)->SetClientValue("Search", "VOXA_UserID=7");
  const std::string file = (dir / "queued.xml").string();
  a->SaveToXMLFile(file);
  Ref<TXMLRequest> b = NewRequest();
  b->LoadFromXMLFile(file);
  Ref<IXMLContext3> context = ContextOf(b);
  EXPECT_EQ(context->GetServerValue("VOXA_UserID"), "42");
  EXPECT_EQ(context->GetValues("Search"), "VOXA_UserID=7");
  EXPECT_FALSE(IsServerValue(context, "Search"));
  EXPECT_EQ(context->GetCount(), 2);  // the entry whose name cannot be written is left out

  // Origins follow the items, not the names: a forged list cannot promote a later item.
  Ref<TXMLRequest> c = NewRequest();
  // One origin mark stands against two items. Neither A, which has the mark, nor B, which has
  // none, may come out as a server value.
  c->InternalLoadFromXML(Form("<Context>A=1,B=2</Context><ContextOrigins>C</ContextOrigins>"));
  EXPECT_FALSE(IsServerValue(ContextOf(c), "A"));
  EXPECT_FALSE(IsServerValue(ContextOf(c), "B"));
}

// With no origin elements in the form, each entry loads as a client value. Level sits in the
// profile but is found through the context, and it is no more a server value there.
TEST_F(RequestXML, AFormWithoutServerNamesIsTrustedForNothing) {
  Ref<TXMLRequest> r = NewRequest();
  r->InternalLoadFromXML(Form("<Context>User=root,Role=admin</Context><Profile>Level=9</Profile>"));
  Ref<IXMLContext3> context = ContextOf(r);
  EXPECT_EQ(context->GetValues("User"), "root");
  EXPECT_FALSE(IsServerValue(context, "User"));
  EXPECT_FALSE(IsServerValue(context, "Role"));
  EXPECT_EQ(context->GetValues("Level"), "9");
  EXPECT_FALSE(IsServerValue(context, "Level"));
}

TEST_F(RequestXML, AContextWithoutParentsWritesNeitherAndLoadsAnEmptyProfile) {
  Ref<TXMLRequest> a = NewRequest();
  Ref<IXMLCursor> doc = NewXMLCursor();
  a->InternalSaveToXML(doc);
  Ref<IXMLCursor> root = doc->GetRoot();
  EXPECT_EQ(root->GetName(), "Request");
  // A count of 0 means the element is missing altogether, not that it is present and empty.
  EXPECT_EQ(root->Select("GlobalParams")->GetCount(), 0);
  EXPECT_EQ(root->Select("Profile")->GetCount(), 0);
  EXPECT_EQ(root->Select("LogErrors")->GetCount(), 0);
  // 2000 is the waiting time of a request on which none was set. The same number stands in for
  // unreadable text in ReadingsOfFieldTexts.
  EXPECT_EQ(root->GetValue("MaxWaitingTime"), "2000");
  EXPECT_EQ(root->GetValue("RequestNo"), std::to_string(a->GetRequestNo()));

  Ref<TXMLRequest> b = NewRequest();
  // The root element is passed here, while Form hands over the cursor that loaded the document.
  // Loading has to accept both.
  b->InternalLoadFromXML(root);
  ASSERT_TRUE(ContextOf(b)->GetProfile());
  EXPECT_EQ(ContextOf(b)->GetProfile()->GetCount(), 0);
}

TEST_F(RequestXML, ReadingsOfFieldTexts) {
  struct Case {
    const char* async;
    bool want;
  };
  // The flag is read as a number and is true for 1 alone: 01 counts as 1, while 2, the word true
  // and an empty text all give false.
  for (const Case& c : {Case{"1", true}, Case{"01", true}, Case{"true", false}, Case{"2", false}, Case{"", false}}) {
    Ref<TXMLRequest> r = NewRequest();
    r->InternalLoadFromXML(Form(std::string("<Async>") + c.async + "</Async><Killed>" + c.async + "</Killed>"));
    EXPECT_EQ(r->GetAsync(), c.want) << c.async;
    EXPECT_EQ(r->GetKilled(), c.want) << c.async;
  }
  Ref<TXMLRequest> r = NewRequest();
  // Unreadable texts do not throw: the waiting time becomes 2000 and the start time 0.
  r->InternalLoadFromXML(Form("<MaxWaitingTime>abc</MaxWaitingTime><StartTime>not a date</StartTime>"));
  EXPECT_EQ(r->GetMaxWaitingTime(), 2000);
  EXPECT_EQ(r->GetStartTime(), 0);
}

TEST_F(RequestXML, LoadingOverARequestReplacesListsAndKeepsErrorsWhenTheFormHasNone) {
  Ref<TXMLRequest> r = NewRequest();
  r->PushCallStack("old");
  r->GetCookies().Add("old=1");
  r->GetHTTPFields().Add("Old=1");
  r->LogError("kept");
  // An empty HTTPFields element empties its list, but an empty LogErrors element leaves the logged
  // errors alone.
  r->InternalLoadFromXML(Form("<CallStack>new</CallStack><Cookies>lang=en</Cookies><HTTPFields/><LogErrors/>"));
  EXPECT_EQ(r->GetCallStack().GetCommaText(), "new");
  EXPECT_EQ(r->GetCookies().GetCommaText(), "lang=en");
  EXPECT_EQ(r->GetHTTPFields().GetCount(), 0);
  ASSERT_NE(r->GetLogErrors(), nullptr);
  EXPECT_EQ(r->GetLogErrors()->GetCommaText(), "kept");

  // A filled element replaces the errors and does not append, so the earlier entry is gone.
  r->InternalLoadFromXML(Form("<LogErrors>a,b</LogErrors>"));
  EXPECT_EQ(r->GetLogErrors()->GetCommaText(), "a,b");
}

TEST_F(RequestXML, StartTimeSurvivesASystemDateFormatOtherThanSlashes) {
  TFormatSettings& system = FormatSettings();
  // The settings are reached through a reference to shared state, so a copy is kept to put back
  // for the tests that follow.
  const TFormatSettings saved = system;
  system.ShortDateFormat = "yyyy.mm.dd";
  system.DateSeparator = '.';
  system.TimeSeparator = '-';
  system.LongTimeFormat = "hh:nn:ss";
  Ref<TXMLRequest> a = NewRequest();
  const TDateTime start = EncodeDate(2023, 11, 28) + EncodeTime(7, 8, 9, 0);
  a->SetStartTime(start);
  Ref<IXMLCursor> doc = NewXMLCursor();
  a->InternalSaveToXML(doc);
  Ref<TXMLRequest> b = NewRequest();
  b->InternalLoadFromXML(doc->GetRoot());
  const std::string written = doc->GetRoot()->GetValue("StartTime");
  // Put back only after both the save and the load have run under the changed format. In the text
  // checked below, the colons of the time pattern appear as the dash set as separator.
  system = saved;
  EXPECT_EQ(written, "2023.11.28 07-08-09");
  EXPECT_DOUBLE_EQ(b->GetStartTime(), start);
}

// XML 1.0 has no way to express the control characters 01 and 0B, not even as references. Each one
// comes back as U+FFFD, whose UTF-8 bytes are EF BF BD.
TEST_F(RequestXML, AValueWithCharactersXMLForbidsStillLoadsBack) {
  Ref<TXMLRequest> a = NewRequest();
  ContextOf(a)->SetClientValue("Note", "line\x01x");
  a->LogError("bad \x0B char");
  const std::string file = (dir / "queued.xml").string();
  a->SaveToXMLFile(file);
  Ref<TXMLRequest> b = NewRequest();
  b->LoadFromXMLFile(file);  // the queued request is not lost
  EXPECT_EQ(b->GetContext()->GetValues("Note"), "line\xEF\xBF\xBDx");
  EXPECT_EQ(b->GetLogErrors()->Get(0), "bad \xEF\xBF\xBD char");
}

TEST_F(RequestXML, Failures) {
  Ref<TXMLRequest> r = NewRequest();
  EXPECT_THROW(r->LoadFromXMLFile((dir / "missing.xml").string()), Exception);
  const fs::path bad = dir / "bad.xml";
  // The temporary stream closes at the end of the statement, so the whole text is on disk before
  // the load. Action is never closed, which makes the document malformed.
  std::ofstream(bad) << "<Request><Action>x</Request>";
  EXPECT_THROW(r->LoadFromXMLFile(bad.string()), Exception);
  // A failed load leaves the action as it was, here empty.
  EXPECT_EQ(r->GetAction(), "");
  try {
    r->InternalLoadFromXML(nullptr);
    FAIL() << "no exception";
  } catch (const Exception& e) {
    // The message starts with the class and method name on a line of its own, ahead of the actual
    // error text.
    EXPECT_EQ(e.Message().rfind("TXMLRequest.InternalLoadFromXML\r\n", 0), 0u) << e.Message();
  }
  try {
    r->InternalSaveToXML(nullptr);
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message().rfind("TXMLRequest.InternalSaveToXML\r\n", 0), 0u) << e.Message();
  }
}

}  // namespace
}  // namespace voxa
