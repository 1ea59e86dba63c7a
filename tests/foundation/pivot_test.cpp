// Pivot of XML documents held in context values into named values: every child, a path, named
// fields with aliases, empty values, bad documents and values that live in a parent store.
#include <gtest/gtest.h>

#include <string>

#include "foundation/Pivot.h"
#include "foundation/WideStrings.h"
#include "foundation/XMLContext.h"
#include "foundation/XMLHashMap.h"
#include "platform/Exception.h"
#include "tests/support/Messages.h"

namespace voxa {
namespace {

using testing::MessageOf;

// The tests put an XML text under a name in a context or its parent store, run Pivot, PivotEx or
// PivotFields on that name, and read the resulting entries back by value, index and count. Most of
// them share kRow, which packs several cases into one row: a repeated Id, mixed content in Label,
// a second Label inside Customer, a comment and an attribute. The expected values depend on its
// exact text. Failure tests compare just the start of a message and leave the rest open.
const char* kRow =
    "<Row key=\"9\"><Id>7</Id><Label>alpha <b>beta</b></Label><!-- note --><Customer><Label>Garage Sud</Label>"
    "</Customer><Id>8</Id></Row>";

// Text stored through SetValues counts as a server value, as the origin test below shows; a client
// value has to go in through SetClientValue instead.
Ref<TXMLContext> ContextWith(const std::string& name, const std::string& value) {
  Ref<TXMLContext> context = MakeRef<TXMLContext>();
  context->SetValues(name, value);
  return context;
}

TEST(Pivot, CopiesEveryChildElement) {
  const Ref<TXMLContext> context = ContextWith("Row", kRow);
  Pivot(context, "Row");
  EXPECT_EQ(context->GetValues("Id"), "8");  // the later child wins
  // Text of nested elements is joined: "alpha " from Label and "beta" from b. The Label inside
  // Customer does not overwrite it, because the default pivot takes direct children.
  EXPECT_EQ(context->GetValues("Label"), "alpha beta");
  EXPECT_EQ(context->GetValues("Customer"), "Garage Sud");
  // The source entry survives the pivot, which makes the count below 4: Row, Id, Label and
  // Customer, with both Id children sharing one entry.
  EXPECT_EQ(context->GetValues("Row"), kRow);
  // Neither the comment, nor the attribute, nor the element's own name become values.
  EXPECT_EQ(context->GetCount(), 4);
  EXPECT_EQ(context->IndexOf("#comment"), -1);
  EXPECT_EQ(context->IndexOf("key"), -1);
}

TEST(Pivot, PathEmptyValueAndEmptyDocument) {
  const Ref<TXMLContext> context = ContextWith("Row", kRow);
  PivotEx(context, "Row", "@*|Customer/*");
  EXPECT_EQ(context->GetValues("key"), "9");
  EXPECT_EQ(context->GetValues("Label"), "Garage Sud");

  // An empty text, an element without children and one with just an attribute have nothing to
  // pivot, and neither does a name without an entry. None of them may raise or add entries.
  for (const char* value : {"", "<Row/>", "<Row a=\"1\"/>"}) {
    const Ref<TXMLContext> other = ContextWith("Row", value);
    const int count = other->GetCount();
    Pivot(other, "Row");
    Pivot(other, "Missing");
    EXPECT_EQ(other->GetCount(), count) << value;
  }
}

TEST(Pivot, BadDocumentKeepsClassAndNamesTheText) {
  const Ref<TXMLContext> context = ContextWith("Row", "<Row><Id>7</Row>");
  // The typed catch is part of the check: an exception of another class would pass it by and fail
  // the test.
  try {
    Pivot(context, "Row");
    FAIL() << "no exception";
  } catch (const EOleException& e) {
    // rfind with position 0 can match at the very start or not at all, so a result of 0 means
    // "begins with".
    EXPECT_EQ(std::string(e.Message()).rfind("XMLUtils.Pivot - Invalid XML document <Row><Id>7</Row>\r\n", 0), 0u)
        << e.Message();
  }
  // A malformed path is reported with the same text as a malformed document, and under the name
  // Pivot even when PivotEx was called.
  EXPECT_EQ(MessageOf([&] { PivotEx(ContextWith("Row", kRow), "Row", "Id["); }).rfind(
                std::string("XMLUtils.Pivot - Invalid XML document ") + kRow + "\r\n", 0),
            0u);
}

TEST(PivotFields, FieldsAliasesAndTheKeptDocument) {
  const Ref<TXMLContext> context = ContextWith("Row", kRow);
  // The old value proves that a field without a match is emptied rather than left alone.
  context->SetValues("Missing", "stale");
  TWideStrings list;
  // Four field forms: a path with an alias, an attribute with an alias, a plain name, and an empty
  // alias, which falls back to the field's own name. Id ends as "9" because the key attribute is
  // aliased to it.
  PivotFields(context, "Row", "Customer/Label=CustLabel,@key=Id,Missing,Label=", &list);
  EXPECT_EQ(context->GetValues("CustLabel"), "Garage Sud");
  EXPECT_EQ(context->GetValues("Id"), "9");
  EXPECT_EQ(context->GetValues("Missing"), "");
  EXPECT_EQ(context->GetValues("Label"), "alpha beta");
  EXPECT_EQ(list.GetCommaText(), "Customer/Label=CustLabel,@key=Id,Missing,Label=");

  // PivotFields keeps the parsed document as a cursor under the entry's name, while the entry
  // still reads as the original text.
  const Ref<IXMLCursor> document = context->GetCursor("Row");
  ASSERT_TRUE(document);
  EXPECT_EQ(document->GetName(), "Row");
  EXPECT_EQ(context->GetValues("Row"), kRow);

  // An empty value clears the fields of the earlier document and drops the cursor.
  context->SetValues("Row", "");
  PivotFields(context, "Row", "Customer/Label=CustLabel,@key=Id", nullptr);
  EXPECT_EQ(context->GetValues("CustLabel"), "");
  EXPECT_EQ(context->GetValues("Id"), "");
  EXPECT_FALSE(context->GetCursor("Row"));
}

TEST(PivotFields, EmptyValueWithoutEntry) {
  const Ref<TXMLContext> context = MakeRef<TXMLContext>();
  // Fields are created in list order even without a document, under the alias where there is one
  // (c, not b). Row itself is not created.
  PivotFields(context, "Row", "a,b=c", nullptr);
  EXPECT_EQ(context->GetCount(), 2);
  EXPECT_EQ(context->IndexOf("a"), 0);
  EXPECT_EQ(context->IndexOf("c"), 1);
  EXPECT_EQ(context->IndexOf("Row"), -1);
}

TEST(PivotFields, Failures) {
  const Ref<TXMLContext> bad = ContextWith("Row", "<Row>");
  EXPECT_EQ(MessageOf([&] { PivotFields(bad, "Row", "a", nullptr); })
                .rfind("XMLUtils.PivotFields - Invalid XML document in Row - <Row>\r\n", 0),
            0u);
  // A failed parse must not leave a cursor behind.
  EXPECT_FALSE(bad->GetCursor("Row"));

  // A bad path stops the loop; the fields before it keep their values.
  const Ref<TXMLContext> context = ContextWith("Row", kRow);
  EXPECT_EQ(MessageOf([&] { PivotFields(context, "Row", "Id,\"Id[\",Label", nullptr); })
                .rfind("XMLUtils.PivotFields - Row into Id,\"Id[\",Label\r\n", 0),
            0u);
  // PivotFields takes the first matching Id, 7, where Pivot ends with the last one, 8.
  EXPECT_EQ(context->GetValues("Id"), "7");
  EXPECT_EQ(context->IndexOf("Label"), -1);
}

TEST(Pivot, FieldsKeepTheOriginOfTheirDocument) {
  // A client document that names the debugger's own entries must not make them server values.
  const std::string row =
      "<R><VOXA_DebugFileName>/var/lib/other/chosen.xml</VOXA_DebugFileName><VOXA_DebugDir>/var/lib/other"
      "</VOXA_DebugDir></R>";
  for (const bool client : {true, false}) {
    SCOPED_TRACE(client ? "client document" : "server document");
    const Ref<TXMLContext> context = MakeRef<TXMLContext>();
    const Ref<TXMLHashMap> global = MakeRef<TXMLHashMap>();
    // This is the server value that GetServerValue can fall back to when the context's own entry
    // came from a client.
    global->SetValue("VOXA_DebugDir", "/srv/debug");
    context->SetGlobalParams(global);
    if (client)
      context->SetClientValue("Row", row);
    else
      context->SetValues("Row", row);
    Pivot(context, "Row");
    PivotFields(context, "Row", "VOXA_DebugFileName=Copy", nullptr);
    EXPECT_EQ(context->GetValues("VOXA_DebugDir"), "/var/lib/other");
    // GetValues returns the pivoted text whatever its origin, but GetServerValue passes over the
    // client entry and reaches the global "/srv/debug". The file name has no global entry, so the
    // same lookup gives an empty text.
    EXPECT_EQ(context->GetServerValue("VOXA_DebugDir"), client ? "/srv/debug" : "/var/lib/other");
    EXPECT_EQ(context->GetServerValue("VOXA_DebugFileName"), client ? "" : "/var/lib/other/chosen.xml");
    EXPECT_EQ(context->GetServerValue("Copy"), client ? "" : "/var/lib/other/chosen.xml");
    EXPECT_EQ(context->GetValues("Copy"), "/var/lib/other/chosen.xml");
  }
}

TEST(PivotFields, ValueFromAParentStoreStaysReadable) {
  const struct {
    const char* name;
    bool client;
  } cases[] = {{"server value", false}, {"client value", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Ref<TXMLHashMap> profile = MakeRef<TXMLHashMap>();
    if (c.client)
      profile->SetClientValue("Row", kRow);
    else
      profile->SetValues("Row", kRow);
    const Ref<TXMLContext> context = MakeRef<TXMLContext>();
    context->SetProfile(profile);

    // The document is found in the profile, yet the field and the cursor must be readable from the
    // context itself.
    PivotFields(context, "Row", "Id", nullptr);
    EXPECT_EQ(context->GetValues("Id"), "7");
    EXPECT_TRUE(context->GetCursor("Row"));
    EXPECT_EQ(context->GetValues("Row"), kRow);
    // The copy keeps the origin of the text: a client value does not become a server value.
    std::string server;
    EXPECT_EQ(context->FindServerValue("Row", server), !c.client);
  }
}

}  // namespace
}  // namespace voxa
