// Reference counting, exception re-raise, dispatch rule and the object registry.
#include <gtest/gtest.h>

#include "platform/Dispatch.h"
#include "platform/ObjectRegistry.h"
#include "platform/Utf8.h"

namespace voxa {
namespace {

class IGreeter : public virtual IDispatch {
 public:
  // The macro declares the public Greet that callers use, and a class supplies its body by
  // overriding GreetImpl.
  VOXA_SCRIPT_MEMBER(std::string, Greet, (const std::string&, name));
  // The table is a function-local static: it is built on the first call and then shared by all
  // objects of the interface.
  static const DispatchTable& ScriptMembers() {
    static const DispatchTable table = DispatchTable()
        .Method("Greet", &IGreeter::Greet)
        .Property("Count", [](IGreeter&) { return 42; });
    return table;
  }
};

class TGreeter : public TAutoIntfObject<IGreeter> {
 public:
  // The counter belongs to the test and must outlive the object, since the destructor still writes
  // to it.
  explicit TGreeter(int* alive) : alive_(alive) { ++*alive_; }
  ~TGreeter() override { --*alive_; }

 protected:
  std::string GreetImpl(const std::string& name) override {
    if (name.empty()) throw EConvertError("TGreeter.Greet - empty name");
    return "Hello " + name;
  }

 private:
  int* alive_;
};

TEST(Interface, LastReferenceFreesTheObject) {
  int alive = 0;
  {
    Ref<IGreeter> g = MakeRef<TGreeter>(&alive);
    Ref<IDispatch> d = Supports<IDispatch>(g);
    ASSERT_TRUE(d);
    EXPECT_EQ(alive, 1);
    // The object is now held only through its other interface and must stay alive until d goes out
    // of scope.
    g.reset();
    EXPECT_EQ(alive, 1);
  }
  EXPECT_EQ(alive, 0);
}

TEST(Interface, AsRaisesOnMissingInterface) {
  int alive = 0;
  Ref<IDispatch> d = MakeRef<TGreeter>(&alive);
  struct IOther : virtual IInterface {};
  // As throws when the interface is missing, whereas Supports answers the same question with an
  // empty reference.
  EXPECT_THROW(As<IOther>(d), EIntfCastError);
  EXPECT_FALSE(Supports<IOther>(d));
}

TEST(Exception, RaiseWithMessageKeepsTheClass) {
  try {
    try {
      throw EOSError("inner", 5);
    } catch (const Exception& e) {
      // The call goes through a base reference, yet the outer handler must catch an EOSError with
      // code 5. Throwing a copy of e would cut it down to Exception and lose both.
      e.RaiseWithMessage("outer\r\n" + e.Message());
    }
  } catch (const EOSError& e) {
    EXPECT_EQ(e.Message(), "outer\r\ninner");
    EXPECT_EQ(e.ErrorCode(), 5);
    EXPECT_STREQ(e.ClassName(), "EOSError");
  }
}

TEST(Dispatch, ScriptVisibleMethodsRaiseOleExceptionsWithTheMessageOnly) {
  int alive = 0;
  Ref<IDispatch> d = MakeRef<TGreeter>(&alive);
  DispatchArgs args{Variant("Ann")};
  EXPECT_EQ(d->Invoke("greet", DispatchKind::Method, args).AsString(), "Hello Ann");
  DispatchArgs none;
  EXPECT_EQ(d->Invoke("COUNT", DispatchKind::PropertyGet, none).AsInteger(), 42);
  DispatchArgs empty{Variant("")};
  try {
    d->Invoke("Greet", DispatchKind::Method, empty);
    FAIL();
  } catch (const EOleException& e) {
    EXPECT_EQ(e.Message(), "TGreeter.Greet - empty name");
  }
  // An unknown name and a missing argument both raise EOleException, just like an error from the
  // method body.
  EXPECT_THROW(d->Invoke("Nope", DispatchKind::Method, none), EOleException);
  EXPECT_THROW(d->Invoke("Greet", DispatchKind::Method, none), EOleException);
}

TEST(ObjectRegistry, CreatesByNameIgnoringCase) {
  int alive = 0;
  ObjectRegistry::Instance().Register("Test.Greeter", [&] { return Ref<IDispatch>(MakeRef<TGreeter>(&alive)); });
  // The name differs from the registered one only in case, and the factory above is what makes the
  // object.
  Ref<IDispatch> d = CreateOleObject("test.GREETER");
  EXPECT_TRUE(d->HasMember("Greet"));
  EXPECT_THROW(CreateOleObject("Test.Missing"), EOleException);
}

TEST(Utf8, CountsAndCutsCodePoints) {
  // The five characters take 1, 2, 3, 4 and 1 bytes, so 11 bytes must count as 5.
  const std::string s = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z";  // a é € 😀 z
  EXPECT_EQ(Utf8Length(s), 5u);
  EXPECT_EQ(Utf8Left(s, 3), "a\xC3\xA9\xE2\x82\xAC");
  // The start counts from zero: index 3 is the emoji. A length that exceeds the rest is cut at the
  // end.
  EXPECT_EQ(Utf8Copy(s, 3, 5), "\xF0\x9F\x98\x80z");
  // The emoji lies outside the basic plane, so the round trip goes through a surrogate pair.
  EXPECT_EQ(Utf16ToUtf8(Utf8ToUtf16(s)), s);
  // C3 opens a two-byte sequence whose second byte is missing.
  EXPECT_FALSE(IsValidUtf8("\xC3"));
  EXPECT_TRUE(IsValidUtf8(s));
}

}  // namespace
}  // namespace voxa
