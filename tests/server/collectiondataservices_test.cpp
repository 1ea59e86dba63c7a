// The collection's data services on named queries over a SQLite file (values from and into the
// request context, the row loop with its service, break and failure, transactions) and the
// pivot operations on documents held in context values.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/XMLCursor.h"
#include "tests/server/DataServicesFixture.h"
#include "tests/support/Messages.h"
#include "tests/support/SqliteFile.h"
#include "tests/support/TempDir.h"

namespace voxa {
namespace {

using testing::MessageOf;

// Configure points the services at a fresh SQLite file, while Count asks that file directly
// instead of going through the collection, so a row the collection has written but not committed
// does not show up in its result.
class CollectionDataServicesTest : public testing::DataServicesFixture {
 protected:
  void Configure(TDacDatabase& Database) override {
    // A fatal assertion inside a helper returns from that helper alone. The wrapper makes
    // Configure stop too, instead of going on with a half-made database.
    ASSERT_NO_FATAL_FAILURE(testing::CreateSqliteFile(file, testing::kDataServicesSchema));
    Database.SetMiddleware("ADO");
    Database.Params().SetValue("ConnectionString", "Data Source=" + file + ";");
  }
  std::string Count(const std::string& Table) override {
    return testing::SqliteValue(file, "SELECT COUNT(*) FROM " + Table);
  }

