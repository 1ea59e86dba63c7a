// The name/value store and the request context: hashing, lookup, growth, origins,
// layered reads, tags and objects, merge, clone, XML and comma text, dispatch.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include <libxml/parser.h>
#include <libxml/tree.h>

#include "foundation/XMLContext.h"
#include "foundation/XMLCursor.h"
#include "foundation/WideStrings.h"
#include "foundation/XMLHashMap.h"

namespace voxa {
namespace {

// An object whose life the tests can watch.
class TCounted : public TInterfacedObject {
 public:
  // The counter belongs to the test and must outlive the object, because the destructor writes
  // through this pointer. A count back at 0 proves that the last reference was dropped, not merely
  // that a lookup no longer finds the object.
  explicit TCounted(int* alive) : alive_(alive) { ++*alive_; }
  ~TCounted() override { --*alive_; }

 private:
  int* alive_;
};

Ref<TXMLHashMap> Store() { return MakeRef<TXMLHashMap>(); }
Ref<TXMLContext> Context() { return MakeRef<TXMLContext>(); }

// A character's code is weighted by its position, counted from 1, and by 256. For "A" the sum is 1
// * 65 * 256 = 16640; times 0.6180339887 that is about 10284.0856, and the fraction times 256 is
// 21.9, cut to 21. Clone's order follows from these numbers, so a changed hash also changes the
// order of copied entries.
TEST(XMLHashMap, BucketsOfKnownKeys) {
  EXPECT_EQ(HashName("A"), 21);
  EXPECT_EQ(HashName("NAME"), 240);
  EXPECT_EQ(HashName("ACTION"), 5);
  EXPECT_EQ(HashName("USERNAME"), 198);
  EXPECT_EQ(HashName(""), 0);
  // HashName does not fold case itself. A caller that wants names to match without regard to case
  // has to upper-case them first, as here.
  EXPECT_EQ(HashName(WideUpperCase("userName")), 198);
}

TEST(XMLHashMap, BucketsFollowTheExtendedPrecisionRule) {
  // The table's bucket rule written out with long double arithmetic, for keys of every length.
  auto reference = [](const std::string& key) {
    // Unsigned arithmetic keeps an overflowing sum defined. The keys below stay under the limit:
    // 256 characters of code 126 give at most 126 * 256 * 32896 = 1061093376, which fits in 32
    // bits.
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < key.size(); ++i)
      sum += static_cast<std::uint32_t>(i + 1) * static_cast<unsigned char>(key[i]) * 256u;
    // Only the fraction counts, so the result lies between 0 and 255. The integer part can take
    // nine digits and uses up precision; where long double is wider than double it leaves more
    // bits for the fraction, and near a boundary a rounding difference would give the neighbouring
    // bucket.
    const long double x = static_cast<long double>(sum) * 0.6180339887L;
    return static_cast<int>((x - std::truncl(x)) * 256.0L);
  };
  std::uint32_t seed = 12345;
  for (int n = 0; n < 20000; ++n) {
    std::string key;
    const int length = 1 + n % 256;
    for (int i = 0; i < length; ++i) {
      // The fixed seed gives the same keys on each run, so a failure can be repeated. The
      // character is taken from bit 16 upwards because the low bits of such a generator repeat
      // after a short period. The codes run from 33 to 126 and include lower case, which the
      // reference hashes unfolded.
      seed = seed * 1103515245u + 12345u;
      key += static_cast<char>('!' + (seed >> 16) % 94);
    }
    ASSERT_EQ(HashName(key), reference(key)) << key;
  }
}

TEST(XMLHashMap, LongKeysOfHighCodesStayInTheTable) {
  // 256 times U+20AC: the signed sum of the bucket computation would be negative.
  std::string name;
  // The name has 256 characters but 768 bytes, so it just fits the length to which names are
  // significant, and a limit counted in bytes would cut it short.
  for (int i = 0; i < 256; ++i) name += "\xE2\x82\xAC";
  const int bucket = HashName(WideUpperCase(name));
  // The bucket selects a slot, so a value outside 0 to 255 would address memory beyond the table.
  // The checks after it go through a write, a lookup and a clone, which reach the slot in
  // different ways.
  EXPECT_GE(bucket, 0);
  EXPECT_LE(bucket, 255);
  auto s = Store();
  s->SetValue(name, "euro");
  s->SetValue("A", "a");
  EXPECT_EQ(s->GetValue(name), "euro");
  Ref<IXMLContext> copy = s->Clone();
  EXPECT_EQ(copy->GetValue(name), "euro");
}

// The second write finds the entry through its upper-case form and replaces the value alone. The
// count stays at 1 and the name keeps the spelling of the first write.
TEST(XMLHashMap, NamesIgnoreCaseAndKeepTheirFirstSpelling) {
  auto s = Store();
  s->SetValue("Name", "1");
  s->SetValue("NAME", "2");
  EXPECT_EQ(s->GetCount(), 1);
  EXPECT_EQ(s->GetName(0), "Name");
  EXPECT_EQ(s->GetValue("name"), "2");
  s->SetValue("Été", "summer");  // case folding beyond ASCII
  EXPECT_EQ(s->GetValue("éTÉ"), "summer");
  EXPECT_EQ(s->GetValue("absent"), "");
  EXPECT_EQ(s->IndexOf("absent"), -1);
  // "Name" holds index 0, so the second distinct name gets 1. A position is the order of arrival
  // and has nothing to do with the bucket.
  EXPECT_EQ(s->IndexOf("ÉTÉ"), 1);
}

TEST(XMLHashMap, NamesAreSignificantToTheir256thCharacter) {
  const std::string head = std::string(255, 'a') + "é";  // 256 characters, 257 bytes
  // The name has 256 + 44 = 300 characters. The cut has to count characters: the last significant
  // one occupies bytes 256 and 257, and a cut after 256 bytes would split it.
  const std::string name = head + std::string(44, 'b');
  auto s = Store();
  s->SetValue(name, "v");
  EXPECT_EQ(s->GetName(0), head);
  EXPECT_EQ(s->GetValue(name), "v");
  // The tail after the 256th character is dropped from the looked-up name as well as from the
  // stored one, so different tails lead to the same entry.
  EXPECT_EQ(s->GetValue(head + "zzz"), "v");
  EXPECT_EQ(s->GetValue(std::string(255, 'A') + "É"), "v");
  // This name differs in the 256th character itself, which still counts, so it must not match.
  EXPECT_EQ(s->GetValue(std::string(255, 'a') + "e"), "");
}

TEST(XMLHashMap, GrowsWhenASlotFillsItsLastRow) {
  std::vector<std::string> same;
  // Upper-casing comes before hashing here because the store files its names that way. The names
  // collected below all fall into the slot of "N0", which fills while its neighbours stay almost
  // empty.
  const int bucket = HashName(WideUpperCase("N0"));
  for (int i = 0; same.size() < 5; ++i) {
    const std::string n = "N" + std::to_string(i);
    if (HashName(WideUpperCase(n)) == bucket) same.push_back(n);
  }
  auto s = Store();
  EXPECT_EQ(s->Rows(), 4);
  // The table grows as soon as an entry takes the last row, not when the next one finds no room.
  // The fourth name fills row 4 and brings a fifth; the fifth name fills that one and brings a
  // sixth. A slot thus keeps at least one free row after each write.
  const int rowsAfter[] = {4, 4, 4, 5, 6};
  for (int i = 0; i < 5; ++i) {
    s->SetValue(same[i], std::to_string(i));
    EXPECT_EQ(s->Rows(), rowsAfter[i]) << i;
  }
  for (int i = 0; i < 5; ++i) EXPECT_EQ(s->GetValue(same[i]), std::to_string(i));
  s->Clear();
  // Clear empties the slots but keeps the rows already gained, so refilling the store does not
  // have to grow it again. Old names must not be found in the kept rows, and positions start again
  // at 0.
  EXPECT_EQ(s->Rows(), 6);
  EXPECT_EQ(s->GetCount(), 0);
  EXPECT_EQ(s->GetValue(same[0]), "");
  s->SetValue("fresh", "x");
  EXPECT_EQ(s->IndexOf("fresh"), 0);
}

TEST(XMLHashMap, ClientValuesAreInvisibleToTheServerReadUntilServerCodeWrites) {
  auto s = Store();
  s->SetClientValue("VOXA_UserID", "admin");
  EXPECT_EQ(s->GetValue("voxa_userid"), "admin");  // the ordinary read is unchanged
  std::string v = "untouched";
  // A failed search leaves the output argument as it was. Callers have to test the result, because
  // the text alone cannot tell a missing server value from an earlier content of the variable.
  EXPECT_FALSE(s->FindServerValue("VOXA_UserID", v));
  EXPECT_EQ(v, "untouched");
  EXPECT_EQ(s->GetServerValue("VOXA_UserID"), "");
  EXPECT_EQ(s->GetOriginAt(0), TValueOrigin::Client);

  s->SetTag("VOXA_UserID", 3);  // a tag or object alone does not vouch for the value
  s->SetObject("VOXA_UserID", MakeRef<TXMLHashMap>());
  EXPECT_EQ(s->GetServerValue("VOXA_UserID"), "");

  s->SetValue("VOXA_USERID", "7");
  EXPECT_EQ(s->GetServerValue("VOXA_UserID"), "7");
  // The latest write of the value decides its origin, in both directions. A client write after a
  // server write takes the server value away instead of leaving "7" readable.
  s->SetClientValue("VOXA_UserID", "admin");
  EXPECT_EQ(s->GetServerValue("VOXA_UserID"), "");
  s->SetValueAt(0, "8");
  EXPECT_EQ(s->GetServerValue("VOXA_UserID"), "8");

  // Every other kind of server write makes a server value as well.
  s->SetClientValue("a", "x");
  s->SetValueAndTag("a", "y", 1);
  s->SetClientValue("b", "x");
  s->SetValueAndObject("b", "y", nullptr);
  // On a new name SetTag creates a server entry with an empty value, while on the existing client
  // entry above it left the origin alone. FindServerValue tells such an empty value from a missing
  // one; GetServerValue returns "" for both.
  s->SetTag("c", 1);  // created by server code, empty value
  EXPECT_EQ(s->GetServerValue("a"), "y");
  EXPECT_EQ(s->GetServerValue("b"), "y");
  EXPECT_TRUE(s->FindServerValue("c", v));
  EXPECT_EQ(v, "");
}

TEST(XMLHashMap, CopiesKeepTheOrigin) {
  auto s = Store();
  s->SetClientValue("Group", "admins");
  s->SetValue("Db", "main");
  auto merged = Store();
  merged->SetValue("Group", "users");
  merged->Merge(s);
  EXPECT_EQ(merged->GetValue("Group"), "admins");
  // The merged client entry replaces the server value "users" completely. The server read returns
  // "" and not the overwritten text, since an entry holds one value with one origin.
  EXPECT_EQ(merged->GetServerValue("Group"), "");
  EXPECT_EQ(merged->GetServerValue("Db"), "main");
  auto clone = As<IXMLContext2>(s->Clone());
  EXPECT_EQ(clone->GetValue("Group"), "admins");
  EXPECT_EQ(clone->GetServerValue("Group"), "");
  EXPECT_EQ(clone->GetServerValue("Db"), "main");
}

TEST(XMLHashMap, TagsAndObjects) {
  int alive = 0;
  auto s = Store();
  EXPECT_EQ(s->GetTag("t"), 0);
  EXPECT_FALSE(s->GetObject("t"));
  // A null object for an unknown name creates no entry, while a real object creates one with an
  // empty value. That is why "obj" gets index 0 and "t" index 1 below.
  s->SetObject("none", nullptr);
  EXPECT_EQ(s->GetCount(), 0);
  s->SetObject("obj", MakeRef<TCounted>(&alive));
  EXPECT_EQ(alive, 1);
  EXPECT_EQ(s->GetCount(), 1);
  EXPECT_EQ(s->GetValue("obj"), "");
  EXPECT_TRUE(s->GetObjectAt(0));
  s->SetValueAndTag("t", "v", 5);
  EXPECT_EQ(s->GetTag("T"), 5);
  s->SetTagAt(1, 6);
  EXPECT_EQ(s->GetTagAt(1), 6);
  // Setting null on an existing entry drops the store's reference at once. The temporary reference
  // from MakeRef is long gone, so the object dies here.
  s->SetObject("obj", nullptr);
  EXPECT_EQ(alive, 0);
  s->SetValueAndObject("o2", "x", MakeRef<TCounted>(&alive));
  s->Clear();
  EXPECT_EQ(alive, 0);  // Clear releases the objects
}

// With one entry, 0 is the single valid index. Tags, objects and writes by index report a bad one
// as EStringListError, while reads of values and names raise EOleException, so a caller has to
// catch the type that belongs to the method.
TEST(XMLHashMap, IndexErrorsDependOnTheInterface) {
  auto s = Store();
  s->SetValue("a", "1");
  EXPECT_THROW(s->GetTagAt(1), EStringListError);
  EXPECT_THROW(s->SetValueAt(-1, "x"), EStringListError);
  EXPECT_THROW(s->GetObjectAt(1), EStringListError);
  try {
    s->GetValueAt(5);
    FAIL();
  } catch (const EOleException& e) {
    EXPECT_EQ(e.Message(), "List index out of bounds (5)");
  }
  EXPECT_THROW(s->GetName(1), EOleException);
}

TEST(XMLHashMap, MergeOverwritesAndAppendsInSourceOrder) {
  int alive = 0;
  auto target = Store();
  target->SetValue("keep", "k");
  target->SetValue("b", "old");
  auto source = Store();
  source->SetValueAndTag("c", "3", 30);
  source->SetValueAndObject("B", "2", MakeRef<TCounted>(&alive));
  source->SetValue("a", "1");
  target->Merge(source);
  // The source is walked as c, B, a. "B" meets the existing "b", which keeps its place and
  // spelling and takes the value 2; "c" and "a" are unknown and go to the end in that order.
  EXPECT_EQ(target->GetCommaText(), "keep=k,b=2,c=3,a=1");
  EXPECT_EQ(target->GetTag("c"), 30);
  EXPECT_TRUE(target->GetObject("b"));
  target->Merge(nullptr);
  EXPECT_EQ(target->GetCount(), 4);
  // Source and target are the same store, so nothing is left to copy once it has been cleared.
  // Assigning a store to itself therefore empties it.
  target->Assign(target);  // clears before it merges
  EXPECT_EQ(target->GetCount(), 0);
}

TEST(XMLHashMap, CloneWalksTheTableInSlotOrder) {
  auto s = Store();
  s->SetValueAndTag("NAME", "n", 4);
  // "NAME" arrives first but lies in the higher slot, so the copy lists the two in reverse. Code
  // that depends on positions must not carry an index over from a store to its clone.
  s->SetValue("A", "a");
  Ref<IXMLContext> copy = s->Clone();
  ASSERT_EQ(copy->GetCount(), 2);
  EXPECT_EQ(copy->GetName(0), "A");  // bucket 21 before bucket 240
  EXPECT_EQ(copy->GetName(1), "NAME");
  EXPECT_EQ(As<IXMLContext2>(copy)->GetTag("NAME"), 0);  // tags are not copied
}

TEST(XMLHashMap, CloneKeepsTheOrderOfArrivalWithinASlot) {
  std::vector<std::string> same;
  const int bucket = HashName("N0");
  // The candidates are already upper case, so their plain hash is the one the store uses. The loop
  // ends when three names share the slot of "N0".
  for (int i = 0; same.size() < 3; ++i)
    if (const std::string n = "N" + std::to_string(i); HashName(n) == bucket) same.push_back(n);
  auto s = Store();
  // The third name goes in first, so that order of arrival and order of names differ and the
  // checks below can tell them apart.
  s->SetValue(same[2], "c");
  s->SetValue("A", "a");  // bucket 21
  s->SetValue(same[0], "a");
  s->SetValue(same[1], "b");
  const Ref<IXMLContext> copy = s->Clone();
  // The position of "A" depends on which slot comes first. "N0" sums to 78 + 2 * 48 = 174, which
  // gives bucket 180; 21 is lower, so "A" is expected at 0 and the three others at 1 to 3.
  const bool lowFirst = 21 < bucket;
  EXPECT_EQ(copy->GetName(lowFirst ? 0 : 3), "A");
  const int first = lowFirst ? 1 : 0;
  EXPECT_EQ(copy->GetName(first), same[2]);
  EXPECT_EQ(copy->GetName(first + 1), same[0]);
  EXPECT_EQ(copy->GetName(first + 2), same[1]);
}

TEST(XMLHashMap, ManyEntriesStayFoundAndInPlace) {
  auto s = Store();
  s->SetValue("First", "1");
  // The pointer refers to the entry inside the store. It is compared and read before Clear, since
  // an entry's address is meaningful only as long as the entry exists.
  const TContextItem* first = s->Find("first");
  // Together with "First" this makes 5001 entries for 256 slots, so at least one slot has to take
  // 20 and the table must grow far beyond its 4 starting rows. Each seventh name ends in a
  // non-ASCII letter, which mixes names that need full case folding with plain ones.
  for (int i = 0; i < 5000; ++i) s->SetValue("Entry_" + std::to_string(i) + (i % 7 ? "" : "_é"), std::to_string(i));
  EXPECT_EQ(s->Find("FIRST"), first);  // entries never move while the store grows
  EXPECT_EQ(first->Value, "1");
  ASSERT_EQ(s->GetCount(), 5001);
  for (int i = 0; i < 5000; ++i) {
    const std::string name = "ENTRY_" + std::to_string(i) + (i % 7 ? "" : "_É");
    ASSERT_EQ(s->GetValue(name), std::to_string(i)) << name;
    ASSERT_EQ(s->IndexOf(name), i + 1);
  }
  EXPECT_EQ(s->GetValue("Entry_5000"), "");
  s->Clear();
  EXPECT_EQ(s->GetValue("entry_1"), "");
  s->SetValue("Again", "x");
  EXPECT_EQ(s->GetName(0), "Again");
}

TEST(XMLHashMap, KeysCompareByTheirUpperCase) {
  // U+017F (long s) upper-cases to S: the name meets its ASCII spelling both ways.
  auto s = Store();
  s->SetValue("\u017Fort", "1");
  EXPECT_EQ(s->GetValue("SORT"), "1");
  EXPECT_EQ(s->GetValue("sort"), "1");
  auto t = Store();
  t->SetValue("sort", "2");
  EXPECT_EQ(t->GetValue("\u017FORT"), "2");
  // A trailing space and a missing last letter both count as differences. Neither trimming nor a
  // match on the beginning of a name is allowed.
  EXPECT_EQ(t->GetValue("sorT "), "");
  EXPECT_EQ(t->GetValue("sor"), "");
}

// Parses `xml` and returns "name=text;" for each child of the root, or the parse failure.
std::string ParseChildren(const std::string& xml) {
  xmlDocPtr doc = xmlReadMemory(xml.data(), static_cast<int>(xml.size()), nullptr, nullptr,
                                XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  if (!doc) return "malformed";
  std::string out;
  // Text directly below the root would be listed as a child too, under the name libxml2 gives text
  // nodes. The expected strings thus also show that nothing stands between the elements.
  for (xmlNodePtr n = xmlDocGetRootElement(doc)->children; n; n = n->next) {
    // libxml2 joins adjacent CDATA sections here, which shows that a split value is read back
    // whole. The returned text is a fresh allocation that belongs to the caller and is released
    // with xmlFree.
    xmlChar* text = xmlNodeGetContent(n);
    out += std::string(reinterpret_cast<const char*>(n->name)) + "=" + reinterpret_cast<const char*>(text) + ";";
    xmlFree(text);
  }
  xmlFreeDoc(doc);
  return out;
}

TEST(XMLHashMap, ToXMLIsWellFormedAndKeepsValues) {
  auto s = Store();
  s->SetValue("a", "x]]>y");
  s->SetValue("b c", "1");
  s->SetValue("", "left out");
  const std::string xml = s->ToXML("Params");
  // A CDATA section ends at the first "]]>", so the value is divided inside that sequence: "x]]"
  // closes the first section and ">y" opens the next. The space in "b c" becomes an underscore,
  // and the entry with the empty name is skipped because an element needs a name.
  EXPECT_EQ(xml, "<Params><a><![CDATA[x]]]]><![CDATA[>y]]></a><b_c><![CDATA[1]]></b_c></Params>");
  EXPECT_EQ(ParseChildren(xml), "a=x]]>y;b_c=1;");
  // With an empty root name the elements are written without an enclosing one.
  EXPECT_EQ(s->ToXML(""), "<a><![CDATA[x]]]]><![CDATA[>y]]></a><b_c><![CDATA[1]]></b_c>");

  auto odd = Store();
  // Characters that cannot stand in an element name become underscores one by one, so "x[1]" gives
  // "x_1_". A digit is replaced only where a name may not begin with it, and the colon because it
  // would be read as a namespace prefix. Three different names end as "a_b", so the XML may repeat
  // an element and cannot always be turned back into the same names.
  const char* names[] = {"x[1]", "a<b", "a&b", "a/b", "p:q", "1st", "Request.Remote-Addr", "été"};
  for (const char* n : names) odd->SetValue(n, "v");
  EXPECT_EQ(ParseChildren(odd->ToXML("R")),
            "x_1_=v;a_b=v;a_b=v;a_b=v;p_q=v;_st=v;Request.Remote-Addr=v;été=v;");
}

TEST(XMLHashMap, CommaAndLineText) {
  auto s = Store();
  s->SetValue("a", "1");
  s->SetValue("b", "x y");
  // The item with a space is quoted as a whole, name included, because a space would otherwise
  // separate items in comma text. Line text needs no quotes.
  EXPECT_EQ(s->GetCommaText(), "a=1,\"b=x y\"");
  EXPECT_EQ(s->GetText(), "a=1\r\nb=x y\r\n");
  s->SetCommaText("a=1,b=2");
  EXPECT_EQ(s->GetValue("B"), "2");
  EXPECT_EQ(s->GetCount(), 2);
  // Setting text replaces the content: "a" and "b" are gone, and the two lines make up the new
  // count.
  s->SetText("k=v\r\nnovalue\r\n");
  EXPECT_EQ(s->GetCount(), 2);
  EXPECT_EQ(s->GetValue("k"), "v");
  EXPECT_EQ(s->GetName(1), "");  // an item without "=" has an empty name
}

TEST(XMLContext, LayeredReadsAndLocalWrites) {
  auto global = Store();
  global->SetValue("g", "global");
  global->SetValue("shared", "from global");
  global->SetValue("k", "global k");
  auto profile = Store();
  profile->SetValue("shared", "from profile");
  profile->SetValue("k", "p");
  profile->SetValue("emptyInProfile", "");
  global->SetValue("emptyInProfile", "hidden");
  auto c = Context();
  c->SetProfile(profile);
  c->SetGlobalParams(global);
  c->SetValue("local", "l");
  c->SetValue("k", "");

  struct Case {
    const char* name;
    const char* expected;
  };
  // The search goes through Local, then Profile, then GlobalParams, and stops at the first store
  // that has the name, even with an empty value. So "k" is "" although both parents have text for
  // it, and "emptyInProfile" never reaches "hidden".
  const Case reads[] = {{"LOCAL", "l"},           {"shared", "from profile"}, {"g", "global"},
                        {"k", ""},                {"emptyInProfile", ""},    {"nowhere", ""}};
  for (const Case& r : reads) {
    EXPECT_EQ(c->GetValue(r.name), r.expected) << r.name;
    EXPECT_EQ(c->GetValues(r.name), r.expected) << r.name;
  }
  EXPECT_EQ(c->GetCount(), 2);  // counts and names see Local only
  EXPECT_EQ(c->GetName(0), "local");
  // The position 0 belongs to the global store, while GetName(0) names the local entry "local". An
  // index from IndexOf may therefore be used with the methods by index only if the name is known
  // to be local.
  EXPECT_EQ(c->IndexOf("g"), 0);  // the index of whichever store answered
  EXPECT_EQ(c->IndexOf("nowhere"), -1);

  // A write goes to Local even when the name was found in a parent. It hides the parent's value
  // until Clear, which empties Local alone and lets the parents show through again.
  c->SetValue("g", "mine");
  EXPECT_EQ(global->GetValue("g"), "global");
  c->Clear();
  EXPECT_EQ(c->GetValue("k"), "p");
  EXPECT_EQ(c->GetValue("g"), "global");

  // A parent that is itself a context reads in layers too.
  auto outer = Context();
  outer->SetProfile(c);
  EXPECT_EQ(outer->GetValue("g"), "global");
}

TEST(XMLContext, ServerReadFallsBackPastClientEntries) {
  auto global = Store();
  global->SetValue("VOXA_Database", "main");
  auto profile = Store();
  profile->SetClientValue("USER_PSN", "forged");
  auto c = Context();
  c->SetProfile(profile);
  c->SetGlobalParams(global);
  c->SetClientValue("VOXA_Database", "other");
  c->SetClientValue("USER_PSN", "forged");

  EXPECT_EQ(c->GetValue("VOXA_Database"), "other");
  // The server read skips a client entry and goes on to the next layer. The local "other" is
  // passed over, the profile has no such name, and the global store supplies "main". For
  // "USER_PSN" both entries came from the client, so nothing is found.
  EXPECT_EQ(c->GetServerValue("VOXA_Database"), "main");
  EXPECT_EQ(c->GetServerValue("USER_PSN"), "");
  std::string v;
  EXPECT_FALSE(c->FindServerValue("USER_PSN", v));

  c->SetValue("VOXA_Database", "");  // a server entry hides the parents, also when empty
  EXPECT_TRUE(c->FindServerValue("VOXA_Database", v));
  EXPECT_EQ(v, "");
  EXPECT_EQ(c->GetOriginAt(0), TValueOrigin::Server);
}

TEST(XMLContext, MergeAssignAndClone) {
  auto global = Store();
  auto profile = Store();
  auto source = Context();
  source->SetGlobalParams(global);
  source->SetProfile(profile);
  source->SetValue("a", "1");
  auto target = Context();
  target->SetValue("b", "2");
  target->SetProfile(Store());
  target->Merge(source);
  EXPECT_EQ(target->GetCommaText(), "b=2,a=1");
  // Merging a context takes over its parents along with its entries, and as the same objects, not
  // as copies. The empty profile set on the target before is replaced.
  EXPECT_EQ(target->GetProfile(), Ref<IXMLContext2>(profile.get()));
  EXPECT_EQ(target->GetGlobalParams(), Ref<IXMLContext2>(global.get()));

  target->Merge(nullptr);
  EXPECT_EQ(target->GetProfile(), Ref<IXMLContext2>(profile.get()));
  auto plain = Store();
  plain->SetValue("c", "3");
  target->Assign(plain);  // a store as source leaves the parents alone
  EXPECT_EQ(target->GetCommaText(), "c=3");
  EXPECT_EQ(target->GetProfile(), Ref<IXMLContext2>(profile.get()));

  auto none = Context();
  // Assign clears the entries and then takes the parents as the source has them, null included. A
  // plain store has no parents to give, which is why the assignment above left them in place.
  target->Assign(none);  // a context without parents takes them away
  EXPECT_FALSE(target->GetProfile());
  EXPECT_FALSE(target->GetGlobalParams());

  try {
    // FAIL catches the case where nothing is thrown. The text is compared exactly, spelling
    // included, so it may not be tidied up without changing this test.
    target->Clone();
    FAIL();
  } catch (const EOleException& e) {
    EXPECT_EQ(e.Message(), "TXMLContext.Clone no implemtened");
  }
  EXPECT_EQ(target->GetSelf(), target->GetSelf());
  // GetSelf returns the inner store, not the context, and the same one on each call. The next test
  // relies on that when it casts the result to TXMLHashMap.
  EXPECT_NE(target->GetSelf(), static_cast<TObject*>(target.get()));
}

TEST(XMLContext, DestroyingAContextReleasesItsEntriesFirst) {
  int alive = 0;
  {
    auto c = Context();
    c->SetObject("o", MakeRef<TCounted>(&alive));
  }
  EXPECT_EQ(alive, 0);
  Ref<TXMLHashMap> kept;
  {
    auto c = Context();
    c->SetObject("o", MakeRef<TCounted>(&alive));
    // The extra reference keeps the inner store alive beyond the context. The objects must still
    // go when the context is destroyed, so the context has to clear its store and cannot rely on
    // the last reference.
    kept = Ref<TXMLHashMap>(dynamic_cast<TXMLHashMap*>(c->GetSelf()));
  }
  EXPECT_EQ(alive, 0);  // also when someone else still holds the store
  EXPECT_EQ(kept->GetCount(), 0);
}

TEST(XMLContext, CursorsAndDispatch) {
  auto c = Context();
  Ref<IXMLCursor> cursor = MakeRef<TXMLCursor>();
  c->SetCursor("doc", cursor);
  EXPECT_EQ(c->GetCursor("DOC"), cursor);
  EXPECT_FALSE(c->GetCursor("absent"));
  // GetCursor looks at the object stored with the name. A missing entry gives null, but an object
  // of another kind is an error, so the two cases cannot be confused.
  c->SetObject("notACursor", Store());
  EXPECT_THROW(c->GetCursor("notACursor"), EOleException);

  Ref<IDispatch> d = Context();
  DispatchArgs set{Variant("Name"), Variant("v")};
  // Method names are matched without regard to case, like the entry names.
  d->Invoke("setvalue", DispatchKind::Method, set);
  DispatchArgs name{Variant("NAME")};
  EXPECT_EQ(d->Invoke("GetValue", DispatchKind::Method, name).AsString(), "v");
  // For a property with an index, the arguments of a put are the name first and the new value
  // last.
  DispatchArgs put{Variant("Other"), Variant("w")};
  d->Invoke("Values", DispatchKind::PropertyPut, put);
  DispatchArgs other{Variant("other")};
  EXPECT_EQ(d->Invoke("Values", DispatchKind::PropertyGet, other).AsString(), "w");
  DispatchArgs none;
  EXPECT_EQ(d->Invoke("Count", DispatchKind::PropertyGet, none).AsInteger(), 2);
  EXPECT_EQ(d->Invoke("CommaText", DispatchKind::PropertyGet, none).AsString(), "Name=v,Other=w");
  DispatchArgs setCursor{Variant("doc"), Variant(Ref<IDispatch>(cursor.get()))};
  d->Invoke("SetCursor", DispatchKind::Method, setCursor);
  DispatchArgs cursorArg{Variant("doc")};
  EXPECT_EQ(d->Invoke("Cursor", DispatchKind::PropertyGet, cursorArg).AsDispatch(), Ref<IDispatch>(cursor.get()));
  // The index 7 lies beyond the three entries stored so far. The failure passes through Invoke as
  // an exception and does not become an empty result.
  DispatchArgs bad{Variant(7)};
  EXPECT_THROW(d->Invoke("GetName", DispatchKind::Method, bad), EOleException);
  EXPECT_THROW(d->Invoke("Clone", DispatchKind::Method, none), EOleException);

  // The client write uses the interface directly, while both reads go through dispatch. Scripts
  // thus see the same difference between the two kinds of read as C++ code does.
  As<IXMLContext2>(d)->SetClientValue("Role", "admin");
  DispatchArgs role{Variant("Role")};
  EXPECT_EQ(d->Invoke("GetValue", DispatchKind::Method, role).AsString(), "admin");
  EXPECT_EQ(d->Invoke("GetServerValue", DispatchKind::Method, role).AsString(), "");

  auto source = Store();
  source->SetValue("merged", "m");
  DispatchArgs merge{Variant(Ref<IDispatch>(source.get()))};
  d->Invoke("Merge", DispatchKind::Method, merge);
  EXPECT_EQ(As<IXMLContext>(d)->GetValue("merged"), "m");
}

}  // namespace
}  // namespace voxa
