// The application object: placeholder expansion, the module-class registry, hooks, the
// re-initialisation of every collection, the request log line, the security level setting and
// the process-wide slot.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/XMLCursor.h"
#include "foundation/XMLHashMap.h"
#include "request/AppSettings.h"
#include "request/XMLRequest.h"
#include "server/XMLApplication.h"
#include "server/XMLCollection.h"
#include "server/XMLCollectionPool.h"
#include "tests/support/TraceCapture.h"

namespace voxa {
namespace {

using testing::TraceCapture;

// Builds a separate application for each caller, so settings made in one test don't reach another.
// The root path given here is repeated in the expectations on GetRootDir and on the two directory
// settings; change them together.
Ref<TXMLApplication> NewApplication() { return MakeRef<TXMLApplication>("/srv/app"); }

TEST(XMLApplication, StartsWithTheSafeSettingsAndEmptyApplicationWideValues) {
  Ref<TXMLApplication> app = NewApplication();
  EXPECT_EQ(app->GetRootDir(), "/srv/app");
  EXPECT_EQ(app->InitParams->GetServerValue(kRootDirSetting), "/srv/app");
  EXPECT_EQ(app->InitParams->GetServerValue(kDownloadDirSetting), "/srv/app");
  // The two settings checked above are the whole starting content. A further default entered by
  // the constructor changes this count.
  EXPECT_EQ(app->InitParams->GetCount(), 2);
  EXPECT_EQ(app->GlobalParams->GetCount(), 0);
  // The script-visible accessors hand out the application's own stores, not copies.
  EXPECT_EQ(app->GetInitParams().get(), static_cast<IXMLContext*>(app->InitParams.get()));
  // Both sides are brought to the same interface type before the pointers are compared, so
  // equality means one object and not merely equal content.
  EXPECT_EQ(app->GetGlobalParams().get(), static_cast<IXMLContext*>(app->GlobalParams.get()));
}

TEST(XMLApplication, ExpandsPlaceholdersFromTheContextThenTheSettingsThenTheAliases) {
  Ref<TXMLApplication> app = NewApplication();
  app->InitParams->SetValue("Setting", "s");
  app->InitParams->SetValue("Shared", "from settings");
  app->Aliases = MakeRef<TXMLCursor>();
  // Shared stands in all three sources and Setting in the last two, each time with another value,
  // so the text that comes out tells which source won. If the aliases were asked before the
  // settings, "a{$Setting}b" would give "ahiddenb".
  app->Aliases->LoadXML("<Aliases><Site>www</Site><Shared>from aliases</Shared><Setting>hidden</Setting></Aliases>");
  Ref<TXMLHashMap> context = MakeRef<TXMLHashMap>();
  context->SetValue("User", "ann");
  context->SetValue("Shared", "from context");
  // The value is itself a placeholder that could be resolved. A second pass over the result would
  // turn "{$Raw}" into "ann".
  context->SetValue("Raw", "{$User}");

  struct Case {
    const char* text;
    const char* expected;
  };
  // In "{$user}/{$Site}" the first name is met by the context's User, while Site is in neither the
  // context nor the settings and so falls through to the aliases. A name found nowhere leaves an
  // empty string and the text around it closes up: "a{$Nowhere}b" becomes "ab".
  for (const Case& c : std::vector<Case>{
           {"a{$Setting}b", "asb"},
           {"a{$Nowhere}b", "ab"},
           {"{$Shared}", "from context"},
           {"{$user}/{$Site}", "ann/www"},       // names ignore case; aliases are paths
           {"{$Raw}", "{$User}"},                // values are not expanded again
           {"[{$}]", "[]"},                      // an empty name
           {"x{$Bad[}y", "xy"},                  // not a valid path: counts as absent
           {"{$User} and {$User", "ann and {$User"},  // an unterminated one stays with the rest
           {"no placeholder", "no placeholder"},
           {"été {$User}", "été ann"},
       }) {
    EXPECT_EQ(app->ExpandMacros(c.text, context), c.expected) << c.text;
  }
  // With no context the search begins at the settings, so the same name that gave "from context"
  // in the table now gives "from settings".
  EXPECT_EQ(app->ExpandMacrosIntf("{$Shared}", nullptr), "from settings");
}

TEST(XMLApplication, ModuleClassRegistryKeepsOrderAndTheFirstRegistration) {
  // The factories below capture these counters by reference, so they may be called only while this
  // test's body is running.
  int firstCalls = 0;
  int secondCalls = 0;
  TXMLApplication::AddModuleClass({"TRegistryTestWM", TModuleLanguage::Compiled, [&]() -> TXMLModule* {
                                     ++firstCalls;
                                     return nullptr;
                                   }});
  TXMLApplication::AddModuleClass({"TRegistryTestForeign", TModuleLanguage::Foreign, [&]() -> TXMLModule* {
                                     ++secondCalls;
                                     return nullptr;
                                   }});
  // The first name again in another case. If this entry replaced the first, the case-sensitive
  // filter below would find two names instead of three.
  TXMLApplication::AddModuleClass({"tregistrytestwm", TModuleLanguage::Compiled, [&]() -> TXMLModule* {
                                     ++secondCalls;
                                     return nullptr;
                                   }});
  TXMLApplication::AddModuleClass({"TRegistryTestFailing", TModuleLanguage::Compiled, []() -> TXMLModule* {
                                     throw EConstraint("no database");
                                   }});

  std::vector<TModuleClassItem> items;
  // The registry is reached through static members and can hold classes registered elsewhere in
  // the process, so the test picks out its own by prefix. rfind with position 0 can match only at
  // the start of the name.
  for (const TModuleClassItem& item : TXMLApplication::ModuleClasses())
    if (item.ClassName.rfind("TRegistryTest", 0) == 0) items.push_back(item);
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].ClassName, "TRegistryTestWM");
  EXPECT_EQ(items[1].ClassName, "TRegistryTestForeign");
  EXPECT_EQ(items[2].ClassName, "TRegistryTestFailing");

