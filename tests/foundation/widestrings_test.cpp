// TWideStrings: text forms, sorting and duplicates, name=value access, Data, events,
// copying and streaming; and the platform list it copies to and from.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "foundation/WideStrings.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/Strings.h"

namespace voxa {
namespace {

using Items = std::vector<std::string>;

// Copies the items out in list order, so one comparison checks count, content and order together.
Items ItemsOf(const TWideStrings& list) {
  Items out;
  for (int i = 0; i < list.GetCount(); ++i) out.push_back(list.Get(i));
  return out;
}

// Items go in one at a time through Add, so a list that is already sorted places each one and
// applies its duplicates mode. Set both before calling this.
void Fill(TWideStrings& list, const Items& items) {
  for (const std::string& s : items) list.Add(s);
}

// Gives back the message of an EStringListError, or "no error" when the call succeeds, so a
// missing exception shows up as a text mismatch. Exceptions of other classes pass through and fail
// the test.
template <class F>
std::string ErrorOf(F&& f) {
  try {
    f();
  } catch (const EStringListError& e) {
    return e.Message();
  }
  return "no error";
}

TEST(WideStringsText, CommaTextWriting) {
  // A single empty item is written as two quotes to tell it from an empty list; beside other items
  // the delimiters are enough. Blanks, control characters, quotes and commas make an item quoted,
  // with inner quotes doubled: a"b becomes "a""b".
  const struct {
    Items items;
    std::string text;
  } cases[] = {
      {{}, ""},
      {{""}, "\"\""},
      {{"a", "", "b"}, "a,,b"},
      {{"a b", "a\"b", "a,b"}, "\"a b\",\"a\"\"b\",\"a,b\""},
      {{"tab\there", "x"}, "\"tab\there\",x"},
      {{"", ""}, ","},
      {{"é", "日本"}, "é,日本"},
      {{std::string("a\0,b", 4)}, std::string("a\0,b", 4)},  // nothing after a NUL is tested
  };
  for (const auto& c : cases) {
    TWideStrings list;
    Fill(list, c.items);
    EXPECT_EQ(list.GetCommaText(), c.text);
  }
}

TEST(WideStringsText, CommaTextReading) {
  const struct {
    std::string text;
    Items items;
  } cases[] = {
      {"", {}},
      {"  a , b ,", {"a", "b", ""}},  // trailing delimiter adds an empty item
      {"a, ", {"a"}},                 // ... but not when blanks follow it
      {"a,,b", {"a", "", "b"}},
      {",", {"", ""}},
      {"\"a b\",\"a\"\"b\",\"a,b\"", {"a b", "a\"b", "a,b"}},
      {"\"a\"b", {"a", "b"}},         // a token right after a closing quote is a new item
      {"a b\tc", {"a", "b", "c"}},    // blanks end an unquoted token
      {"\"\"", {""}},
      {"\"open, end", {"open, end"}}, // an unclosed quote keeps the rest
      {std::string("a\0b,c", 5), {"a"}},  // a NUL outside quotes ends the text
      {"é,\"日 本\"", {"é", "日 本"}},
  };
  for (const auto& c : cases) {
    TWideStrings list;
    // The old item proves that reading replaces the content instead of adding to it.
    list.Add("old");
    list.SetCommaText(c.text);
    EXPECT_EQ(ItemsOf(list), c.items) << "text: " << c.text;
  }
}

TEST(WideStringsText, CommaTextRoundTrip) {
  // These items would be changed by reading if they were written without quotes, such as " lead"
  // and "trail ", next to an empty item that relies on its delimiters alone.
  const Items items = {"plain", "", "with space", "q\"uote", "com,ma", "\"", " lead", "trail ", "日本"};
  TWideStrings list;
  Fill(list, items);
  TWideStrings back;
  back.SetCommaText(list.GetCommaText());
  EXPECT_EQ(ItemsOf(back), items);
}

TEST(WideStringsText, DelimitedTextUsesTheListSeparators) {
  TWideStrings list;
  list.SetDelimiter(U';');
  list.SetQuoteChar(U'\'');
  Fill(list, {"a;b", "c'd", "e,f", "g"});
  // What needs quoting follows the list's own separators: a;b is quoted and c'd has its quote
  // doubled, but e,f stays bare. In the comma text below it is the other way round.
  EXPECT_EQ(list.GetDelimitedText(), "'a;b';'c''d';e,f;g");
  // Comma text ignores them and leaves them in place.
  EXPECT_EQ(list.GetCommaText(), "a;b,c'd,\"e,f\",g");
  EXPECT_EQ(list.GetDelimiter(), U';');
  EXPECT_EQ(list.GetQuoteChar(), U'\'');

  TWideStrings back;
  back.SetDelimiter(U';');
  back.SetQuoteChar(U'\'');
  back.SetDelimitedText("'a;b';'c''d';e,f;g;");
  EXPECT_EQ(ItemsOf(back), (Items{"a;b", "c'd", "e,f", "g", ""}));

  // Reading comma text, unlike writing it, leaves comma and double quote behind as the list's
  // separators.
  back.SetCommaText("x,y");
  EXPECT_EQ(back.GetDelimiter(), U',');
  EXPECT_EQ(back.GetQuoteChar(), U'"');
}

TEST(WideStringsText, LineText) {
  TWideStrings list;
  EXPECT_EQ(list.GetTextStr(), "");
  Fill(list, {"a", "", "b"});
  // Every item is followed by CR LF, the last one included, so an empty item shows as a blank
  // line.
  EXPECT_EQ(list.GetTextStr(), "a\r\n\r\nb\r\n");

  // CR LF, LF and CR all end a line, and the last line needs no ending. A NUL also separates lines
  // here, whereas in comma text it ends the reading.
  const struct {
    std::string text;
    Items items;
  } cases[] = {
      {"", {}},
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\n\nb", {"a", "", "b"}},
      {"a\rb\nc", {"a", "b", "c"}},
      {"\r\n", {""}},
      {"a\n\r", {"a", ""}},  // LF then CR: two line ends
      {std::string("a\0b", 3), {"a", "b"}},
  };
  for (const auto& c : cases) {
    list.SetTextStr(c.text);
    EXPECT_EQ(ItemsOf(list), c.items) << "text: " << c.text;
  }
}

TEST(WideStringsSorted, DuplicatesModes) {
  struct Case {
    TDuplicates mode;
    int index;  // result of adding "B"
    Items items;
  };
  // The comparison ignores case, so "B" equals the "b" at index 1. dupIgnore returns that index
  // and changes nothing; dupAccept inserts at it.
  const Case cases[] = {
      {dupIgnore, 1, {"a", "b", "c"}},
      {dupAccept, 1, {"a", "B", "b", "c"}},  // before the equal item
  };
  for (const Case& c : cases) {
    TWideStrings list;
    list.SetSorted(true);
    list.SetDuplicates(c.mode);
    Fill(list, {"c", "a", "b"});
    EXPECT_EQ(list.Add("B"), c.index);
    EXPECT_EQ(ItemsOf(list), c.items);
  }

  TWideStrings list;
  list.SetSorted(true);
  list.SetDuplicates(dupError);
  Fill(list, {"c", "a", "b"});
  EXPECT_EQ(ErrorOf([&] { list.Add("B"); }), "String list does not allow duplicates");
  // The refused item leaves the list as it was.
  EXPECT_EQ(ItemsOf(list), (Items{"a", "b", "c"}));
}

TEST(WideStringsSorted, FindGivesItemOrInsertPosition) {
  TWideStrings list;
  list.SetSorted(true);
  list.SetDuplicates(dupAccept);
  // The list holds b at 0, d at 1 to 3 and f at 4. A hit in a run of equal items gives the first
  // one, so D gives 1. A miss gives the place to insert: 1 for c, and 5, the count, for z.
  Fill(list, {"b", "d", "d", "d", "f"});
  const struct {
    const char* s;
    bool found;
    int index;
  } cases[] = {{"a", false, 0}, {"b", true, 0}, {"c", false, 1}, {"D", true, 1}, {"e", false, 4}, {"z", false, 5}};
  for (const auto& c : cases) {
    // Starting from -1 shows that Find sets the index on a miss too.
    int index = -1;
    EXPECT_EQ(list.Find(c.s, index), c.found) << c.s;
    EXPECT_EQ(index, c.index) << c.s;
  }
  EXPECT_EQ(list.IndexOf("F"), 4);
  EXPECT_EQ(list.IndexOf("x"), -1);
}

TEST(WideStringsSorted, OrderIsLocaleAwareAndSortedIsKept) {
  TWideStrings list;
  Fill(list, {"b", "é", "a", "Z", "e"});
  list.SetSorted(true);  // switching it on sorts
  // Plain byte order would put Z first and é last. Here é follows e, and Z comes at the end.
  EXPECT_EQ(ItemsOf(list), (Items{"a", "b", "e", "é", "Z"}));
  list.Add("c");
  EXPECT_EQ(list.Get(2), "c");
  EXPECT_EQ(ErrorOf([&] { list.Put(0, "x"); }), "Operation not allowed on sorted list");
  EXPECT_EQ(ErrorOf([&] { list.Insert(0, "x"); }), "Operation not allowed on sorted list");
  // Index 99 is out of bounds as well, but the sorted state is checked first and decides the
  // message.
  EXPECT_EQ(ErrorOf([&] { list.InsertObject(99, "x", nullptr); }), "Operation not allowed on sorted list");
}

TEST(WideStringsSorted, CaseSensitivityChangesEquality) {
  TWideStrings list;
  list.SetSorted(true);
  Fill(list, {"a", "A"});
  // The second item counts as a duplicate of the first, and by default a duplicate is dropped
  // without an error.
  EXPECT_EQ(ItemsOf(list), (Items{"a"}));
  // From here on case matters, so "A" is a new item and sorts after "a".
  list.SetCaseSensitive(true);
  list.Add("A");
  EXPECT_EQ(ItemsOf(list), (Items{"a", "A"}));
  EXPECT_EQ(list.IndexOf("A"), 1);
  EXPECT_EQ(list.IndexOf("a"), 0);
}

TEST(WideStringsSorted, CustomSortAndSortOfLargeList) {
  TWideStrings list;
  // The factor shares no divisor with 500, so the loop produces each number from 0 to 499 exactly
  // once, in scattered order. The names are therefore distinct, and Data records the order of
  // insertion.
  for (int i = 0; i < 500; ++i) list.AddData("item" + std::to_string((i * 7919) % 500), i);
  // The comparison returns 1 when the first item has the smaller Data, which sorts in descending
  // order: Data 499 comes first.
  list.CustomSort([](TWideStrings& l, int a, int b) {
    return l.GetData(a) < l.GetData(b) ? 1 : (l.GetData(a) > l.GetData(b) ? -1 : 0);
  });
  for (int i = 0; i < 500; ++i) ASSERT_EQ(list.GetData(i), 499 - i);
  list.Sort();
  // Strictly less is right because no two names are equal.
  for (int i = 1; i < 500; ++i) ASSERT_LT(WideCompareText(list.Get(i - 1), list.Get(i)), 0);
}

TEST(WideStringsValues, NameValueAccess) {
  TWideStrings list;
  // The first separator splits name from value, so Other has the value x=y. An item that starts
  // with = has an empty name, and "plain" has no name at all.
  Fill(list, {"Key=v", "plain", "Other=x=y", "=anonymous"});
  EXPECT_EQ(list.GetValue("KEY"), "v");
  EXPECT_EQ(list.GetValue("other"), "x=y");
  EXPECT_EQ(list.GetValue(""), "anonymous");
  EXPECT_EQ(list.GetValue("plain"), "");
  EXPECT_EQ(list.IndexOfName("plain"), -1);
  EXPECT_EQ(list.GetName(1), "");
  EXPECT_EQ(list.GetName(2), "Other");
  EXPECT_EQ(list.GetValueFromIndex(2), "x=y");
  EXPECT_EQ(list.GetValueFromIndex(1), "");
  // Index -1 is accepted and reads as empty, so the result of a failed name search can be passed
  // straight in. Other indexes outside the list raise, as the bounds test shows.
  EXPECT_EQ(list.GetValueFromIndex(-1), "");

  list.SetValue("key", "w");  // in place, with the caller's spelling of the name
  list.SetValue("New", "1");  // appended
  list.SetValue("Other", "");  // deleted
  list.SetValue("absent", "");
  EXPECT_EQ(ItemsOf(list), (Items{"key=w", "plain", "=anonymous", "New=1"}));

  list.SetValueFromIndex(0, "z");
  // With index -1 a value is appended under an empty name, giving "=n". An empty value deletes the
  // item, which removes "plain" in the next step.
  list.SetValueFromIndex(-1, "n");
  list.SetValueFromIndex(1, "");
  EXPECT_EQ(ItemsOf(list), (Items{"key=z", "=anonymous", "New=1", "=n"}));

  // The separator is used when items are read, so changing it also changes how the items already
  // in the list split.
  list.SetNameValueSeparator(U':');
  list.Add("Host:example");
  EXPECT_EQ(list.GetValue("host"), "example");
}

TEST(WideStringsValues, SetValueOnSortedListMovesTheItem) {
  TObject tag;
  TWideStrings list;
  list.SetSorted(true);
  list.SetDuplicates(dupError);
  Fill(list, {"a=1", "c=3"});
  list.SetValue("b", "2");
  EXPECT_EQ(ItemsOf(list), (Items{"a=1", "b=2", "c=3"}));

  // Object and Data are set here to see whether they survive the change of text.
  list.PutObject(0, &tag);
  list.SetData(0, 42);
  // On a sorted list the item cannot be overwritten where it stands, because the new text may
  // belong elsewhere. It moves to its place and must take its Object and Data along.
  list.SetValue("a", "9");
  EXPECT_EQ(ItemsOf(list), (Items{"a=9", "b=2", "c=3"}));
  EXPECT_EQ(list.GetObject(0), &tag);
  EXPECT_EQ(list.GetData(0), 42);

  // The duplicates mode is dupError, so comparing the new text with the item's own old text would
  // raise here.
  list.SetValue("c", "3");  // the same text again is no duplicate
  EXPECT_EQ(list.GetCount(), 3);
  list.SetValueFromIndex(1, "8");
  EXPECT_EQ(ItemsOf(list), (Items{"a=9", "b=8", "c=3"}));
}

TEST(WideStringsData, DataTravelsWithItsItem) {
  TObject o1, o2;
  TWideStrings list;
  list.AddObject("c", &o1);
  list.AddData("a", 10);
  // The order is now b, c, a, and d follows next. Index 2 below is therefore "a", which receives
  // o2 beside its Data of 10.
  list.Insert(0, "b");
  list.AddData("d", 30);
  EXPECT_EQ(list.GetData(0), 0);  // Insert and AddObject give Data 0
  EXPECT_EQ(list.GetData(1), 0);
  list.PutObject(2, &o2);
  list.Sort();
  EXPECT_EQ(ItemsOf(list), (Items{"a", "b", "c", "d"}));
  EXPECT_EQ(list.GetData(0), 10);
  EXPECT_EQ(list.GetObject(0), &o2);
  EXPECT_EQ(list.GetObject(2), &o1);
  EXPECT_EQ(list.GetData(3), 30);

  list.ExchangeItems(0, 3);
  EXPECT_EQ(list.Get(0), "d");
  EXPECT_EQ(list.GetData(0), 30);
  EXPECT_EQ(list.GetObject(3), &o2);

  // After the exchange the order was d, b, c, a, so deleting the first item leaves b, c, a: Data
  // 10 moves to index 2 and o1 to index 1.
  list.Delete(0);
  EXPECT_EQ(list.GetData(2), 10);
  EXPECT_EQ(list.IndexOfObject(&o1), 1);
  // Searching for a null object finds the first item without one, here b.
  EXPECT_EQ(list.IndexOfObject(nullptr), 0);

  // The lookup by name compares the whole item text without regard to case. It returns 0 when
  // nothing matches, so a stored 0 cannot be told from a missing item.
  EXPECT_EQ(list.GetDataByName("A"), 10);
  EXPECT_EQ(list.GetDataByName("absent"), 0);
  // Setting Data for an unknown name appends an item with that text; for a known one it changes
  // just the Data.
  list.SetDataByName("absent", 5);
  list.SetDataByName("b", 7);
  EXPECT_EQ(list.Get(3), "absent");
  EXPECT_EQ(list.GetData(3), 5);
  EXPECT_EQ(list.GetDataByName("B"), 7);

  TWideStrings sorted;
  sorted.SetSorted(true);
  sorted.AddData("x", 1);
  EXPECT_EQ(sorted.AddData("X", 2), 0);  // dupIgnore keeps the first Data
  EXPECT_EQ(sorted.GetData(0), 1);
}

TEST(WideStringsErrors, IndexOutOfBounds) {
  TWideStrings list;
  Fill(list, {"a", "b"});
  // The two items make index 2 the first invalid one for access. Inserting accepts 2 and fails
  // from 3 on. The exchange names the index that is wrong, not the first one it was given.
  const struct {
    const char* what;
    std::function<void()> call;
    std::string message;
  } cases[] = {
      {"Get", [&] { list.Get(2); }, "List index out of bounds (2)"},
      {"Get-1", [&] { list.Get(-1); }, "List index out of bounds (-1)"},
      {"Put", [&] { list.Put(2, "x"); }, "List index out of bounds (2)"},
      {"GetObject", [&] { list.GetObject(5); }, "List index out of bounds (5)"},
      {"PutObject", [&] { list.PutObject(-1, nullptr); }, "List index out of bounds (-1)"},
      {"GetData", [&] { list.GetData(2); }, "List index out of bounds (2)"},
      {"SetData", [&] { list.SetData(2, 1); }, "List index out of bounds (2)"},
      {"Delete", [&] { list.Delete(2); }, "List index out of bounds (2)"},
      {"GetName", [&] { list.GetName(2); }, "List index out of bounds (2)"},
      {"GetValueFromIndex", [&] { list.GetValueFromIndex(2); }, "List index out of bounds (2)"},
      {"Insert", [&] { list.Insert(3, "x"); }, "List index out of bounds (3)"},
      {"InsertObject", [&] { list.InsertObject(-1, "x", nullptr); }, "List index out of bounds (-1)"},
      {"ExchangeItems", [&] { list.ExchangeItems(0, 2); }, "List index out of bounds (2)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ErrorOf(c.call), c.message) << c.what;
    // The list must be unchanged after every refused call, so the rows can share it.
    EXPECT_EQ(ItemsOf(list), (Items{"a", "b"})) << c.what;
  }
  list.Insert(2, "c");  // inserting at Count appends
  EXPECT_EQ(ItemsOf(list), (Items{"a", "b", "c"}));
}

TEST(WideStringsEvents, OneNotificationPerChange) {
  // An opening bracket is logged before a change and a closing one after it, so the log shows both
  // the number and the nesting of notifications.
  TWideStrings list;
  std::string log;
  list.OnChanging = [&](TObject* sender) {
    EXPECT_EQ(sender, &list);
    log += '(';
  };
  list.OnChange = [&](TObject*) { log += ')'; };

  list.Clear();  // empty: nothing
  EXPECT_EQ(log, "");
  list.Add("a");
  list.Put(0, "b");
  list.SetData(0, 1);
  EXPECT_EQ(log, "()()()");
  log.clear();
  list.SetCommaText("x,y,z");
  // Replacing the content clears the list and adds three items, yet counts as a single change.
  EXPECT_EQ(log, "()");
  log.clear();
  list.BeginUpdate();
  // Updates nest. The inner EndUpdate must not report the change, so the log stays at "(" until
  // the outer one closes it.
  list.BeginUpdate();
  list.Add("1");
  list.Delete(0);
  list.EndUpdate();
  EXPECT_EQ(log, "(");
  list.EndUpdate();
  EXPECT_EQ(log, "()");
  log.clear();
  EXPECT_THROW(list.Get(99), EStringListError);  // a refused change notifies nobody
  EXPECT_EQ(log, "");
}

TEST(WideStringsCapacity, GrowthAndRelease) {
  TWideStrings list;
  std::vector<int> capacities;
  for (int i = 0; i < 80; ++i) {
    list.Add(std::to_string(i));
    // A capacity is recorded only when it differs from the last one, which leaves the list of
    // growth steps.
    if (capacities.empty() || capacities.back() != list.GetCapacity()) capacities.push_back(list.GetCapacity());
  }
  // Growth goes in steps of 4, then of 16, and finally by a quarter: 76 + 19 = 95. Eighty items
  // fit after that last step.
  EXPECT_EQ(capacities, (std::vector<int>{4, 8, 12, 28, 44, 60, 76, 95}));
  list.Delete(0);
  EXPECT_EQ(list.GetCapacity(), 95);
  // There are still 79 items, and a capacity below the count is refused. Deleting keeps the
  // memory, while Clear releases it.
  EXPECT_THROW(list.SetCapacity(10), EStringListError);
  list.Clear();
  EXPECT_EQ(list.GetCapacity(), 0);
}

// A persistent object that is no string list, for the paths where copying must fail. Its class
// name reappears in the expected error message.
class TForeign : public TPersistent {
 public:
  const char* ClassName() const noexcept override { return "TFont"; }
};

TEST(WideStringsCopy, AssignBetweenListKinds) {
  TObject tag;
  TWideStrings source;
  source.SetDelimiter(U';');
  source.AddObject("a=1", &tag);
  source.AddData("b", 9);

  TWideStrings copy;
  copy.SetSorted(true);
  copy.Add("old");
  // Objects and separators come along and the old item goes. Data and the sorted flag do not: the
  // copy keeps its own sorting and its Data starts at 0.
  copy.Assign(source);
  EXPECT_EQ(ItemsOf(copy), (Items{"a=1", "b"}));
  EXPECT_EQ(copy.GetObject(0), &tag);
  EXPECT_EQ(copy.GetData(1), 0);  // Data is not copied
  EXPECT_EQ(copy.GetDelimiter(), U';');
  EXPECT_TRUE(copy.GetSorted());  // nor the sorting

  // Assigning a list to itself must not clear the items before they are read.
  copy.Assign(copy);
  EXPECT_EQ(copy.GetCount(), 2);

  TStrings platform;
  platform.Add("stale");
  platform.Assign(source);  // through TWideStrings::AssignTo
  EXPECT_EQ(platform.Count(), 2);
  EXPECT_EQ(platform.Strings(0), "a=1");
  // A platform list receives texts and separators but, unlike another TWideStrings, not the
  // objects.
  EXPECT_EQ(platform.Objects(0), nullptr);
  EXPECT_EQ(platform.Delimiter(), U';');

  platform.SetText("p\nq\r\n");
  EXPECT_EQ(platform.Text(), "p\r\nq\r\n");
  EXPECT_EQ(platform.CommaText(), "p,q");
  EXPECT_THROW(platform.Strings(2), EStringListError);

  platform.SetQuoteChar(U'\'');
  // The platform list reads comma text with double quotes and still keeps the single quote as its
  // own quote character, which the assignment then passes on. TWideStrings would have taken over
  // the double quote.
  platform.SetCommaText("x,\"y z\"");
  TWideStrings back;
  back.Assign(platform);
  EXPECT_EQ(ItemsOf(back), (Items{"x", "y z"}));
  EXPECT_EQ(back.GetQuoteChar(), U'\'');

  TForeign foreign;
  try {
    back.Assign(foreign);
    FAIL() << "no error";
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), "Cannot assign a TFont to a TWideStrings");
  }
  // The opposite direction fails with the same class of error, because neither side knows how to
  // copy to the other.
  EXPECT_THROW(foreign.Assign(back), EConvertError);
}

TEST(WideStringsCopy, StreamsAsStringsProperty) {
  TPropertyLists lists;
  TWideStrings empty;
  // An empty list is not written at all when there is no ancestor to compare with.
  TWriter(lists, "Params").WriteProperties(empty);
  EXPECT_TRUE(lists.empty());

  TWideStrings list;
  Fill(list, {"A=1", "B=2"});
  TWriter(lists, "InputParams").WriteProperties(list);
  EXPECT_EQ(lists["InputParams.Strings"], (Items{"A=1", "B=2"}));

  // Written against an ancestor only when it differs.
  TPropertyLists inherited;
  TWideStrings same;
  Fill(same, {"A=1", "B=2"});
  TWriter writer(inherited, "Params");
  writer.SetAncestor(&same);
  writer.WriteProperties(list);
  EXPECT_TRUE(inherited.empty());
  same.Add("C=3");
  // With the extra item the ancestor differs, so the same writer that wrote nothing before now
  // stores the list.
  writer.WriteProperties(list);
  EXPECT_EQ(inherited.size(), 1u);
  TForeign other;
  TPropertyLists againstOther;
  TWriter otherWriter(againstOther, "Params");
  otherWriter.SetAncestor(&other);
  otherWriter.WriteProperties(empty);
  EXPECT_EQ(againstOther["Params.Strings"], Items{});

  TWideStrings read;
  int changes = 0;
  read.Add("old");
  read.OnChange = [&](TObject*) { ++changes; };
  TReader(lists, "InputParams").ReadProperties(read);
  EXPECT_EQ(ItemsOf(read), (Items{"A=1", "B=2"}));
  // Reading replaces the old item and adds two, but handlers see one change.
  EXPECT_EQ(changes, 1);
  // A property that is not in the store leaves the list alone instead of emptying it.
  TReader(lists, "Absent").ReadProperties(read);
  EXPECT_EQ(read.GetCount(), 2);
}

TEST(WideStringsCopy, AddStringsAndEquals) {
  TWideStrings list;
  Fill(list, {"a", "b"});
  // Adding a list to itself doubles it once; a loop that followed the growing count would not end.
  list.AddStrings(list);
  EXPECT_EQ(ItemsOf(list), (Items{"a", "b", "a", "b"}));
  TWideStrings other;
  Fill(other, {"a", "b", "a", "B"});
  EXPECT_FALSE(list.Equals(other));  // byte for byte, not the list comparison
  other.Put(3, "b");
  EXPECT_TRUE(list.Equals(other));
}

TEST(WideStringsSave, LineTextWithoutBom) {
  TWideStrings list;
  Fill(list, {"é", "b"});
  TStringStream stream;
  list.SaveToStream(stream);
  EXPECT_EQ(stream.DataString(), "é\r\nb\r\n");

  const std::string path = ::testing::TempDir() + "widestrings_save.txt";
  { std::ofstream(path) << "previous content that is longer"; }
  // The file already holds a longer text, so saving has to cut it off rather than overwrite its
  // beginning.
  list.SaveToFile(path);
  // Binary mode keeps the line ends as they are in the file, so CR LF is really compared.
  std::ifstream in(path, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "é\r\nb\r\n");
  std::remove(path.c_str());
}

TEST(WideHelpers, CompareAndCaseMapping) {
  // ß is not treated as SS, in line with the upper-casing below, which leaves ß unchanged.
  EXPECT_EQ(WideCompareText("Straße", "STRASSE") != 0, true);
  EXPECT_EQ(WideCompareText("ÉCOLE", "école"), 0);
  // Lower case comes before upper case when nothing else differs, the same order in which the
  // case-sensitive sorted list puts "a" before "A".
  EXPECT_EQ(WideCompareStr("école", "ÉCOLE"), -1);
  EXPECT_EQ(WideCompareStr("b", "a"), 1);
  EXPECT_EQ(WideUpperCase("école ß"), "ÉCOLE ß");
  EXPECT_EQ(WideLowerCase("ÉCOLE"), "école");
}

}  // namespace
}  // namespace voxa
