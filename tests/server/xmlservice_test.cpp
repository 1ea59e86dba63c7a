// XML service runs: the scope check of private services, the gram built once and rebuilt when
// its file changes (only with CheckFileAge on), a service without a gram file, single
// instructions, the download headers of Execute, and the errors of each step.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "foundation/XMLCursor.h"
#include "foundation/XSLProc.h"
#include "platform/web/WebRequest.h"
#include "platform/web/WebResponse.h"
#include "request/XMLRequest.h"
#include "server/XMLComponent.h"
#include "tests/server/DescribedModules.h"
#include "tests/server/ServiceRunFixture.h"
#include "tests/support/Files.h"
#include "tests/support/Messages.h"
#include "tests/support/TempDir.h"

namespace voxa {
namespace {

using testing::CollectionHolder;
using testing::CurrentApplication;
using testing::MessageOf;
using testing::Note;

// Orders (private), Lines and Empty (no gram file, handlers on its gram events) belong to the
// shop; Stock to another module.
class TShopWM : public TXMLModule {
 public:
  explicit TShopWM(TComponent* Owner) : TXMLModule(Owner) {}
  const char* ClassName() const noexcept override { return "TShopWM"; }
  static const TModuleDescription& Description() {
    // The table is built on the first call and the same object is returned from then on, so a
    // reference to it stays good. A component row gives the class and the name, then the property
    // values, then the events. An event names its handler by text, so "EmptyBeforeZIRUzud" there
    // must be spelled exactly as in Handlers.
    static const TModuleDescription description{
        .ClassName = "TShopWM",
        .Parent = &TXMLModule::Description(),
        .Name = "ShopWM",
        .Components = {{"TXMLComponent", "Orders", {{"ZIRUzud", "/orders.ziruzud"}, {"Scope", "scPrivate"}}},
                       {"TXMLComponent", "Lines", {}},
                       {"TXMLComponent",
                        "Empty",
                        {},
                        {{"BeforeZIRUzud", "EmptyBeforeZIRUzud"}, {"AfterZIRUzud", "EmptyAfterZIRUzud"}}}},
        .Handlers = {Handler<&TShopWM::EmptyBeforeZIRUzud>("EmptyBeforeZIRUzud"),
                     Handler<&TShopWM::EmptyAfterZIRUzud>("EmptyAfterZIRUzud")}};
    return description;
  }
  const TModuleDescription& GetClassDescription() const noexcept override { return Description(); }

  // Notes the name of the output as it is before the gram step, and leaves the bool argument as it
  // came.
  void EmptyBeforeZIRUzud(TObject*, const Ref<IZIRUzud>&, const Ref<IXMLCursor>&, const Ref<IXMLCursor>& Output,
                          bool&) {
    Note(GetXMLCollection()->GetXMLRequest()->GetContext(), "code:BeforeZIRUzud(" + Output->GetName() + ")");
  }
  // Counts the element children of the output, which shows whether anything was written between
  // the two events.
  void EmptyAfterZIRUzud(TObject*, const Ref<IZIRUzud>&, const Ref<IXMLCursor>&, const Ref<IXMLCursor>& Output) {
    Note(GetXMLCollection()->GetXMLRequest()->GetContext(),
         "code:AfterZIRUzud(" + std::to_string(Output->Select("*")->GetCount()) + " children)");
  }
};

// No test runs Stock: it exists so that its name can stand on the service stack as a caller from
// outside the shop.
class TStockWM : public TXMLModule {
 public:
  explicit TStockWM(TComponent* Owner) : TXMLModule(Owner) {}
  const char* ClassName() const noexcept override { return "TStockWM"; }
  static const TModuleDescription& Description() {
    static const TModuleDescription description{.ClassName = "TStockWM",
                                                .Parent = &TXMLModule::Description(),
                                                .Name = "StockWM",
                                                .Components = {{"TXMLComponent", "Stock", {}}}};
    return description;
  }
  const TModuleDescription& GetClassDescription() const noexcept override { return Description(); }
};

class XMLServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Registration comes before the modules are created, because their descriptions name component
    // classes only by text.
    testing::RegisterServiceTestClasses();
    WriteGram("First");
    collection->SetXMLRequest(request);
    shop = TXMLModule::Create<TShopWM>(nullptr);
    collection->Add(shop);
    collection->Add(TXMLModule::Create<TStockWM>(nullptr));
    // The gram path "/orders.ziruzud" is looked up below this folder, so the service reads the
    // file that WriteGram puts in the temporary folder.
    for (const char* name : {"Orders", "Lines", "Empty"}) Service(name).SetBaseDir(dir.Path().string());
  }
  // CheckFileAge is global and one test switches it off. Restoring it here also covers a test that
  // ends early, so later tests do not inherit the setting.
  void TearDown() override { CheckFileAge = true; }