  EXPECT_EQ(TXMLApplication::CreateModule("TRegistryTestWM", &items[0]), nullptr);
  EXPECT_EQ(firstCalls, 1);
  EXPECT_EQ(TXMLApplication::CreateModule("TRegistryTestForeign", &items[1]), nullptr);
  EXPECT_EQ(TXMLApplication::CreateModule("TNone", nullptr), nullptr);
  // A null result alone would not show whether a factory ran, since these factories return null
  // too. The counter does: neither the Foreign entry nor the call without an entry reached one.
  EXPECT_EQ(secondCalls, 0);
  try {
    TXMLApplication::CreateModule("TRegistryTestFailing", &items[2]);
    FAIL() << "no exception";
  } catch (const EConstraint& e) {
    // The exception keeps its type, EConstraint, and gains a line naming the class being created.
    // The original message follows after the line break.
    EXPECT_STREQ(e.what(), "TXMLApplication.CreateNewXMLCollection - Create TRegistryTestFailing\r\nno database");
  }
}

TEST(XMLApplication, HooksAreFoundBySignatureAndSurviveAReplacedTable) {
  Ref<TXMLApplication> app = NewApplication();
  EXPECT_FALSE(app->FindHooks("Orders.BeforeXMLService"));
  THookTable table;
  // The lists are held by shared pointers to const vectors. A caller of FindHooks can therefore go
  // on reading its list while the table is exchanged.
  table["Orders.BeforeXMLService"] = std::make_shared<const std::vector<THookItem>>(
      std::vector<THookItem>{{false, "", "AuditOrders", "Audit", ""}, {true, "", "Mail", "Mail", ""}});
  app->SetHooks(std::move(table));
  // The key was entered in mixed case and is asked for in lower case. The returned list is kept in
  // a local on purpose, as it is read again after the table is gone.
  const THookList hooks = app->FindHooks("orders.beforexmlservice");
  ASSERT_TRUE(hooks);
  EXPECT_EQ(app->GetHookCount("Orders.BeforeXMLService"), 2);
  EXPECT_EQ(app->GetHookCount("XMLCollection.OnByPass"), 0);
  app->SetHooks({});
  EXPECT_EQ(app->GetHookCount("Orders.BeforeXMLService"), 0);
  EXPECT_EQ((*hooks)[1].ServiceName, "Mail");  // a caller's list stays whole
}

// A collection whose re-initialisation flag cannot be set.
class TBrokenCollection : public TXMLCollection {
 public:
  // Throws for false as well as true, so code that clears the flag on such a collection fails too.
  void SetNeedToInitialize(bool) override { throw Exception("collection busy"); }
};

