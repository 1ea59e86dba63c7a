// Rendering of a service's output: the HTML of a stylesheet that imports another, with the
// Locales block of both (compared with xsltproc's output of the same document), the stylesheet
// and template a request chooses (formatter and language variants, never outside the service's
// folder), templates with placeholders, the XSL cache and the reload of edited stylesheets and
// locales files, and PDF output through the sample converter (its text read back with pdftotext)
// or a converter that never ends.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/XMLCursor.h"
#include "foundation/XMLHashMap.h"
#include "foundation/XSLProc.h"
#include "platform/rtl/Streams.h"
#include "request/HostSetup.h"
#include "platform/web/WebRequest.h"
#include "platform/web/WebResponse.h"
#include "request/XMLRequest.h"
#include "server/XMLApplication.h"
#include "server/XMLService.h"
#include "tests/support/StubCollection.h"
#include "tests/support/TempDir.h"

namespace voxa {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

const std::string kFixtures = std::string(VOXA_SOURCE_DIR) + "/tests/server/data/rendering";

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteFile(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// Rewrites a file and moves its time on, so that a change is seen whatever the clock's resolution.
void EditFile(const fs::path& path, const std::string& text) {
  const fs::file_time_type before = fs::last_write_time(path);
  WriteFile(path, text);
  fs::last_write_time(path, before + std::chrono::seconds(5));
}

// What a shell command printed; the command's files all lie in the test's folder.
std::string CommandOutput(const std::string& command) {
  std::string out;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    ::pclose(pipe);
  }
  return out;
}

// A collection with a request and an XSL cache.
class TRenderingCollection : public testing::TStubCollection {
 public:
  Ref<TXMLRequest> Request;
  Ref<IXMLContext2> XSLCache = MakeRef<TXMLHashMap>();

 protected:
  Ref<IXMLRequest> GetXMLRequestImpl() override { return Request; }
  Ref<IXMLContext> GetXSLCacheImpl() override { return XSLCache; }
};

class ServiceRendering : public ::testing::Test {
 protected:
  void SetUp() override {
    HostSetup();
    fs::copy(kFixtures, base, fs::copy_options::recursive);
    fs::create_directories(dir / "other");
    WriteFile(dir / "other" / "page.xsl", ReadFile(base / "alt.xsl"));
    WriteFile(dir / "other" / "mail.htm", "Outside {$User}");
    app = MakeRef<TXMLApplication>(dir.string());
    SetXMLApplication(app);
    collection->Request = MakeRef<TXMLRequest>(&web, &response);
    collection->Request->SetParams(app->InitParams);
    service->SetName("Orders");
    service->SetBaseDir(base.string());
    service->SetXSL("page.xsl");
    service->SetXMLCollection(collection);
    context = collection->Request->GetContext();
  }
  void TearDown() override {
    service->Free();
    SetXMLApplication(nullptr);
    CheckFileAge = true;
  }

  // The output document of a run: two items under Output.
  static Ref<IXMLCursor> OutputDocument() {
    Ref<IXMLCursor> document = NewXMLCursor();
    document->LoadXML("<Output><Item>A-1</Item><Item>B-2</Item></Output>");
    return document;
  }

  std::string ErrorList() { return collection->Request->GetLogErrors()->GetTextStr(); }