  TXMLService& Service(const std::string& Name) {
    return dynamic_cast<TCustomXMLComponent&>(*collection->ComponentByName(Name)).GetXMLService();
  }
  // Writes Orders' gram with one TestNote of that name, dated Minutes ahead (so that each
  // version has a time of its own, however fast the test runs).
  void WriteGram(const std::string& Step, int Minutes = 0) {
    const auto path = dir / "orders.ziruzud";
    testing::WriteFile(path, "<ZIRUzud><TestNote Name=\"" + Step + "\"/></ZIRUzud>");
    // The shift counts from the time the write just set: WriteGram("Second", 1) dates the file one
    // minute ahead, WriteGram("Third", 2) two.
    std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) + std::chrono::minutes(Minutes));
  }
  // Runs Orders; what its gram noted.
  std::string RunOrders() {
    // Notes add up in this one value, separated by blanks, so without the reset a second run would
    // also return the notes of the first.
    Context()->SetValue("Order", "");
    Service("Orders").CreateDocument(nullptr, nullptr);
    return Context()->GetValue("Order");
  }
  Ref<IXMLContext> Context() const { return request->GetContext(); }

  // Members are built in this order and destroyed in reverse: the folder must exist before the
  // application takes its path, and it outlives everything declared below it.
  testing::TempDir dir{"xmlservice"};
  CurrentApplication application{dir.Path().string()};
  // No web request or response stands behind it; these tests need just its context, error log and
  // service stack.
  Ref<TXMLRequest> request = MakeRef<TXMLRequest>(nullptr, nullptr);
  CollectionHolder<> collection;
  TXMLModule* shop = nullptr;
};

TEST_F(XMLServiceTest, APrivateServiceRunsAsTheActionOrForItsOwnModule) {
  struct Case {
    const char* caller;  // the service on the stack, none for the action itself
    const char* error;
  };
  const Case cases[] = {
      {"", ""},
      {"Lines", ""},
      // A caller that is no component of the collection is not checked.
      {"Nobody", ""},
      {"Stock", "Invoking private XMLService 'Orders' from 'Stock' is not permitted"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.caller);
    // All cases share one request, so old errors must go: the check below reads entry 0 of the
    // log.
    request->ClearErrors();
    // Pushing the name is enough to imitate a call from that service, which itself never runs.
    if (*c.caller) request->StackXMLService(c.caller);
    const std::string message = MessageOf([&] { RunOrders(); });
    // The exception carries just the code; the sentence that names both services goes to the log.
    EXPECT_EQ(message, *c.error ? "ERR_PRIVATE_INVOCATION_NOT_PERMITTED" : "");
    if (*c.error) {
      EXPECT_EQ(request->GetErrorCode(), "ERR_PRIVATE_INVOCATION_NOT_PERMITTED");
      EXPECT_EQ(request->GetLogErrors()->Get(0), c.error);
      // RunOrders emptied the value before the call, so an empty one proves that the refusal came
      // before any instruction ran.
      EXPECT_EQ(Context()->GetValue("Order"), "");
    } else {
      EXPECT_EQ(Context()->GetValue("Order"), "gram:First");
    }
    if (*c.caller) {
      // Only the caller may be left: Orders has to take its own name off the stack after a refusal
      // as well as after a run.
      EXPECT_EQ(request->GetServiceStack().GetCommaText(), c.caller);
      request->UnstackXMLService(c.caller);
    }
  }
  // An exception action turns the refusal into a handled one.
  request->StackXMLService("Stock");
  // With this value set, CreateDocument returns normally for the same refused call and leaves the
  // error code in VOXA_Exception.
  Context()->SetValue("ExceptionAction", "Denied");
  EXPECT_EQ(MessageOf([&] { RunOrders(); }), "");
  EXPECT_EQ(Context()->GetValue("VOXA_Exception"), "ERR_PRIVATE_INVOCATION_NOT_PERMITTED");
}