TEST(XMLApplication, SetNeedToInitializeFlagsEveryCollectionOfEveryPool) {
  Ref<TXMLApplication> app = NewApplication();
  std::vector<Ref<TXMLCollection>> collections;
  for (const char* name : {"Default", "Reports"}) {
    auto pool = std::make_shared<TXMLCollectionPool>(name);
    for (int i = 0; i < 2; ++i) {
      collections.push_back(MakeRef<TXMLCollection>());
      // Cleared beforehand, so that a flag found set later can only come from the application's
      // call.
      collections.back()->SetNeedToInitialize(false);
      pool->Add(collections.back());
    }
    app->AddPool(pool);
  }
  ASSERT_EQ(app->GetPools().front()->GetName(), "Default");

  DispatchArgs yes{Variant(true)};
  app->Invoke("setneedtoinitialize", DispatchKind::Method, yes);  // as a script calls it
  EXPECT_TRUE(app->GetNeedToInitialize());
  for (const auto& c : collections) EXPECT_TRUE(c->GetNeedToInitialize());

  // False clears the application's flag and never flags the collections, set or not.
  for (const auto& c : collections) c->SetNeedToInitialize(false);
  // The first pass clears a flag that is set, the second meets one already clear. Passing false on
  // to the collections would wipe out a re-initialisation they still had pending, but the test
  // sees only that none gets flagged.
  for (int i = 0; i < 2; ++i) {
    app->SetNeedToInitialize(false);
    EXPECT_FALSE(app->GetNeedToInitialize());
    for (const auto& c : collections) EXPECT_FALSE(c->GetNeedToInitialize());
  }

  auto broken = std::make_shared<TXMLCollectionPool>("Broken");
  broken->Add(MakeRef<TBrokenCollection>());
  app->AddPool(broken);
  try {
    app->SetNeedToInitialize(true);
    FAIL() << "no exception";
  } catch (const EOleException& e) {
    // The collection's plain Exception arrives as an EOleException, with the method's name on a
    // line before the original message. Another exception type would pass this handler and fail
    // the test.
    EXPECT_STREQ(e.what(), "TXMLApplication.SetNeedToInitialize\r\ncollection busy");
  }
}

// The five fields with fixed names take positions 0 to 4 and the numbered ones fill up to Count,
// so 30 gives F5=5 to F29=29. A Count below five still yields five fields.
Ref<TXMLRequest> RequestWithFields(int Count) {
  Ref<TXMLRequest> request = MakeRef<TXMLRequest>(nullptr, nullptr);
  request->SetRemoteHost("10.1.2.3");
  TWideStrings fields;
  fields.Add("InputDoc=<Order/>");
  fields.Add("VOXA_InputDoc=<Order/>");
  fields.Add("CardNumber=4111");
  fields.Add("DbPassword=hunter2");
  // Longer than the 128 characters the log line shows of a value, so the cut and the dots after it
  // can be seen.
  fields.Add("Note=" + std::string(200, 'n'));
  for (int i = fields.GetCount(); i < Count; ++i) fields.Add("F" + std::to_string(i) + "=" + std::to_string(i));
  request->SetHTTPFields(fields);
  return request;
}

TEST(XMLApplication, RequestLogLineListsTwentyOneFieldsAndHidesWhatMustNotBeShown) {
  TraceCapture trace;
  Ref<TXMLApplication> app = NewApplication();
  // CardNumber is masked because it is listed here. The two InputDoc fields and DbPassword are
  // masked in the expected line without being listed.
  app->HiddenNames.Add("CardNumber");
  Ref<TXMLRequest> request = RequestWithFields(30);

  app->LogRequest(request, "RequestStart");
  EXPECT_EQ(trace.Text(), "") << "VOXA_LogRequest is off";

  app->InitParams->SetValue("VOXA_LogRequest", "1");
  request->SetAsync(true);
  app->LogRequest(request, "Enqueue");
  app->InitParams->SetValue("VOXA_LogRequestParams", "1");
  request->SetAsync(false);
  app->LogRequest(request, "RequestStart");

  const std::string text = trace.Text();
  EXPECT_NE(text.find("Enqueue"), std::string::npos);
  // The line break straight after Async shows that the first setting alone logs no fields; those
  // need VOXA_LogRequestParams, which is set only after this call.
  EXPECT_NE(text.find("10.1.2.3 Async\n"), std::string::npos) << text;
  std::string expected = "10.1.2.3 InputDoc=... VOXA_InputDoc=... CardNumber=... DbPassword=... Note=" +
                         std::string(128, 'n') + "...";
  // Positions 0 to 4 are written out above and the loop adds F5 to F20, which makes 21 fields. The
  // remaining nine, F21 to F29, are covered by the closing note.
  for (int i = 5; i < 21; ++i) expected += " F" + std::to_string(i) + "=" + std::to_string(i);
  expected += " Params[20+] not logged.\n";
  EXPECT_NE(text.find(expected), std::string::npos) << text;
  EXPECT_EQ(text.find("hunter2"), std::string::npos);
}

