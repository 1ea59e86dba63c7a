// The XSL processor: import and include tracking with IsUpToDate, failure messages,
// transformations (compared with xsltproc on the same input), extension functions and the
// security of transformations.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include "foundation/Stats.h"
#include "foundation/WideStrings.h"
#include "foundation/XMLCursor.h"
#include "foundation/XSLProc.h"
#include "tests/support/Files.h"
#include "tests/support/Messages.h"
#include "tests/support/TempDir.h"

namespace voxa {
namespace {

using testing::FailureOf;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

namespace fs = std::filesystem;

const std::string kXsl = std::string(VOXA_SOURCE_DIR) + "/tests/foundation/data/xsl/";

// Sets a file's modification time to `seconds` since the epoch.
void SetFileTime(const std::string& path, long seconds) {
  // The first element is the access time and the second the modification time. Both are set, with
  // no nanoseconds, so that the comparison with the stored time is exact.
  const timespec times[2] = {{seconds, 0}, {seconds, 0}};
  // ASSERT_EQ leaves this helper only, not the calling test. It also requires a function that
  // returns nothing.
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

std::string Stylesheet(const std::string& body) {
  return "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">" + body +
         "</xsl:stylesheet>";
}

Ref<IXMLCursor> Parse(const std::string& xml) {
  Ref<IXMLCursor> c = NewXMLCursor();
  c->LoadXML(xml);
  return c;
}

std::vector<std::string> FileNames(TXSLProc& proc) {
  std::vector<std::string> names;
  const TWideStrings& list = proc.GetFileList();
  for (int i = 0; i < list.GetCount(); ++i) names.push_back(list.Get(i));
  return names;
}

// main imports sub/a.xsl, which includes c.xsl beside it and an absolute b.xsl; main includes b.xsl again.
struct ImportTree {
  // The folder is declared first because members are initialised in order of declaration and the
  // paths below are built from it. It is also destroyed last.
  const TempDir dir{"xslproc_test"};
  std::string main = dir / "main.xsl", a = dir / "sub/a.xsl", c = dir / "sub/c.xsl", b = dir / "lib/b.xsl";
  ImportTree() {
    WriteFile(main, Stylesheet("<xsl:import href=\"sub/a.xsl\"/><xsl:include href=\"" + b +
                               "\"/><xsl:output method=\"text\"/><xsl:template match=\"/\"><xsl:apply-templates/>"
                               "<xsl:call-template name=\"c\"/></xsl:template>"));
    WriteFile(a, Stylesheet("<xsl:include href=\"c.xsl\"/><xsl:include href=\"" + b + "\"/>"));
    WriteFile(c, Stylesheet("<xsl:template name=\"c\">[c]</xsl:template>"));
    WriteFile(b, Stylesheet("<xsl:template match=\"r\">[b:<xsl:value-of select=\".\"/>]</xsl:template>"));
    // The files get one fixed old time, so a later change to a newer time is certain to be seen,
    // however fast the test runs.
    for (const std::string& f : {main, a, c, b}) SetFileTime(f, 1'600'000'000);
  }
};

// Makes `folders` the application's folders for one test.
struct ReadFolders {
  // The folders are a setting of the whole process. The destructor empties the list even when an
  // assertion leaves the test early, so that a later test does not inherit the permission.
  explicit ReadFolders(std::vector<std::string> folders) { SetXslReadFolders(std::move(folders)); }
  ~ReadFolders() { SetXslReadFolders({}); }
};

TEST(XSLProc, TracksNestedImportsAgainstTheirOwnFolders) {
  ImportTree tree;
  Ref<TXSLProc> proc = MakeRef<TXSLProc>();
  proc->Load(tree.main);
  // The list follows the order of first discovery, depth first: the import in main leads to a,
  // then to c and b, and only then does main's own include of b come up. A file reached twice is
  // listed once.
  EXPECT_EQ(FileNames(*proc), (std::vector<std::string>{tree.main, tree.a, tree.c, tree.b}));
  // The stored time counts units of 100 nanoseconds from the year 1601, as Windows file times do.
  // The seconds between 1601 and 1970 are added first: 1600000000 + 11644473600 = 13244473600,
  // times 10000000.
  EXPECT_EQ(proc->GetFileList().GetData(0), (1'600'000'000LL + 11'644'473'600LL) * 10'000'000);
  EXPECT_EQ(proc->Process(Parse("<r>x</r>")), "[b:x][c]");
  EXPECT_TRUE(proc->IsUpToDate());

  // A change to any file of the tree has to be noticed, not just to the main one. Reloading at the
  // end of a round records the new time, so the next round begins up to date.
  for (const std::string& changed : {tree.main, tree.a, tree.c, tree.b}) {
    SetFileTime(changed, 1'700'000'000);
    EXPECT_FALSE(proc->IsUpToDate()) << changed;
    // The switch is global and suspends the comparison without touching the recorded times, so the
    // change is seen again once it is back on. It has to be restored here because other tests
    // depend on it.
    CheckFileAge = false;
    EXPECT_TRUE(proc->IsUpToDate());
    CheckFileAge = true;
    EXPECT_FALSE(proc->IsUpToDate()) << "stays out of date until reloaded";
    proc->Load(tree.main);
    EXPECT_TRUE(proc->IsUpToDate());
  }
  // A file that has disappeared counts as changed.
  fs::remove(tree.c);
  EXPECT_FALSE(proc->IsUpToDate());
}

TEST(XSLProc, AcceptsBackslashesInTheFileNameAndFoldsRelativeSteps) {
  ImportTree tree;
  // Both references lead to the same file once ".." and "." are resolved. Without that step a.xsl
  // would be listed twice under different spellings.
  WriteFile(tree.dir / "other/main.xsl",
            Stylesheet("<xsl:import href=\"../sub/a.xsl\"/><xsl:import href=\"../sub/./a.xsl\"/>"));
  Ref<TXSLProc> proc = MakeRef<TXSLProc>();
  const ReadFolders application({tree.dir.Path().string()});  // ../sub lies outside other/
  // On this platform a backslash is an ordinary character of a file name. The processor therefore
  // has to turn it into a slash before opening the file, and the list below shows the converted
  // name.
  std::string windowsStyle = tree.dir / "other\\main.xsl";
  proc->Load(windowsStyle);
  EXPECT_EQ(FileNames(*proc), (std::vector<std::string>{tree.dir / "other/main.xsl", tree.a, tree.c, tree.b}));
}

TEST(XSLProc, LoadFailuresCarryEveryLevelOfContext) {
  const TempDir dir{"xslproc_test"};
  const std::string top = dir / "top.xsl", mid = dir / "inc/mid.xsl";
  WriteFile(top, Stylesheet("<xsl:include href=\"inc/mid.xsl\"/>"));
  WriteFile(mid, Stylesheet("<xsl:import href=\"gone.xsl\"/>"));
  const std::string gone = dir / "inc/gone.xsl";
  // The levels read from the outside in: the file passed to Load, then the include of mid.xsl,
  // then the import of gone.xsl, and the cause at the end. The last path lies in inc/, which shows
  // that the reference was resolved against the folder of mid.xsl.
  EXPECT_EQ(FailureOf([&] { MakeRef<TXSLProc>()->Load(top); }),
            "TXSLProc.Load - " + top + "\r\nTXSLProc.Load.ProcessImports - XSL processing - " + mid +
                "\r\nTXSLProc.Load.ProcessImports - XSL processing - " + gone + "\r\nXSL document '" + gone +
                "' is empty.");

  const struct {
    const char* element;
    const char* message;
  } cases[] = {
      {"<xsl:import/>", "href attribute missing on xsl:import/xsl:include"},
      {"<xsl:include href=\"\"/>", "href attribute empty on xsl:import / xsl:include"},
  };
  // Without a usable href there is no file to name, so the context line ends after the dash.
  for (const auto& c : cases) {
    WriteFile(top, Stylesheet(c.element));
    EXPECT_EQ(FailureOf([&] { MakeRef<TXSLProc>()->Load(top); }),
              "TXSLProc.Load - " + top + "\r\nTXSLProc.Load.ProcessImports - XSL processing - \r\n" + c.message);
  }

  const std::string missing = dir / "missing.xsl";
  const std::string msg = FailureOf([&] { MakeRef<TXSLProc>()->Load(missing); });
  // The text after "Error " comes from below the processor, so only the beginning is fixed here.
  EXPECT_EQ(msg.rfind("TXSLProc.Load - " + missing + "\r\nError ", 0), 0u) << msg;

  // The root element is never closed. The file exists this time, and its name has to appear in the
  // parser's report.
  WriteFile(top, "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">");
  EXPECT_NE(FailureOf([&] { MakeRef<TXSLProc>()->Load(top); }).find(" in \"" + top + "\"\r\n"), std::string::npos);
}

TEST(XSLProc, LoadXMLFailuresAndAnUnloadedProcessor) {
  Ref<IXSLProc> proc = NewXSLProc();
  // The three inputs fail at different stages: the first is not XML, the second has no root
  // element, and the third is valid XML with an invalid match pattern. The common prefix shows
  // that each is reported from LoadXML.
  EXPECT_EQ(FailureOf([&] { proc->LoadXML("<xsl:stylesheet"); }).rfind("TXSLProc.LoadXML - Error ", 0), 0u);
  EXPECT_EQ(FailureOf([&] { proc->LoadXML("<?xml version=\"1.0\"?><!-- no element -->"); }).rfind("TXSLProc.LoadXML - ", 0), 0u);
  EXPECT_EQ(FailureOf([&] { proc->LoadXML(Stylesheet("<xsl:template match=\"[\"/>")); }).rfind("TXSLProc.LoadXML - ", 0), 0u);

  // A null cursor gives an empty result before the stylesheet is looked at, so it does not fail
  // even without a loaded one.
  EXPECT_EQ(proc->Process(nullptr), "");
  // With a real cursor and nothing loaded, Process tries to load the file on record. The name is
  // empty, which is why the line after "TXSLProc.Load - " has no path.
  EXPECT_EQ(FailureOf([&] { proc->Process(Parse("<r/>")); }).rfind("TXSLProc.Process - XSL processing - \r\nTXSLProc.Load - \r\n", 0), 0u);
  proc->LoadXML(Stylesheet("<xsl:output method=\"text\"/><xsl:template match=\"/\">ok</xsl:template>"));
  // A stylesheet from text has no file that could change.
  EXPECT_TRUE(proc->IsUpToDate());
  // A selection without a match is a cursor, but stands on no node. Unlike null this is an error
  // and does not give an empty result.
  EXPECT_EQ(FailureOf([&] { proc->Process(Parse("<r/>")->Select("none")); }),
            "TXSLProc.Process - XSL processing - \r\nThe cursor is not on a node.");
  EXPECT_EQ(FailureOf([&] {
              Ref<IXSLProc> failing = NewXSLProc();
              failing->LoadXML(Stylesheet("<xsl:template match=\"/\"><xsl:message terminate=\"yes\">stop</xsl:message></xsl:template>"));
              failing->Process(Parse("<r/>"));
            }).rfind("TXSLProc.Process - XSL processing - \r\n", 0),
            0u);
}

TEST(XSLProc, TransformsTheCurrentNodeOrTheWholeDocument) {
  Ref<IXSLProc> proc = NewXSLProc();
  proc->LoadXML(Stylesheet("<xsl:output method=\"text\"/><xsl:template match=\"/\">[<xsl:value-of select=\"name(*)\"/>:"
                           "<xsl:value-of select=\"count(//*)\"/>]</xsl:template>"));
  // The count covers Invoices, Invoice and Line, which makes 3. A selected element is transformed
  // as if it were the root of its own document, so for Invoice only itself and Line remain, which
  // makes 2.
  Ref<IXMLCursor> doc = Parse("<?pi x?><Invoices><Invoice><Line/></Invoice></Invoices>");
  EXPECT_EQ(proc->Process(doc), "[Invoices:3]");
  EXPECT_EQ(proc->Process(doc->GetRoot()), "[Invoices:3]");  // on a top-level instruction
  EXPECT_EQ(proc->Process(doc->Select("Invoice")), "[Invoice:2]");
  Ref<IXMLCursor> attr = Parse("<r><a k=\"v\"/></r>")->Select("a/@k");
  EXPECT_EQ(proc->Process(attr), "[r:2]");  // an attribute has no parent: the whole document
}

TEST(XSLProc, OutputMatchesXsltproc) {
  const TempDir dir{"xslproc_test"};
  Ref<IXMLCursor> input = NewXMLCursor();
  input->Load(kXsl + "input.xml");
  // Our documents drop whitespace-only text when loading; xsltproc gets the same tree.
  const std::string inputCopy = dir / "input.xml";
  // The comparison has to start from the saved copy. Given the original file, xsltproc could
  // output whitespace that the cursor no longer has.
  input->Save(inputCopy);
  const struct {
    const char* stylesheet;
    const char* encoding;
  } cases[] = {{"html.xsl", "UTF-8"}, {"xml.xsl", "ISO-8859-1"}, {"text.xsl", "UTF-8"}};
  for (const auto& c : cases) {
    Ref<IXSLProc> proc = NewXSLProc();
    proc->Load(kXsl + c.stylesheet);
    const std::string ours = proc->Process(input);
    const std::string out = dir / (std::string(c.stylesheet) + ".out");
    // Process returns UTF-8 whatever the output encoding: convert xsltproc's bytes the same way.
    const std::string command = "/usr/bin/xsltproc --nonet " + kXsl + c.stylesheet + " " + inputCopy +
                                " | iconv -f " + c.encoding + " -t UTF-8 > " + out;
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    EXPECT_EQ(ours, ReadFile(out)) << c.stylesheet;
    // The HTML output names its encoding in the text itself, and this must not claim UTF-16 for a
    // result returned as UTF-8.
    EXPECT_EQ(ours.find("charset=UTF-16"), std::string::npos);
  }
}

TEST(XSLProc, MsxslNodeSetWorksLikeExslNodeSet) {
  Ref<IXMLCursor> doc = Parse("<r/>");
  // In XSLT 1.0 a variable with content is a tree fragment, on which a path such as "/i" is not
  // allowed. The node-set function makes it a set of nodes, and the sum is 1 + 2 = 3.
  const std::string body =
      "<xsl:output method=\"text\"/><xsl:variable name=\"tree\"><i>1</i><i>2</i></xsl:variable>"
      "<xsl:template match=\"/\"><xsl:value-of select=\"sum(P:node-set($tree)/i)\"/></xsl:template>";
  // The prefix stays the same and only its namespace changes, so the result depends on the
  // function being registered under both names.
  for (const char* ns : {"urn:schemas-microsoft-com:xslt", "http://exslt.org/common"}) {
    Ref<IXSLProc> proc = NewXSLProc();
    proc->LoadXML("<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\" xmlns:P=\"" +
                  std::string(ns) + "\">" + body + "</xsl:stylesheet>");
    EXPECT_EQ(proc->Process(doc), "3") << ns;
  }
}

TEST(XSLProc, TransformationsCannotWriteFilesOrReadEntities) {
  const TempDir dir{"xslproc_test"};
  const std::string target = dir / "written.txt";
  Ref<IXSLProc> writer = NewXSLProc();
  writer->LoadXML("<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\" "
                  "xmlns:exsl=\"http://exslt.org/common\" extension-element-prefixes=\"exsl\">"
                  "<xsl:template match=\"/\"><exsl:document href=\"" + target + "\">x</exsl:document></xsl:template>"
                  "</xsl:stylesheet>");
  // FailureOf returns "no failure" when nothing is thrown. The transformation has to fail openly
  // and also leave no file behind; either one alone would not be enough.
  EXPECT_NE(FailureOf([&] { writer->Process(Parse("<r/>")); }), "no failure");
  EXPECT_FALSE(fs::exists(target));

  WriteFile(dir / "secret.txt", "SECRET");
  WriteFile(dir / "data.xml", "<!DOCTYPE d [<!ENTITY e SYSTEM \"secret.txt\">]><d>&e;</d>");
  // The folder is opened for reading so that data.xml itself may be loaded. What remains to be
  // tested is the external entity inside it.
  const ReadFolders application({dir.Path().string()});
  Ref<IXSLProc> reader = NewXSLProc();
  reader->LoadXML(Stylesheet("<xsl:output method=\"text\"/><xsl:template match=\"/\">[<xsl:value-of select=\"document('" +
                             (dir / "data.xml").string() + "')/d\"/>]</xsl:template>"));
  // The outer check requires that the transformation succeeds, the inner one that the entity's
  // text is missing. An entity that is not read is left out and does not stop the work.
  EXPECT_EQ(FailureOf([&] { EXPECT_EQ(reader->Process(Parse("<r/>")).find("SECRET"), std::string::npos); }), "no failure");

  Ref<IXSLProc> network = NewXSLProc();
  network->LoadXML(Stylesheet("<xsl:template match=\"/\"><xsl:copy-of select=\"document('http://127.0.0.1:9/d.xml')\"/>"
                              "</xsl:template>"));
  // The message shows that the address was turned down by the read rights, and that this was not a
  // connection that happened to fail.
  EXPECT_NE(FailureOf([&] { network->Process(Parse("<r/>")); }).find("read rights for http://127.0.0.1:9/d.xml denied"),
            std::string::npos);
}

TEST(XSLProc, StylesheetsReadOnlyBelowTheirOwnFolderAndTheApplicationsFolders) {
  const TempDir dir{"xslproc_test"};
  const fs::path app = dir / "app", outside = dir / "outside";
  WriteFile(app / "data.xml", "<d>inside</d>");
  WriteFile(outside / "data.xml", "<d>outside</d>");
  WriteFile(outside / "evil.xsl", Stylesheet("<xsl:template name=\"e\">evil</xsl:template>"));
  // The link lies in the permitted folder but points out of it. The refusal below shows that the
  // place of the real file decides, not the path as written.
  fs::create_symlink(outside / "data.xml", app / "link.xml");
  auto reading = [&](const fs::path& file) {
    return Stylesheet("<xsl:output method=\"text\"/><xsl:template match=\"/\">[<xsl:value-of select=\"document('" +
                      file.string() + "')/d\"/>]</xsl:template>");
  };
  // The same stylesheet text can be run with or without a file. Only a loaded file has a folder of
  // its own, and page.xsl is overwritten on each run.
  auto run = [&](const std::string& xsl, bool fromFile) {
    Ref<IXSLProc> proc = NewXSLProc();
    if (fromFile) {
      WriteFile(app / "page.xsl", xsl);
      proc->Load((app / "page.xsl").string());
    } else {
      proc->LoadXML(xsl);
    }
    return proc->Process(Parse("<r/>"));
  };
  EXPECT_EQ(run(reading(app / "data.xml"), true), "[inside]");
  EXPECT_NE(FailureOf([&] { run(reading(outside / "data.xml"), true); }).find("refused"), std::string::npos);
  EXPECT_NE(FailureOf([&] { run(reading("file://" + (outside / "data.xml").string()), true); }).find("refused"),
            std::string::npos);
  EXPECT_NE(FailureOf([&] { run(reading(app / "link.xml"), true); }).find("refused"), std::string::npos);
  // The stylesheet comes from text and has no folder, so even a file that page.xsl may read is
  // refused.
  EXPECT_NE(FailureOf([&] { run(reading(app / "data.xml"), false); }).find("refused"), std::string::npos);
  const std::string include = Stylesheet("<xsl:include href=\"../outside/evil.xsl\"/><xsl:output method=\"text\"/><xsl:template match=\"/\">"
                                         "<xsl:call-template name=\"e\"/></xsl:template>");
  // The rule covers included stylesheets as well as documents read during the transformation.
  EXPECT_NE(FailureOf([&] { run(include, true); }).find("refused"), std::string::npos);
  // The application's folders are readable from any stylesheet.
  const ReadFolders application({outside.string()});
  EXPECT_EQ(run(reading(outside / "data.xml"), false), "[outside]");
  EXPECT_EQ(run(include, true), "evil");
}

TEST(XSLProc, StripSpaceLeavesTheCursorsDocumentAlone) {
  // The attribute keeps the blank text when the document is loaded; otherwise there would be
  // nothing to strip.
  Ref<IXMLCursor> doc = Parse("<r><a xml:space=\"preserve\">  </a><b>x</b></r>");
  Ref<IXMLCursor> blank = doc->Select("a/text()");
  ASSERT_EQ(blank->GetCount(), 1);
  Ref<IXSLProc> proc = NewXSLProc();
  proc->LoadXML(Stylesheet("<xsl:strip-space elements=\"*\"/><xsl:output method=\"text\"/>"
                           "<xsl:template match=\"/\"><xsl:value-of select=\"count(//text())\"/></xsl:template>"));
  // The input has two text nodes, and stripping leaves "x" as the only one the stylesheet sees.
  // This has to happen on a copy: removing the node from the original would take it away from
  // under the cursor "blank", which still refers to it.
  EXPECT_EQ(proc->Process(doc), "1");
  EXPECT_EQ(blank->GetName(), "#text");
  EXPECT_EQ(doc->GetXML(), "<r><a xml:space=\"preserve\">  </a><b>x</b></r>\r\n");
}

TEST(XSLProc, TimesLoadsIntoCursorStats) {
  ImportTree tree;
  TStats stats;
  // The global pointer refers to a local object, so it has to be reset before the test ends. Later
  // loads would otherwise write to an object that no longer exists.
  CursorStats = &stats;
  Ref<IXSLProc> proc = NewXSLProc();
  proc->Load(tree.main);
  FailureOf([&] { proc->Load(tree.dir / "missing.xsl"); });
  proc->LoadXML(Stylesheet(""));
  CursorStats = nullptr;
  // A Load counts once, whether it succeeds or fails, and the imported files add nothing of their
  // own. LoadXML is not counted.
  EXPECT_EQ(stats.Read().Count, 2);
}

TEST(XSLProc, ScriptAccessGoesThroughTheDispatchTable) {
  Ref<IDispatch> proc = NewXSLProc();
  DispatchArgs text{Variant(Stylesheet("<xsl:output method=\"text\"/><xsl:template match=\"/\">hi</xsl:template>"))};
  // The method name is found without regard to case. The cursor is passed on as IDispatch, and
  // Process has to get back to the cursor behind it.
  proc->Invoke("loadxml", DispatchKind::Method, text);
  DispatchArgs cursor{Variant(Ref<IDispatch>(Parse("<r/>")))};
  EXPECT_EQ(proc->Invoke("Process", DispatchKind::Method, cursor).AsString(), "hi");
  DispatchArgs none;
  EXPECT_TRUE(proc->Invoke("IsUpToDate", DispatchKind::Method, none).AsBoolean());
}

}  // namespace
}  // namespace voxa
