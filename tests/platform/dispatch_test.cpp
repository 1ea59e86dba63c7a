// The script-visible member mechanism: the exception rule on direct and dispatched calls,
// internal interfaces left alone, case-insensitive names, the union of two interfaces' tables
// and the argument and result conversions the binder derives from member signatures.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

#include "platform/Dispatch.h"

namespace voxa {
namespace {

// What the members raise, chosen by the test.
std::function<void()> raise = [] {};

class IGreeter : public virtual IDispatch {
 public:
  VOXA_SCRIPT_MEMBER(std::string, Greet, (const std::string&, Name));
  VOXA_SCRIPT_MEMBER(std::string, GetTitle);
  VOXA_SCRIPT_MEMBER(void, SetTitle, (const std::string&, Value));
  // Title has a getter and a setter. Shouted reuses the getter alone, so it can be read by name
  // but not assigned.
  static const DispatchTable& ScriptMembers() {
    static const DispatchTable table = DispatchTable()
        .Method("Greet", &IGreeter::Greet)
        .Property("Title", &IGreeter::GetTitle, &IGreeter::SetTitle)
        .Property("Shouted", &IGreeter::GetTitle);
    return table;
  }
};

class ICounter : public virtual IDispatch {
 public:
  VOXA_SCRIPT_MEMBER(std::int64_t, Add, (int, By), (bool, Twice));
  VOXA_SCRIPT_MEMBER(Ref<IGreeter>, Partner);
  // The parameter types listed here drive the conversion of script arguments: an object or nothing
  // for Other, a number for Days.
  VOXA_SCRIPT_MEMBER(std::string, Introduce, (const Ref<IGreeter>&, Other), (double, Days));
  static const DispatchTable& ScriptMembers() {
    static const DispatchTable table = DispatchTable()
        .Method("Add", &ICounter::Add)
        .Method("Partner", &ICounter::Partner)
        .Method("Introduce", &ICounter::Introduce);
    return table;
  }
};

// Called directly only: raises unchanged.
class IGreeterInternal : public virtual IInterface {
 public:
  // A plain virtual without the macro and without a table entry, so it can't be called by name and
  // its exceptions are not translated.
  virtual void Stop() = 0;
};

// One object carries both script interfaces, and a name is looked up in the tables of both.
class TGreeter : public TAutoIntfObject<IGreeter, ICounter>, public IGreeterInternal {
 public:
  void Stop() override { throw EVOXAExit("stop here"); }

 protected:
  std::string GreetImpl(const std::string& Name) override {
    // The exception starts inside the implementation, so what a caller catches shows what the
    // public Greet made of it.
    raise();
    return "Hello " + Name;
  }
  std::string GetTitleImpl() override { return title_; }
  void SetTitleImpl(const std::string& Value) override { title_ = Value; }
  // The sum is kept between calls, so a result depends on earlier calls on the same object. Add(3,
  // true) on a new one gives 6.
  std::int64_t AddImpl(int By, bool Twice) override { return count_ += Twice ? 2 * By : By; }
  // The result is a new counted reference to this same object, not a copy.
  Ref<IGreeter> PartnerImpl() override { return Ref<IGreeter>(this); }
  std::string IntroduceImpl(const Ref<IGreeter>& Other, double Days) override {
    // A null Other is allowed and gives "nobody". The cast drops the fraction, so 2.5 days print
    // as 2.
    return (Other ? Other->Greet("you") : "nobody") + " for " + std::to_string(static_cast<int>(Days));
  }