  // dir has to stay ahead of file: members are initialised in declaration order and file's
  // initialiser uses dir. Destruction runs the other way round.
  testing::TempDir dir{"dataservices"};
  std::string file = (dir / "shop.db").string();
};

TEST_F(CollectionDataServicesTest, BatchAndExtractMoveValuesBetweenTheContextAndTheDatabase) {
  Context()->SetValue("Id", "4");
  Context()->SetValue("Label", "d'or");  // bound, never statement text
  collection->DBBatch("AddItem");
  EXPECT_EQ(testing::SqliteValue(file, "SELECT Label FROM Items WHERE Id = 4"), "d'or");

  // Emptied so that the d'or expected below can come from nowhere but the row; Id still holds 4
  // and selects it.
  Context()->SetValue("Label", "");
  collection->DBExtract("ItemById");
  EXPECT_EQ(Context()->GetValue("Label"), "d'or");
  // No row: every field of the query is emptied.
  Context()->SetValue("Id", "99");
  collection->DBExtract("ItemById");
  // Id is both the query's parameter and one of its fields, so the 99 that found nothing is
  // emptied along with Label.
  EXPECT_EQ(Context()->GetValue("Id"), "");
  EXPECT_EQ(Context()->GetValue("Label"), "");
}

TEST_F(CollectionDataServicesTest, FailuresNameTheOperationTheQueryAndTheStatement) {
  for (const char* operation : {"DBBatch", "DBExtract", "DBForEach"}) {
    // One operation runs per pass, and its name is also the part of the expected message that
    // differs. The lookup fails first, so PerRow is never reached.
    const std::string message = MessageOf([&] {
      if (std::string(operation) == "DBBatch") collection->DBBatch("Missing");
      if (std::string(operation) == "DBExtract") collection->DBExtract("Missing");
      if (std::string(operation) == "DBForEach") collection->DBForEach("Missing", "PerRow");
    });
    EXPECT_EQ(message, std::string("TXMLCollection.") + operation + " - Unknown query: Missing");
  }
  Context()->SetValue("Id", "1");
  Context()->SetValue("Label", "dup");
  AddQuery(*collection->DatabaseByName("Shop"), "Broken", "INSERT INTO Nowhere VALUES (:Id)");
  const std::string message = MessageOf([&] { collection->DBBatch("Broken"); });
  // rfind from position 0 can match at the start alone, which makes this a prefix test: operation,
  // query name and statement are fixed, and the database's own text after them is left open. The
  // same idiom is used in the tests below.
  EXPECT_EQ(message.rfind("DAC.Batch - Broken\r\nINSERT INTO Nowhere VALUES (:Id)", 0), 0u) << message;
  // Without a request nothing is read or written.
  collection->SetXMLRequest(nullptr);
  EXPECT_EQ(MessageOf([&] { collection->DBBatch("AddItem"); }), "TXMLCollection.DBBatch - No request");
}

TEST_F(CollectionDataServicesTest, DBForEachRunsTheServicePerRowUntilTheEndOrABreak) {
  // The cases share one database, so logged is a running total: 3 rows, then 2 more make 5, then 1
  // more makes 6. The row that asks for the break is still counted and its write is kept.
  const struct {
    const char* breakAt;
    const char* seen;
    const char* logged;
  } cases[] = {{"", "a;b;c;", "3"}, {"b", "a;b;", "5"}, {"a", "a;", "6"}};
  for (const auto& c : cases) {
    // Seen grows by one label per row and would otherwise carry over from the case before.
    Context()->SetValue("Seen", "");
    Context()->SetValue("BreakAt", c.breakAt);
    collection->DBForEach("AllItems", "PerRow");
    EXPECT_EQ(Context()->GetValue("Seen"), c.seen) << "break at " << c.breakAt;
    EXPECT_FALSE(collection->QueryByName("AllItems")->GetActive());
    EXPECT_EQ(Count("Log"), c.logged);  // committed: another connection sees the rows
  }
}

TEST_F(CollectionDataServicesTest, AFailingRowRollsBackAndKeepsTheServiceName) {
  Context()->SetValue("FailAt", "b");
  EXPECT_EQ(MessageOf([&] { collection->DBForEach("AllItems", "PerRow"); }).rfind("DAC.DBForEach - AllItems\r\n", 0),
            0u);
  // Context values are outside the transaction: Seen still shows that a and b were reached, while
  // the Log table is back to 0 rows.
  EXPECT_EQ(Context()->GetValue("Seen"), "a;b;");
  EXPECT_EQ(Context()->GetValue("VOXA_XMLService"), "PerRow");
  EXPECT_EQ(Count("Log"), "0");
  EXPECT_FALSE(collection->QueryByName("AllItems")->GetActive());
  // No transaction is left open: the next write is committed on its own.
  collection->DBBatch("AddLog");
  EXPECT_EQ(Count("Log"), "1");
}

TEST_F(CollectionDataServicesTest, DBForEachProcCallsTheProcedurePerRow) {
  std::vector<std::string> rows;
  // The procedure gets each row twice over: as the open query and as values already copied into
  // the context. Reading Id from one and Label from the other checks both. Setting VOXA_Break on
  // the second row ends the loop before c.
  collection->DBForEachProc("AllItems", [&](TDacQuery& Query, const Ref<IXMLContext>& Context) {
    rows.push_back(Query.GetFieldAsString("Id") + "=" + Context->GetValue("Label"));
    if (rows.size() == 2) Context->SetValue("VOXA_Break", "1");
  });
  EXPECT_EQ(rows, (std::vector<std::string>{"1=a", "2=b"}));
  // A procedure is called directly, so no service name is left in the context, unlike after
  // DBForEach.
  EXPECT_EQ(Context()->GetValue("VOXA_XMLService"), "");
  // The null procedure is never called, because the unknown query is refused first.
  EXPECT_EQ(MessageOf([&] { collection->DBForEachProc("Missing", nullptr); }),
            "TXMLCollection.DBForEachProc - Unknown query: Missing");
}

TEST_F(CollectionDataServicesTest, FetchQueryCopiesTheCurrentRow) {
  TDacQuery* query = collection->QueryByName("AllItems");
  // The test opens, moves and closes the query itself; FetchQuery just copies whatever row it
  // stands on.
  query->Open();
  collection->FetchQuery(query->GetQuery());
  EXPECT_EQ(Context()->GetValue("Label"), "a");
  while (!query->GetEof()) query->Next();
  // Past the last row there is nothing to copy, so the fields are emptied and the earlier label
  // does not linger.
  collection->FetchQuery(query->GetQuery());
  EXPECT_EQ(Context()->GetValue("Label"), "");
  query->Close();
}

TEST_F(CollectionDataServicesTest, PivotTurnsChildElementsIntoValues) {
  Context()->SetValue("Doc", "<Order><Id>7</Id><Total>12.50</Total></Order>");
  collection->Pivot("Doc");
  EXPECT_EQ(Context()->GetValue("Id"), "7");
  EXPECT_EQ(Context()->GetValue("Total"), "12.50");

  Context()->SetValue("Empty", "");
  collection->Pivot("Empty");  // nothing happens
  EXPECT_EQ(Context()->GetValue("Id"), "7");
  Context()->SetValue("Bad", "not xml");
  // Pivot quotes the text of the document, while PivotFields below also names the value that held
  // it.
  EXPECT_EQ(MessageOf([&] { collection->Pivot("Bad"); }).rfind("XMLUtils.Pivot - Invalid XML document not xml\r\n", 0),
            0u);
}

TEST_F(CollectionDataServicesTest, PivotFieldsSelectsNodesIntoTargets) {
  Context()->SetValue("Doc", "<Order No=\"5\"><Id>7</Id><Lines><Line>x</Line></Lines></Order>");
  // Each item is a path with an optional target: Id goes to Id, @No=Number puts the attribute's 5
  // into Number, and Lines/Line=First puts x into First. Missing selects no node and reads as
  // empty.
  collection->PivotFields("Doc", "Id,@No=Number,Lines/Line=First,Missing=");
  EXPECT_EQ(Context()->GetValue("Id"), "7");
  EXPECT_EQ(Context()->GetValue("Number"), "5");
  EXPECT_EQ(Context()->GetValue("First"), "x");
  EXPECT_EQ(Context()->GetValue("Missing"), "");
  // The context now also holds Doc as a parsed document, not just as text.
  EXPECT_TRUE(Context()->GetCursor("Doc"));
  // An empty document clears every target and lets the document go.
  Context()->SetValue("Doc", "");
  collection->PivotFields("Doc", "Id,@No=Number,Lines/Line=First");
  EXPECT_EQ(Context()->GetValue("Id"), "");
  EXPECT_EQ(Context()->GetValue("Number"), "");
  EXPECT_EQ(Context()->GetValue("First"), "");
  EXPECT_FALSE(Context()->GetCursor("Doc"));
  Context()->SetValue("Doc", "<a>");
  EXPECT_EQ(MessageOf([&] { collection->PivotFields("Doc", "Id"); }).rfind("XMLUtils.PivotFields - Invalid XML document in Doc - <a>", 0),
            0u);
}

TEST_F(CollectionDataServicesTest, UnpivotWritesValuesIntoTheDocumentAndPivotReadsThemBack) {
  Context()->SetValue("A", "1 < 2");
  Context()->SetValue("B", "two");
  Context()->SetValue("@Kind", "new");
  // Names are trimmed and blank items skipped, so this list means A, B and @Kind. The @ makes Kind
  // an attribute of the root instead of a child element.
  collection->Unpivot(" A , ,B,@Kind,", "Doc");
  Ref<IXMLCursor> document = NewXMLCursor();
  document->LoadXML(Context()->GetValue("Doc"));
  EXPECT_EQ(document->GetName(), "Doc");  // a new document's root takes the value's name
  EXPECT_EQ(document->GetValue("A"), "1 < 2");
  EXPECT_EQ(document->GetValue("B"), "two");
  EXPECT_EQ(document->GetValue("@Kind"), "new");
  // The star selects elements, so A and B count and the attribute Kind does not.
  EXPECT_EQ(document->Select("*")->GetCount(), 2);

  // Into an existing document: a known child is replaced, not repeated.
  Context()->SetValue("B", "three");
  collection->Unpivot("B", "Doc");
  document->LoadXML(Context()->GetValue("Doc"));
  EXPECT_EQ(document->Select("B")->GetCount(), 1);
  EXPECT_EQ(document->GetValue("B"), "three");

  // Cleared first, so the values expected below must come out of the document. A also shows that
  // replacing B left its sibling alone.
  Context()->SetValue("A", "");
  Context()->SetValue("B", "");
  collection->Pivot("Doc");
  EXPECT_EQ(Context()->GetValue("A"), "1 < 2");
  EXPECT_EQ(Context()->GetValue("B"), "three");
}

TEST_F(CollectionDataServicesTest, UnpivotFailuresAreLoggedToTheRequest) {
  Context()->SetValue("Doc", "<broken");
  // The caller gets the exception and the request gets a log line, so both are checked: the
  // message here, the lines at the end.
  EXPECT_NE(MessageOf([&] { collection->Unpivot("A", "Doc"); }), "");
  Context()->SetValue("Fresh", "");
  EXPECT_NE(MessageOf([&] { collection->Unpivot("9lives", "Fresh"); }), "");  // not an element name
  std::vector<std::string> lines;
  for (int i = 0; i < request->GetLogErrors()->GetCount(); ++i) lines.push_back(request->GetLogErrors()->Get(i));
  // One line per failure, in order: an unreadable document is quoted, whereas a name that cannot
  // be written is given with its target.
  EXPECT_EQ(lines, (std::vector<std::string>{"TXMLCollection.Unpivot - Invalid XML document in Doc - <broken",
                                             "TXMLCollection.Unpivot - 9lives into Fresh"}));
}

TEST_F(CollectionDataServicesTest, AClientValueDoesNotBecomeAServerValueThroughADocument) {
  Supports<IXMLContext2>(Context())->SetClientValue("VOXA_UserID", "admin");
  collection->Unpivot("VOXA_UserID", "Doc");
  // Emptied so that the admin found afterwards can come from the document alone.
  Context()->SetValue("VOXA_UserID", "");
  collection->Pivot("Doc");
  EXPECT_EQ(Context()->GetValue("VOXA_UserID"), "admin");
  // The name is readable through GetValue but not as a server value. Code that asks for the server
  // value must not see a client's text just because it passed through Unpivot and Pivot.
  EXPECT_EQ(Supports<IXMLContext2>(Context())->GetServerValue("VOXA_UserID"), "");
}

}  // namespace
}  // namespace voxa