TEST(XMLApplication, SecurityLevelIsAServerValueAndAnUnknownOneIsReported) {
  TraceCapture trace;
  Ref<TXMLApplication> app = NewApplication();
  struct Case {
    const char* value;
    TSecurityLevel level;
  };
  // The two known names are accepted in either case. An empty value means Lenient and, as the
  // empty trace below confirms, brings no warning.
  for (const Case& c : std::vector<Case>{{"global", TSecurityLevel::Global},
                                         {"GUEST", TSecurityLevel::Guest},
                                         {"", TSecurityLevel::Lenient}}) {
    app->InitParams->SetValue("VOXA_SecurityLevel", c.value);
    EXPECT_EQ(app->SecurityLevel(), c.level) << c.value;
  }
  EXPECT_EQ(trace.Text(), "");

  app->InitParams->SetValue("VOXA_SecurityLevel", "STRICT");
  EXPECT_EQ(app->SecurityLevel(), TSecurityLevel::Lenient);
  // Asked a second time so that the check for a single warning has something to prove.
  EXPECT_EQ(app->SecurityLevel(), TSecurityLevel::Lenient);
  const std::string text = trace.Text();
  EXPECT_NE(text.find("VOXA_SecurityLevel=STRICT is neither GLOBAL nor GUEST"), std::string::npos) << text;
  // The second search starts one character after the first hit, so it can only find another whole
  // occurrence of the word.
  EXPECT_EQ(text.find("STRICT", text.find("STRICT") + 1), std::string::npos) << "warned twice";

  // A client value of the same name must not change the level. GLOBAL would be a valid level if it
  // were read, so a Lenient result shows that it was not.
  app->InitParams->SetClientValue("VOXA_SecurityLevel", "GLOBAL");
  EXPECT_EQ(app->SecurityLevel(), TSecurityLevel::Lenient);
}

TEST(XMLApplication, ExecuteAsyncWithoutAWorkerFailsAndTellsTheRequest) {
  Ref<TXMLApplication> app = NewApplication();
  Ref<TXMLRequest> request = MakeRef<TXMLRequest>(nullptr, nullptr);
  try {
    app->ExecuteAsync(request, "SendMail");
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "TXMLApplication.ExecuteAsync - XMLService: SendMail\r\nNo Async thread");
  }
  ASSERT_NE(request->GetLogErrors(), nullptr);
  // The request's log receives the context line without the reason; "No Async thread" travels in
  // the exception.
  EXPECT_EQ(request->GetLogErrors()->Get(0), "TXMLApplication.ExecuteAsync - XMLService: SendMail");
}

TEST(XMLApplication, TheProcessWideSlotHoldsTheApplicationUntilCleared) {
  // The slot belongs to the process, so this holds only if whatever ran earlier cleared it. The
  // test clears it again at its end for the same reason.
  EXPECT_EQ(XMLApplication(), nullptr);
  EXPECT_EQ(TXMLApplication::Current(), nullptr);
  Ref<TXMLApplication> app = NewApplication();
  SetXMLApplication(app);
  EXPECT_EQ(TXMLApplication::Current(), app.get());
  EXPECT_EQ(XMLApplication()->GetRootDir(), "/srv/app");
  // One reference is the local variable's and one the slot's. The reference returned by
  // XMLApplication() on the previous line was released when that statement ended.
  EXPECT_EQ(app->RefCount(), 2);
  SetXMLApplication(nullptr);
  EXPECT_EQ(XMLApplication(), nullptr);
  EXPECT_EQ(app->RefCount(), 1);
}

}  // namespace
}  // namespace voxa
