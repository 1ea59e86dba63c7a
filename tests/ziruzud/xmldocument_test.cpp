// Loading with imports: nodes replace their Import in selection order, nested imports resolve
// against the imported file's folder, an empty selection keeps the Import, the failures name the
// file at each level, and an import cycle fails instead of expanding forever.
#include <gtest/gtest.h>

#include "tests/support/Files.h"
#include "tests/support/TempDir.h"
#include "ziruzud/XMLDocument.h"

namespace voxa {
namespace {

using testing::TempDir;
using testing::WriteFile;

std::string Import(const std::string& HRef, const std::string& NodePath) {
  return "<Import><HRef>" + HRef + "</HRef><NodePath>" + NodePath + "</NodePath></Import>";
}

std::string LoadFailure(const std::string& FileName) {
  TXMLDocument document;
  try {
    document.LoadXMLFile(FileName);
  } catch (const Exception& e) {
    return e.Message();
  }
  ADD_FAILURE() << "loaded " << FileName;
  return {};
}

TEST(TXMLDocument, ReplacesEachImportByTheSelectedNodesExpandedWhereTheyCameFrom) {
  TempDir dir("xmldocument");
  WriteFile(dir / "main.xml", "<Root><A/>" + Import("parts/list.xml", "Item") + "<Z/>" +
                                  "<Keep>" + Import("parts/list.xml", "Missing") + "</Keep></Root>\r\n");
  // The nested Import names its file relative to parts/, not to main.xml's folder.
  WriteFile(dir / "parts/list.xml", "<List><Item>1</Item><Item>2" + Import("deeper/leaf.xml", "/Leaf/*") +
                                        "</Item><Other/><Item>3</Item></List>");
  WriteFile(dir / "parts/deeper/leaf.xml", "<Leaf><X>x</X><Y>y</Y></Leaf>");

  TXMLDocument document;
  document.LoadXMLFile((dir / "main.xml").string());
  EXPECT_EQ(document.Cursor->GetName(), "Root");
  EXPECT_EQ(document.Cursor->GetXML(),
            "<Root><A/><Item>1</Item><Item>2<X>x</X><Y>y</Y></Item><Item>3</Item><Z/>"
            "<Keep>" + Import("parts/list.xml", "Missing") + "</Keep></Root>\r\n");
}

TEST(TXMLDocument, TheSameFileMayBeImportedTwiceOutsideACycle) {
  TempDir dir("xmldocument");
  WriteFile(dir / "main.xml", "<Root>" + Import("a.xml", "*") + Import("b.xml", "*") + "</Root>");
  WriteFile(dir / "a.xml", "<A><FromA>" + Import("shared.xml", "*") + "</FromA></A>");
  WriteFile(dir / "b.xml", "<B><FromB>" + Import("shared.xml", "*") + "</FromB></B>");
  WriteFile(dir / "shared.xml", "<S><Shared/></S>");
  TXMLDocument document;
  document.LoadXMLFile((dir / "main.xml").string());
  EXPECT_EQ(document.Cursor->GetXML(), "<Root><FromA><Shared/></FromA><FromB><Shared/></FromB></Root>\r\n");
}

TEST(TXMLDocument, FailuresCarryOneLinePerLevel) {
  TempDir dir("xmldocument");
  const std::string main = (dir / "main.xml").string();
  const std::string inner = (dir / "inner.xml").string();
  WriteFile(main, "<Root>" + Import("inner.xml", "*") + "</Root>");
  // HRef given as an attribute does not count: it is read from the child element only.
  WriteFile(inner, R"(<Inner><Part><Import HRef="x.xml"><NodePath>*</NodePath></Import></Part></Inner>)");
  EXPECT_EQ(LoadFailure(main),
            "TXMLDocument.LoadXMLFile\r\n"
            "TXMLDocument.ParseToImport - FileName: " + main + " HRef: inner.xml NodePath: *\r\n"
            "TXMLDocument.ParseToImport - FileName: " + inner + " HRef:  NodePath: *\r\n"
            "Missing HRef value in <Import> element in file \"" + inner + "\".");

  const std::string missing = (dir / "none.xml").string();
  EXPECT_EQ(LoadFailure(missing), "TXMLDocument.LoadXMLFile\r\nFile not found - FileName=" + missing);

  // Neither NodePath nor Select: the empty selection is refused, not taken as "nothing".
  WriteFile(main, "<Root><Import><HRef>inner.xml</HRef></Import></Root>");
  EXPECT_EQ(LoadFailure(main).rfind("TXMLDocument.LoadXMLFile\r\nTXMLDocument.ParseToImport - FileName: " + main +
                                    " HRef: inner.xml NodePath: \r\n", 0),
            0u);

  WriteFile(main, "<Root>" + Import("none.xml", "*") + "</Root>");
  EXPECT_NE(LoadFailure(main).find("TXMLDocument.ParseToImport - FileName: " + main + " HRef: none.xml"),
            std::string::npos);
}

TEST(TXMLDocument, AnImportCycleFailsNamingTheFile) {
  TempDir dir("xmldocument");
  const std::string main = (dir / "main.xml").string();
  // Through another file, and a file importing itself under another spelling of its name.
  WriteFile(main, "<Root>" + Import("a.xml", "*") + "</Root>");
  WriteFile(dir / "a.xml", "<A><P>" + Import("sub/b.xml", "*") + "</P></A>");
  WriteFile(dir / "sub/b.xml", "<B><Q>" + Import("../a.xml", "*") + "</Q></B>");
  const std::string message = LoadFailure(main);
  EXPECT_NE(message.find("Import cycle: \"" + (dir / "sub/../a.xml").string() + "\" imports itself"), std::string::npos)
      << message;
  EXPECT_NE(message.find("HRef: ../a.xml"), std::string::npos) << message;

  WriteFile(dir / "self.xml", "<S><P>" + Import("./self.xml", "P") + "</P></S>");
  const std::string self = LoadFailure((dir / "self.xml").string());
  EXPECT_NE(self.find("Import cycle: \"" + dir.Path().string() + "/./self.xml\" imports itself"), std::string::npos)
      << self;
}

}  // namespace
}  // namespace voxa