  const TempDir temp{"servicerendering"};
  const fs::path dir = temp.Path();
  const fs::path base = dir / "app";
  Ref<TXMLApplication> app;
  TWebRequest web;
  TWebResponse response;
  Ref<TRenderingCollection> collection = MakeRef<TRenderingCollection>();
  Ref<TXMLService> service{new TXMLService()};
  Ref<IXMLContext> context;
};

TEST_F(ServiceRendering, HTMLWithImportedStylesheetAndLocalesEqualsXsltproc) {
  for (const std::string language : {"french", "ENGLISH"}) {
    SCOPED_TRACE(language);
    context->SetValue("VOXA_Language", language);
    const Ref<IXMLCursor> document = OutputDocument();
    service->AddLocales(document, context);
    const std::string html = service->CreateHTMLFromXMLDocument(document, context);

    WriteFile(dir / "output.xml", document->GetXML());
    const std::string expected =
        CommandOutput("xsltproc '" + (base / "page.xsl").string() + "' '" + (dir / "output.xml").string() + "'");
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(expected, html);
  }
  // The last run's block: the page's ENGLISH entries, then the imported stylesheet's.
  const Ref<IXMLCursor> document = OutputDocument();
  context->SetValue("VOXA_Language", "french");
  service->AddLocales(document, context);
  EXPECT_EQ("<Locales><Title>Commandes reçues</Title><ItemLabel>Commande</ItemLabel><Footer>Thank you</Footer></Locales>",
            document->Select("Locales")->GetXML());
}

TEST_F(ServiceRendering, LocalesBlockOnlyForAKnownLanguageAndWithStandardParams) {
  struct Case {
    const char* language;
    const char* standardParams;
    int blocks;
  };
  for (const Case& c : std::vector<Case>{{"FRENCH", "", 1}, {"GERMAN", "", 0}, {"", "", 0}, {"FRENCH", "0", 0}}) {
    SCOPED_TRACE(std::string(c.language) + "/" + c.standardParams);
    context->SetValue("VOXA_Language", c.language);
    context->SetValue("VOXA_StandardParams", c.standardParams);
    const Ref<IXMLCursor> document = OutputDocument();
    service->AddLocales(document, context);
    EXPECT_EQ(c.blocks, document->Select("Locales")->GetCount());
  }
  // An HTML template takes no locales.
  service->SetXSL("mail.htm");
  context->SetValue("VOXA_StandardParams", "");
  const Ref<IXMLCursor> document = OutputDocument();
  service->AddLocales(document, context);
  EXPECT_EQ(0, document->Select("Locales")->GetCount());
}

TEST_F(ServiceRendering, RequestChoosesStylesheetVariantsInsideTheServiceFolderOnly) {
  struct Case {
    std::string xslFile;
    std::string formatter;
    std::string chosen;
  };
  for (const Case& c : std::vector<Case>{
           {"", "", "page.xsl"},
           {"", "WAP", "page.WAP.xsl"},
           {"", "PDA", "page.xsl"},  // no such variant
           {"alt.xsl", "", "alt.xsl"},
           {"alt.xsl", "WAP", "alt.xsl"},
           {"../other/page.xsl", "", "page.xsl"},  // leads out of the folder: ignored
           {(dir / "other" / "page.xsl").string(), "", "page.xsl"},
           {"", "x/../../other/page", "page.xsl"},  // a variant that would lie outside does not exist
       }) {
    SCOPED_TRACE(c.xslFile + "/" + c.formatter);
    context->SetValue("VOXA_XSLFile", c.xslFile);
    context->SetValue("VOXA_Formatter", c.formatter);
    EXPECT_EQ(c.chosen, service->GetUserXSLFileName(context));
  }
  // The variant is what the transformation uses.
  context->SetValue("VOXA_XSLFile", "");
  context->SetValue("VOXA_Formatter", "WAP");
  EXPECT_EQ("WAP 2", service->CreateHTMLFromXMLDocument(OutputDocument(), context));
}

TEST_F(ServiceRendering, TemplatesByLanguageThenEnglishThenPlainWithPlaceholders) {
  service->SetXSL("mail.htm");
  // A folder named like a variant, so that the language below would reach a real file outside.
  fs::create_directories(base / "mail.x");
  context->SetValue("User", "ann");
  struct Case {
    const char* xslFile;
    const char* formatter;
    const char* language;
    const char* content;
  };
  for (const Case& c : std::vector<Case>{
           {"", "", "FRENCH", "Français ann"},  // UTF-16LE file
           {"", "", "GERMAN", "English ann"},
           {"", "", "", "English ann"},
           {"other.htm", "", "FRENCH", "Other ann"},
           {"", "WAP", "FRENCH", "Wap ann"},  // the formatter's plain form
           {"", "PDA", "", ""},               // the formatter's variant is not checked: nothing
           {"../other/mail.htm", "", "", "English ann"},
           {"", "", "x/../../other/mail", "English ann"},
       }) {
    SCOPED_TRACE(std::string(c.xslFile) + "/" + c.formatter + "/" + c.language);
    context->SetValue("VOXA_XSLFile", c.xslFile);
    context->SetValue("VOXA_Formatter", c.formatter);
    context->SetValue("VOXA_Language", c.language);
    EXPECT_EQ(c.content, service->CreateHTMLFromXMLDocument(OutputDocument(), context));
  }
  // A value the client sent is text in the page; the server's own values (settings) stay markup.
  WriteFile(base / "mail.ENGLISH.htm", "<a title='{$User}'>{$Note}</a>{$Banner}");
  Ref<IXMLContext2> values = Supports<IXMLContext2>(context);
  context->SetValue("VOXA_XSLFile", "");
  context->SetValue("VOXA_Formatter", "");
  context->SetValue("VOXA_Language", "");
  values->SetClientValue("User", "x' onmouseover='steal()");
  values->SetClientValue("Note", "<script>steal()</script> & more");
  app->InitParams->SetValue("Banner", "<b>Sale</b>");
  EXPECT_EQ("<a title='x&#39; onmouseover=&#39;steal()'>&lt;script&gt;steal()&lt;/script&gt; &amp; more</a><b>Sale</b>",
            service->CreateHTMLFromXMLDocument(OutputDocument(), context));
}

TEST_F(ServiceRendering, CachedProcessorIsReusedUntilAnImportedStylesheetChanges) {
  app->CacheXSL = true;
  const Ref<IXSLProc> first = service->GetXSLProc("page.xsl", context);
  EXPECT_EQ(first.get(), service->GetXSLProc("page.xsl", context).get());
  const std::string path = (base / "page.xsl").string();
  EXPECT_EQ(first.get(), Supports<IXSLProc>(collection->XSLCache->GetObject(path)).get());

  const std::string common = ReadFile(base / "common.xsl");
  EditFile(base / "common.xsl", std::string(common).replace(common.find("<xsl:value-of select=\"//Locales/Footer\"/>"),
                                                            40, "Edited footer"));
  const Ref<IXSLProc> second = service->GetXSLProc("page.xsl", context);
  EXPECT_NE(first.get(), second.get());
  EXPECT_NE(std::string::npos, second->Process(OutputDocument()).find("Edited footer"));

  // Without the cache every call loads a processor of its own.
  app->CacheXSL = false;
  EXPECT_NE(service->GetXSLProc("page.xsl", context).get(), service->GetXSLProc("page.xsl", context).get());
}

TEST_F(ServiceRendering, EditedLocalesFileIsReadAgain) {
  context->SetValue("VOXA_Language", "FRENCH");
  Ref<IXMLCursor> document = OutputDocument();
  service->AddLocales(document, context);
  EXPECT_EQ("Thank you", document->GetValue("Locales/Footer"));
  EditFile(base / "common.Locales.xml",
           "<Locales><ENGLISH><Footer>Thank you</Footer></ENGLISH><FRENCH><Footer>Merci</Footer></FRENCH></Locales>");
  document = OutputDocument();
  service->AddLocales(document, context);
  EXPECT_EQ("Merci", document->GetValue("Locales/Footer"));
  EXPECT_EQ("Commandes reçues", document->GetValue("Locales/Title"));
}

TEST_F(ServiceRendering, StylesheetFailures) {
  app->CacheXSL = true;
  const std::string missing = (base / "none.xsl").string();
  try {
    service->GetXSLProc("none.xsl", context);
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ("XSL file not found \"" + missing + "\".", e.Message());
  }
  EXPECT_EQ("TXMLService.GetXSLProc - Name=Orders- FileName=none.xsl\r\n", ErrorList());

  collection->XSLCache->SetObject((base / "page.xsl").string(), MakeRef<TXMLHashMap>());
  try {
    service->GetXSLProc("page.xsl", context);
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ("TXMLService.GetXSLProc - Cached item is not an IXSLProc.", e.Message());
  }

  // A stylesheet that does not load leaves nothing in the cache.
  WriteFile(base / "broken.xsl", "<xsl:stylesheet");
  EXPECT_THROW(service->GetXSLProc("broken.xsl", context), Exception);
  EXPECT_FALSE(collection->XSLCache->GetObject((base / "broken.xsl").string()));
}

TEST_F(ServiceRendering, ContentByOutputFormat) {
  app->InitParams->SetValue("VOXA_Encoding", "ISO-8859-15");
  context->SetValue("VOXA_SOAPBodyElementName", "OrdersResponse");
  // No gram file: the gram's AfterZIRUzud handler alone fills the output.
  service->OnAfterZIRUzud = [](TObject*, const Ref<IZIRUzud>&, const Ref<IXMLCursor>&, const Ref<IXMLCursor>& Output) {
    Output->AppendChild("Item", "A-1");
    Output->AppendChild("Item", "B-2");
  };
  struct Case {
    const char* xsl;
    const char* format;
    const char* skipContent;
    const char* contentType;  // "unset": the type set before the call stays
    const char* contentStart;
  };
  for (const Case& c : std::vector<Case>{
           {"page.xsl", "xml", "", "text/xml", "<?xml version=\"1.0\" encoding=\"ISO-8859-15\"?>\r\n<document>"},
           {"", "", "", "text/xml", "<?xml version=\"1.0\" encoding=\"ISO-8859-15\"?>\r\n<document>"},
           {"", "TEXT", "", "text/xml", "<?xml"},  // without a stylesheet always XML
           {"page.xsl", "Xml", "1", "unset", ""},
           {"page.xsl", "SOAP", "", "text/xml", "<SOAP-ENV:Envelope"},  // no declaration to change
           {"page.WAP.xsl", "text", "", "text/plain", "WAP 2"},
           {"page.xsl", "", "", "text/html", "<html>"},
       }) {
    SCOPED_TRACE(std::string(c.xsl) + "/" + c.format + "/" + c.skipContent);
    service->SetXSL(c.xsl);
    context->SetValue("VOXA_OutputFormat", c.format);
    context->SetValue("VOXA_SkipContent", c.skipContent);
    collection->Request->SetContentType("unset");
    const std::string content = service->CreateContent(context);
    EXPECT_EQ(c.contentType, response.ContentType());
    EXPECT_EQ(c.contentStart, content.substr(0, std::string(c.contentStart).size())) << content;
  }
}

// ---- PDF ----

class PdfConversion : public ServiceRendering {
 protected:
  void SetUp() override {
    ServiceRendering::SetUp();
    context->SetValue("VOXA_OutputFormat", "PDF");
  }
  // What is left in the Temp folder of the conversions.
  std::vector<std::string> Temporaries() {
    std::vector<std::string> names;
    if (fs::exists(dir / "Temp"))
      for (const auto& entry : fs::directory_iterator(dir / "Temp")) names.push_back(entry.path().filename());
    return names;
  }
  // A converter script in the test's folder.
  std::string Converter(const std::string& body) {
    const fs::path path = dir / "converter";
    WriteFile(path, "#!/bin/sh\n" + body);
    fs::permissions(path, fs::perms::owner_all);
    return path.string();
  }
};

TEST_F(PdfConversion, SampleConverterWritesThePdfThatIsStreamed) {
  if (!fs::exists("/usr/bin/wkhtmltopdf") || !fs::exists("/usr/bin/pdftotext"))
    GTEST_SKIP() << "wkhtmltopdf and poppler-utils are installed by scripts/install-deps";
  app->InitParams->SetValue("VOXA_HTML2PDF", std::string(VOXA_SOURCE_DIR) + "/samples/html2pdf");
  app->InitParams->SetValue("VOXA_HTML2PDF_OPTIONS", "--page-size A5 --orientation \"Portrait\"");

  // Another conversion's page in the same folder stays unread.
  fs::create_directories(dir / "Temp");
  WriteFile(dir / "Temp" / "neighbour.htm", "<p>Neighbour secret</p>");
  EXPECT_EQ("", service->ConvertHTMLtoPDF(
                    "<html><body><h1>Orders of March</h1><p>A-1 B-2</p><iframe src=\"neighbour.htm\"></iframe></body></html>",
                    context));

  const std::shared_ptr<TStream> stream = collection->Request->GetContentStream();
  ASSERT_TRUE(stream);
  std::string pdf(static_cast<std::size_t>(stream->Size()), '\0');
  stream->Seek(0, 0);
  stream->ReadBuffer(pdf.data(), static_cast<std::int64_t>(pdf.size()));
  WriteFile(dir / "streamed.pdf", pdf);
  const std::string text = CommandOutput("pdftotext '" + (dir / "streamed.pdf").string() + "' -");
  EXPECT_NE(std::string::npos, text.find("Orders of March")) << text;
  EXPECT_EQ(std::string::npos, text.find("Neighbour")) << text;
  EXPECT_NE(std::string::npos, CommandOutput("pdfinfo '" + (dir / "streamed.pdf").string() + "'").find("(A5)"));

  EXPECT_EQ("application/pdf", response.ContentType());
  EXPECT_EQ("application/pdf", context->GetValue("VOXA_OutputContentType"));
  const std::string name = context->GetValue("VOXA_OutputFileName");
  EXPECT_EQ(".pdf", name.substr(name.size() - 4));
  EXPECT_EQ("", context->GetValue("VOXA_OutputFormat"));
  EXPECT_EQ(std::vector<std::string>{"neighbour.htm"}, Temporaries());
}

TEST_F(PdfConversion, ConverterThatRunsPastItsWaitIsKilledAndItsFileDiscarded) {
  // Half a PDF first, then no end: the file of a killed converter is never streamed.
  app->InitParams->SetValue("VOXA_HTML2PDF",
                            Converter("echo $$ > '" + (dir / "pid").string() + "'\necho partial > \"$3\"\nexec sleep 600\n"));
  // Long enough for a loaded machine to start the script; nothing depends on how long it took.
  app->InitParams->SetValue("VOXA_HTML2PDF_TIMEOUT", "2000");
  try {
    service->ConvertHTMLtoPDF("<html/>", context);
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ("ConvertHTMLtoPDF\r\nTemp PDF file has not been generated", e.Message());
  }
  const std::string pid = ReadFile(dir / "pid");
  ASSERT_FALSE(pid.empty()) << "the converter did not start within its wait";
  const std::string stat = ReadFile("/proc/" + pid.substr(0, pid.find('\n')) + "/stat");
  EXPECT_TRUE(stat.empty() || stat.find(") Z") != std::string::npos) << stat;
  EXPECT_FALSE(collection->Request->GetContentStream());
  EXPECT_EQ("", context->GetValue("VOXA_OutputFormat"));
  EXPECT_TRUE(Temporaries().empty());
}

TEST_F(PdfConversion, ConverterNotConfiguredOrNotStartedIsAnError) {
  try {
    service->ConvertHTMLtoPDF("<html/>", context);
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ("ConvertHTMLtoPDF\r\nNo HTML to PDF converter is configured (VOXA_HTML2PDF)", e.Message());
  }
  EXPECT_EQ("", context->GetValue("VOXA_OutputFormat"));

  app->InitParams->SetValue("VOXA_HTML2PDF", (dir / "missing" / "html2pdf").string());
  try {
    service->ConvertHTMLtoPDF("<html/>", context);
    FAIL() << "no exception";
  } catch (const EOSError& e) {
    EXPECT_EQ(0u, e.Message().find("ConvertHTMLtoPDF\r\nSystem Error.  Code: 2.")) << e.Message();
  }
  EXPECT_TRUE(Temporaries().empty());
}

TEST_F(PdfConversion, ConverterGetsTheCommandLineInItsOwnFolder) {
  // The converter records its folder and arguments, then writes a PDF of its own.
  const std::string log = (dir / "arguments").string();
  app->InitParams->SetValue("VOXA_HTML2PDF",
                            Converter("pwd > '" + log + "'\nfor a in \"$@\"; do echo \"[$a]\" >> '" + log +
                                      "'; done\nprintf '%%PDF-1.4 test' > \"$3\"\n"));
  app->InitParams->SetValue("VOXA_HTML2PDF_OPTIONS", " -q  --title \"A and B\" ");
  context->SetValue("VOXA_OutputFileName", "");
  service->ConvertHTMLtoPDF("<html/>", context);

  std::istringstream lines(ReadFile(log));
  std::vector<std::string> got;
  for (std::string line; std::getline(lines, line);) got.push_back(line);
  ASSERT_EQ(7u, got.size()) << ReadFile(log);
  EXPECT_EQ(dir.string(), got[0]);
  const std::string html = got[1].substr(1, got[1].size() - 2);
  EXPECT_EQ((dir / "Temp").string(), fs::path(html).parent_path().string());
  EXPECT_EQ(".htm", fs::path(html).extension().string());
  EXPECT_EQ("[-f]", got[2]);
  EXPECT_EQ("[" + fs::path(html).replace_extension(".pdf").string() + "]", got[3]);
  EXPECT_EQ((std::vector<std::string>{"[-q]", "[--title]", "[A and B]"}), std::vector<std::string>(got.begin() + 4, got.end()));
  EXPECT_EQ(fs::path(html).replace_extension(".pdf").filename().string(), context->GetValue("VOXA_OutputFileName"));
  EXPECT_TRUE(Temporaries().empty());
}

}  // namespace
}  // namespace voxa