 private:
  std::string title_;
  std::int64_t count_ = 0;
};

// Calls `f`, returns "<class>: <message>" of what it raised.
std::string Raised(const std::function<void()>& f) {
  // The framework's exceptions are caught first because they carry a class name. Others are marked
  // "std:", so one that slips through untranslated shows up in the comparison.
  try {
    f();
  } catch (const Exception& e) {
    return std::string(e.ClassName()) + ": " + e.Message();
  } catch (const std::exception& e) {
    return std::string("std: ") + e.what();
  }
  return "nothing";
}

Variant Call(const Ref<IDispatch>& d, std::string_view name, DispatchArgs args = {},
             DispatchKind kind = DispatchKind::Method) {
  return d->Invoke(name, kind, args);
}

TEST(ScriptMember, NoExceptionClassCrossesAScriptVisibleMember) {
  struct Case {
    const char* what;
    std::function<void()> raise;
  };
  const Case cases[] = {
      {"the request's exit", [] { throw EVOXAExit("exit now"); }},
      {"a conversion error", [] { throw EConvertError("exit now"); }},
      {"a standard exception", [] { throw std::runtime_error("exit now"); }},
      {"an OLE exception", [] { throw EOleException("exit now"); }},
  };
  // Three references to one object: its class, its interface and plain dispatch. The rule must
  // hold by each route.
  Ref<TGreeter> greeter = MakeRef<TGreeter>();
  const Ref<IGreeter> direct(greeter.get());
  const Ref<IDispatch> dispatch(direct.get());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The hook is shared by the whole file. It is put back to do nothing after the loop, otherwise
    // every later Greet would throw.
    raise = c.raise;
    // The class is replaced while the message stays as it was, so even EVOXAExit arrives as an
    // EOleException.
    EXPECT_EQ(Raised([&] { direct->Greet("Ann"); }), "EOleException: exit now");
    EXPECT_EQ(Raised([&] { greeter->Greet("Ann"); }), "EOleException: exit now");
    EXPECT_EQ(Raised([&] { Call(dispatch, "Greet", {Variant("Ann")}); }), "EOleException: exit now");
  }
  raise = [] {};
  EXPECT_EQ(direct->Greet("Ann"), "Hello Ann");
}

TEST(ScriptMember, InternalInterfacesRaiseUnchanged) {
  Ref<IGreeterInternal> internal = MakeRef<TGreeter>();
  EXPECT_THROW(internal->Stop(), EVOXAExit);
}

TEST(ScriptMember, NamesIgnoreLetterCaseAndBothTablesAnswer) {
  // The temporary made by MakeRef lives until the end of this statement, so the new reference is
  // taken before the temporary one is released.
  const Ref<IDispatch> d = Ref<IGreeter>(MakeRef<TGreeter>().get());
  EXPECT_EQ(Call(d, "gREET", {Variant("Bo")}).AsString(), "Hello Bo");
  EXPECT_EQ(Call(d, "ADD", {Variant(3), Variant(true)}).AsInt64(), 6);
  Call(d, "title", {Variant("Dr")}, DispatchKind::PropertyPut);
  EXPECT_EQ(Call(d, "TITLE", {}, DispatchKind::PropertyGet).AsString(), "Dr");
  EXPECT_TRUE(d->HasMember("greet"));
  EXPECT_TRUE(d->HasMember("partner"));
  // Stop is public in C++ but appears in no table, so scripts cannot see it.
  EXPECT_FALSE(d->HasMember("Stop"));

  EXPECT_EQ(Raised([&] { Call(d, "Stop"); }), "EOleException: Unknown name: Stop");
  // The name is known but has no setter, which gives a different message from an unknown name.
  EXPECT_EQ(Raised([&] { Call(d, "Shouted", {Variant("x")}, DispatchKind::PropertyPut); }),
            "EOleException: Member not found: Shouted");
}

TEST(ScriptMember, ArgumentsAndResultsConvertFromTheSignature) {
  Ref<TGreeter> greeter = MakeRef<TGreeter>();
  const Ref<IDispatch> d = Ref<IGreeter>(greeter.get());
  // Text to number and boolean, as scripts pass them.
  EXPECT_EQ(Call(d, "Add", {Variant("4"), Variant("False")}).AsInt64(), 4);
  // An interface result is the object; an interface argument accepts it, and none.
  const Variant partner = Call(d, "Partner");
  // The same pointer comes back, so the object keeps its identity on the way through a Variant.
  EXPECT_EQ(partner.AsDispatch().get(), d.get());
  // The date becomes the number 2.5 for the double parameter and is printed as 2.
  EXPECT_EQ(Call(d, "Introduce", {partner, Variant::FromDate(2.5)}).AsString(), "Hello you for 2");
  // An empty Variant turns into a null reference, and the integer 1 is accepted for the double.
  EXPECT_EQ(Call(d, "Introduce", {Variant(), Variant(1)}).AsString(), "nobody for 1");

  // This class implements ICounter but not IGreeter, so it is a valid object of the wrong kind for
  // Introduce.
  struct Other : TAutoIntfObject<ICounter> {
    std::int64_t AddImpl(int, bool) override { return 0; }
    Ref<IGreeter> PartnerImpl() override { return nullptr; }
    std::string IntroduceImpl(const Ref<IGreeter>&, double) override { return {}; }
  };
  const Variant stranger(Ref<IDispatch>(Ref<ICounter>(MakeRef<Other>().get()).get()));
  EXPECT_EQ(Raised([&] { Call(d, "Introduce", {stranger, Variant(1)}); }),
            "EOleException: Interface not supported");
  EXPECT_EQ(Raised([&] { Call(d, "Add", {Variant(1)}); }), "EOleException: Invalid number of parameters");
  // rfind with position 0 matches only at the start, so the exception class is tested and the
  // wording of the conversion error is left open.
  EXPECT_EQ(Raised([&] { Call(d, "Add", {Variant("many"), Variant(true)}); }).rfind("EOleException: ", 0), 0u);
}

TEST(ScriptMember, AMemberDeclaredTwiceIsRefused) {
  auto greet = [](IGreeter& g, const std::string& name) { return g.Greet(name); };
  DispatchTable table;
  table.Method("Greet", greet);
  // The second name differs only in case. As lookup ignores case, one of the two could never be
  // reached, so registration fails.
  EXPECT_THROW(table.Method("GREET", greet), std::logic_error);
  // Joining a table with itself repeats each of its names, and the same rule applies across
  // tables.
  EXPECT_THROW(DispatchTable::Union({&IGreeter::ScriptMembers(), &IGreeter::ScriptMembers()}), std::logic_error);
}

}  // namespace
}  // namespace voxa