TEST_F(XMLServiceTest, TheGramIsRebuiltWhenItsFileChangesOnlyWithCheckFileAge) {
  EXPECT_FALSE(Service("Orders").IsPrepared());
  EXPECT_EQ(RunOrders(), "gram:First");
  EXPECT_TRUE(Service("Orders").IsPrepared());
  // Holding the reference keeps this gram alive, so a new gram could not get the same address and
  // pass the identity check below by chance.
  const Ref<TZIRUzud> gram = Service("Orders").GetGram();

  WriteGram("Second", 1);
  EXPECT_EQ(RunOrders(), "gram:Second");
  // The gram object survives: only its instructions were built again.
  EXPECT_EQ(Service("Orders").GetGram(), gram);
  EXPECT_EQ(Service("Orders").GetZIRUzud(), "orders.ziruzud");  // the file name, as scripts read it

  CheckFileAge = false;
  WriteGram("Third", 2);
  // The file already says "Third", but with the check off its newer date goes unnoticed and the
  // prepared instructions run again.
  EXPECT_EQ(RunOrders(), "gram:Second");
  // Dropping the prepared state makes the next run read the file, whatever CheckFileAge says.
  Service("Orders").UnPrepare();
  EXPECT_EQ(RunOrders(), "gram:Third");
}

TEST_F(XMLServiceTest, AServiceWithoutAGramFileStillFiresItsGramEvents) {
  Context()->SetValue("Order", "");
  // Neither input nor output is passed, yet the caller gets a document back.
  const Ref<IXMLCursor> result = Service("Empty").CreateDocument(nullptr, nullptr);
  // Both events fire once and in order. No instruction runs between them, so the output still has
  // no children at the second.
  EXPECT_EQ(Context()->GetValue("Order"), "code:BeforeZIRUzud(document) code:AfterZIRUzud(0 children)");
  EXPECT_TRUE(result);
}

TEST_F(XMLServiceTest, RunsOneInstructionOfItsGram) {
  const Ref<IXMLCursor> output = NewXMLCursor();
  output->LoadXML("<Out/>");
  // An instruction is found by its Name attribute, here the "First" that SetUp wrote. Nothing has
  // prepared the service yet, so this call has to load the gram itself.
  Service("Orders").ExecuteInstruction("First", nullptr, output);
  EXPECT_EQ(Context()->GetValue("Order"), "gram:First");

  EXPECT_EQ(testing::FailureOf([&] { Service("Orders").ExecuteInstruction("Missing", nullptr, output); }),
            "TXMLService.ExecuteXMLInstruction - Cannot find XMLInstruction Missing");
  const TWideStrings& errors = *request->GetLogErrors();
  // The service adds its own line last, after whatever the failing step logged, hence the look at
  // the final entry.
  EXPECT_EQ(errors.Get(errors.GetCount() - 1), "TXMLService.ExecuteInstruction - Name=Orders XMLInstruction=Missing");
}

TEST_F(XMLServiceTest, FailuresNameTheirStep) {
  // The file goes before the first run, so the failure happens while the gram is being loaded.
  std::filesystem::remove(dir / "orders.ziruzud");
  EXPECT_NE(MessageOf([&] { RunOrders(); }), "");
  const std::string path = (dir / "orders.ziruzud").string();
  // The log reads from the inside out: the load error first, then a line from each step the error
  // passes on its way up, Prepare and then CreateDocument.
  EXPECT_EQ(request->GetLogErrors()->GetTextStr(), "Cannot load document " + path +
                                                       "\r\nTXMLService.Prepare - Name=Orders\r\n"
                                                       "TXMLService.CreateDocument - Name=Orders\r\n");
  // A failed run must also remove its name, or a later scope check would see Orders as the caller.
  EXPECT_EQ(request->GetServiceStack().GetCount(), 0);

  TXMLService& detached = Service("Lines");
  // The service reaches its request through the collection, so without one it fails there before
  // any work on a document.
  detached.SetXMLCollection(nullptr);
  EXPECT_EQ(MessageOf([&] { detached.CreateDocument(nullptr, nullptr); }),
            "TXMLService.GetXMLRequest - XMLCollection is nil");
}

// A service whose content is fixed, for the headers Execute writes around it.
class TFixedContentService : public TXMLService {
 public:
  // Replaces the whole document run, so Execute needs no gram here. The content type does not come
  // from these bytes: the file name "archive" still gives application/octet-stream.
  std::string CreateContent(const Ref<IXMLContext>&) override { return "%PDF-1.4"; }
};

TEST(XMLServiceExecute, NamesTheDownloadInQuotedSafeHeaders) {
  CurrentApplication application;
  CollectionHolder<> collection;
  struct Case {
    const char* fileName;
    const char* contentType;
    const char* wantType;         // the response's own "text/html" when no download headers
    const char* wantDisposition;  // or the error
  };
  // The name is put in upper case and its extension completes the type: "report.pdf" gives
  // REPORT.PDF and application/PDF, unless a content type is set. Quotes and backslashes each get
  // a backslash before them. No extension, or one with a blank such as "p df", falls back to
  // application/octet-stream. Without a file name no download header is written, even if a content
  // type is set. Control characters are refused, since a line break would end the header and start
  // another.
  const Case cases[] = {
      {"report.pdf", "", "application/PDF", "inline; filename=\"REPORT.PDF\""},
      {"report.pdf", "application/x-report", "application/x-report", "inline; filename=\"REPORT.PDF\""},
      {"say \"hi\"\\.txt", "", "application/TXT", "inline; filename=\"SAY \\\"HI\\\"\\\\.TXT\""},
      {"archive", "", "application/octet-stream", "inline; filename=\"ARCHIVE\""},
      {"odd.p df", "", "application/octet-stream", "inline; filename=\"ODD.P DF\""},
      {"", "application/pdf", "text/html", ""},
      {"a.pdf\r\nSet-Cookie: id=1", "", "text/html", "Invalid character in VOXA_OutputFileName"},
      {"a.pdf", "text/html\nX-Injected: 1", "text/html", "Invalid character in VOXA_OutputContentType"},
      {"tab\t.pdf", "", "text/html", "Invalid character in VOXA_OutputFileName"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fileName);
    // Each case gets its own request and response, so a header written by one cannot satisfy the
    // next.
    TWebRequest web;
    TWebResponse response;
    Ref<TXMLRequest> request = MakeRef<TXMLRequest>(&web, &response);
    collection->SetXMLRequest(request);
    Ref<TFixedContentService> service = MakeRef<TFixedContentService>();
    service->SetName("Report");
    service->SetXMLCollection(collection.get());
    request->GetContext()->SetValue("VOXA_OutputFileName", c.fileName);
    request->GetContext()->SetValue("VOXA_OutputContentType", c.contentType);
    const std::string failure = testing::FailureOf([&] { service->Execute(); });
    // The last column holds either the header or the error text, and its first word tells which.
    const bool refused = std::string(c.wantDisposition).starts_with("Invalid");
    if (refused) {
      EXPECT_EQ(failure, c.wantDisposition);
      EXPECT_EQ(request->GetContent(), "");
      EXPECT_EQ(request->GetLogErrors()->Get(0), "TXMLService.Execute - Name=Report");
    } else {
      EXPECT_EQ(failure, "no failure");
      EXPECT_EQ(request->GetContent(), "%PDF-1.4");
    }
    // After a refusal the type is still the default too, so no header was written before both
    // values had been checked.
    EXPECT_EQ(response.ContentType(), c.wantType);
    EXPECT_EQ(response.GetCustomHeader("Content-Disposition"), refused ? "" : c.wantDisposition);
    service->Free();
  }

  // A client's value of the name is no download name.
  TWebRequest web;
  TWebResponse response;
  Ref<TXMLRequest> request = MakeRef<TXMLRequest>(&web, &response);
  collection->SetXMLRequest(request);
  Ref<TFixedContentService> service = MakeRef<TFixedContentService>();
  service->SetXMLCollection(collection.get());
  // SetClientValue marks the value as sent by the client, unlike the SetValue calls above. The
  // name itself is valid, so only its origin can keep the header away.
  Supports<IXMLContext2>(request->GetContext())->SetClientValue("VOXA_OutputFileName", "x.pdf");
  service->Execute();
  EXPECT_EQ(response.GetCustomHeader("Content-Disposition"), "");
  service->Free();
}

}  // namespace
}  // namespace voxa
