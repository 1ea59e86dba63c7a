// The script host: files in both encodings loaded into modules, framework objects by name and
// as bare globals, value conversions, the time and memory limits, error texts with their lines,
// the languages, and what a script sees of an adapter that wraps nothing.
#include <gtest/gtest.h>

#include <filesystem>

#include "foundation/XMLHashMap.h"
#include "foundation/XSLProc.h"
#include "interfaces/IXMLApplication.h"
#include "platform/Utf8.h"
#include "platform/rtl/DateTime.h"
#include "tests/support/Files.h"
#include "tests/support/TempDir.h"
#include "ziruzud/DispatchAdapter.h"
#include "ziruzud/XMLScript.h"

namespace voxa {
namespace {

using testing::TempDir;
using testing::WriteFile;

// A framework object that keeps what scripts hand it.
class IProbe : public virtual IDispatch {
 public:
  // The table below registers members under their public names, while TProbe supplies the bodies
  // as PutImpl, GiveImpl and so on. A new script member needs a declaration here, an entry in the
  // table and an Impl override.
  VOXA_SCRIPT_MEMBER(void, Put, (const Variant&, Value));
  VOXA_SCRIPT_MEMBER(Variant, Give, (int, Index));
  VOXA_SCRIPT_MEMBER(std::string, GetLabel);
  VOXA_SCRIPT_MEMBER(void, SetLabel, (const std::string&, Value));
  static const DispatchTable& ScriptMembers() {
    // Built on the first call and shared by later ones. The names given here are the ones scripts
    // use, and Label joins a getter and a setter so that a script can read and assign it like a
    // plain property.
    static const DispatchTable table = DispatchTable()
                                           .Method("Put", &IProbe::Put)
                                           .Method("Give", &IProbe::Give)
                                           .Property("Label", &IProbe::GetLabel, &IProbe::SetLabel);
    return table;
  }
};

// Works as a two-way recorder: Put appends to values in call order, so a test can compare the
// whole sequence, and Give hands out whatever the test stored in given beforehand.
class TProbe : public TAutoIntfObject<IProbe> {
 public:
  std::vector<Variant> values;
  std::vector<Variant> given;
  std::string label;

 protected:
  void PutImpl(const Variant& Value) override { values.push_back(Value); }
  // at() throws when the index is outside given, and a negative index turns into a huge unsigned
  // one and throws too. ErrorsCarryTheirLine relies on this to get a failure out of a framework
  // call.
  Variant GiveImpl(int Index) override { return given.at(static_cast<std::size_t>(Index)); }
  std::string GetLabelImpl() override { return label; }
  void SetLabelImpl(const std::string& Value) override { label = Value; }
};

// The application as far as script hosts read it: its settings.
class TSettingsApplication : public TAutoIntfObject<IXMLApplication2> {
 public:
  explicit TSettingsApplication(Ref<IXMLContext> settings) : settings_(std::move(settings)) {}
  std::string ExpandMacrosIntf(const std::string& Text, const Ref<IXMLContext>&) override { return Text; }
  THookList FindHooks(const std::string&) override { return nullptr; }
  int GetHookCount(const std::string&) override { return 0; }
  void ExecuteAsync(const Ref<IXMLRequest>&, const std::string&) override {}
  std::string GetDataSourceFilter(const std::string&) override { return ""; }

 protected:
  Ref<IXMLCursor> GetAliasesImpl() override { return nullptr; }
  std::string GetDLLFileNameImpl() override { return ""; }
  std::string GetRootDirImpl() override { return ""; }
  // Both getters hand out the same object, so a limit that a test writes into settings after SetUp
  // is seen through either of them.
  Ref<IXMLContext> GetInitParamsImpl() override { return settings_; }
  Ref<IXMLContext> GetInitParams2Impl() override { return settings_; }
  Ref<IXMLCursor> GetConfigImpl() override { return nullptr; }
  Ref<IXMLContext> GetGlobalParamsImpl() override { return nullptr; }
  void SetNeedToInitializeImpl(bool) override {}

 private:
  Ref<IXMLContext> settings_;
};

std::string Utf16File(const std::string& utf8) {
  std::string bytes = "\xFF\xFE";
  for (char16_t unit : Utf8ToUtf16(utf8)) {
    bytes.push_back(static_cast<char>(unit & 0xFF));
    bytes.push_back(static_cast<char>(unit >> 8));
  }
  return bytes;
}

class ScriptHost : public ::testing::Test {
 protected:
  void SetUp() override {
    settings = MakeRef<TXMLHashMap>();
    // The application is installed through a free function and outlives the fixture's own members
    // unless it is taken out again, so TearDown sets it back to null before the next test starts.
    SetXMLApplication(MakeRef<TSettingsApplication>(Ref<IXMLContext>(settings.get())));
    context = MakeRef<TXMLHashMap>();
    probe = MakeRef<TProbe>();
  }
  void TearDown() override { SetXMLApplication(nullptr); }

  // A JScript host with the context and the probe shared as the collection shares objects.
  Ref<TXMLScript> Host() {
    Ref<TXMLScript> host = MakeRef<TXMLScript>();
    // The order matters: the language must be known when Reset creates the engine, and AddObject
    // has no effect until an engine exists, as MessagesOfTheHost shows.
    host->SetLanguage("JScript");
    host->Reset();
    host->AddObject("Context", "TXMLContext",
                    Ref<IDispatch>(new TDispatchAdapter("Context", Ref<IDispatch>(context.get()))));
    // The probe is shared directly while the context goes through an adapter, so the tests cover
    // both ways in which an object can reach a script.
    host->AddObject("Probe", "TProbe", Ref<IDispatch>(probe.get()));
    return host;
  }
  // AddCode takes the path of a file and not source text, so code is first written into the
  // temporary directory. The bytes are passed on untouched, which lets a test choose the encoding.
  std::string Script(const std::string& name, const std::string& bytes) {
    const std::string path = (dir / name).string();
    WriteFile(path, bytes);
    return path;
  }
  // Loads `code` into module "M" of a new host and runs `procedure`.
  void RunCode(const std::string& code, const std::string& procedure = "Main", const DispatchArgs& args = {}) {
    // The host is kept in the fixture and assigned before anything can throw, so after a failed
    // run a test can still call other procedures of the same module on it.
    host = Host();
    host->AddCode("M", procedure, Script("main.js", code));
    host->Run("M", procedure, args);
  }
  // Turns the failure into text. When nothing is thrown the marker "(no error)" comes back, so a
  // search for the expected words fails and the marker shows up where the message is printed.
  std::string RunError(const std::string& code, const std::string& procedure = "Main") {
    try {
      RunCode(code, procedure);
    } catch (const Exception& e) {
      return e.Message();
    }
    return "(no error)";
  }

  TempDir dir{"xmlscript"};
  Ref<TXMLHashMap> settings;
  Ref<TXMLHashMap> context;
  Ref<TProbe> probe;
  // Declared last and therefore destroyed first: the host gives up its references before the
  // fixture releases the probe and the context.
  Ref<TXMLScript> host;
};

TEST_F(ScriptHost, LoadsUtf16AndEightBitFilesIntoSeparateModules) {
  Ref<TXMLScript> h = Host();
  // The same procedure name in two modules: each module is a scope of its own.
  h->AddCode("Wide", "OnEvent",
             Script("wide.js", Utf16File("function OnEvent() { Context.SetValue('Wide', 'caf\u00e9 \u20ac'); }")));
  h->AddCode("Narrow", "OnEvent",
             Script("narrow.js", "function OnEvent() { Context.SetValue('Narrow', 'caf\xE9 \x80'); }"));
  h->AddCode("Utf8", "OnEvent", Script("utf8.js", "function OnEvent() { Context.SetValue('Utf8', 'caf\u00e9'); }"));
  // The runs start only after the three files are loaded. If the modules shared one scope, the
  // last OnEvent would replace the others and the Wide and Narrow values would never be set.
  for (const char* module : {"Wide", "Narrow", "Utf8"}) h->Run(module, "OnEvent", {});
  EXPECT_EQ(context->GetValue("Wide"), "caf\u00e9 \u20ac");
  EXPECT_EQ(context->GetValue("Narrow"), "caf\u00e9 \u20ac");  // the 8-bit code page
  EXPECT_EQ(context->GetValue("Utf8"), "caf\u00e9");
  EXPECT_EQ(h->GetModules().GetCount(), 3);
  EXPECT_EQ(h->GetFiles().GetCount(), 3);
  EXPECT_EQ(h->GetLanguage(), "JScript");
  // Module names ignore case; code added later joins the module's scope.
  h->AddCode("wide", "Second",
             Script("second.js", "function Second() { OnEvent(); Context.SetValue('Second', 'yes'); }"));
  // Second calls OnEvent without any prefix, which works only if both functions live in one scope.
  // The count below stays at 3 because "wide" and "WIDE" both name the existing module.
  h->Run("WIDE", "Second", {});
  EXPECT_EQ(context->GetValue("Second"), "yes");
  EXPECT_EQ(h->GetModules().GetCount(), 3);
}

TEST_F(ScriptHost, SharedObjectsByNameAndTheirMembersAsBareGlobals) {
  context->SetValue("In", "value");
  RunCode(R"JS(
    function Main() {
      SetValue('Bare', GetValue('In') + '!');          // the context's members as globals
      Context.setvalue('AnyCase', Context.GETVALUE('In'));  // members by name, ignoring case
      Probe.Label = 'L' + Context.Count;               // a property write and a property read
      var f = Context.GetValue;                        // a method keeps its object
      Probe.Put(f('In'));
      Probe.Put('GetValue' in Context);
      Probe.Put(typeof Context.NoSuchMember);
      Label = Label + '+';                             // a bare property, read and written
    })JS");
  EXPECT_EQ(context->GetValue("Bare"), "value!");
  EXPECT_EQ(context->GetValue("AnyCase"), "value");
  // Count is 3 when Label is assigned, since In, Bare and AnyCase are in the context by then,
  // which gives "L3". The last statement reads the bare Label and writes it back with a plus sign.
  EXPECT_EQ(probe->label, "L3+");
  ASSERT_EQ(probe->values.size(), 3u);
  EXPECT_EQ(probe->values[0], Variant("value"));
  EXPECT_EQ(probe->values[1], Variant(true));
  // The script reports typeof as a string, so this is the word "undefined": asking for a member
  // that does not exist is not an error.
  EXPECT_EQ(probe->values[2], Variant("undefined"));
}

TEST_F(ScriptHost, ScriptGlobalsComeBeforeSharedMembers) {
  // RunCode already runs Main once while the probe's label is still empty, and that run yields the
  // first three expected values. The empty second one shows that the top-level var made a script
  // variable and did not write the probe's property.
  RunCode(
      "var Label = 'mine'; function GetValue() { return 'own'; }\n"
      "function Main() { Probe.Put(Label); Probe.Put(Probe.Label); Probe.Put(GetValue()); }");
  probe->label = "theirs";
  // The second run adds three more values. Only Probe.Label follows the change to "theirs", while
  // the bare name still finds the script's own variable.
  host->Run("M", "Main", {});
  const std::vector<Variant> expected = {Variant("mine"), Variant(""),       Variant("own"),
                                         Variant("mine"), Variant("theirs"), Variant("own")};
  EXPECT_EQ(probe->values, expected);
}

TEST_F(ScriptHost, ValuesConvertBothWays) {
  const TDateTime when = EncodeDate(2024, 1, 31) + EncodeTime(13, 5, 7, 250);
  // Year 45 is chosen because the JavaScript Date constructor reads years 0 to 99 as 1900 plus the
  // number. A plain conversion would turn this date into 1945, so the script also reports
  // getFullYear.
  const TDateTime early = EncodeDate(45, 6, 1);
  const Ref<IDispatch> other = MakeRef<TXMLHashMap>();
  // The positions count: the script asks for 0 and 1 as the empty and null values and for 8 and 9
  // as the two dates. Insert new values at the end, or change those numbers with them.
  probe->given = {Variant(),
                  Variant::Null(),
                  Variant(true),
                  Variant(42),
                  Variant(2.5),
                  Variant(std::int64_t{1} << 40),
                  Variant(Currency{12345}),
                  Variant("t\u00e9xt"),
                  Variant::FromDate(when),
                  Variant::FromDate(early),
                  Variant(std::vector<Variant>{Variant(1), Variant(std::vector<Variant>{Variant("x")})}),
                  Variant(other)};
  // Each value crosses into the script and back; the script also reports what it saw.
  RunCode(R"JS(
    function Main(n) {
      for (var i = 0; i < n; i++) Probe.Put(Probe.Give(i));
      var d = Probe.Give(8);
      Probe.Put([typeof Probe.Give(0), Probe.Give(1) === null, d.getFullYear(), d.getMonth(), d.getDate(),
                 d.getHours(), d.getMinutes(), d.getSeconds(), d.getMilliseconds(), Probe.Give(9).getFullYear()]);
      Probe.Put(new Date(2024, 0, 31, 13, 5, 7, 250));
      Probe.Put(new Date(NaN));
      Probe.Put(-7);
      Probe.Put(4294967296);
    })JS",
          "Main", {Variant(static_cast<int>(probe->given.size()))});
  // Twelve values come back from the loop, followed by five that the script makes itself. 1 << 40
  // does not fit 32 bits and is expected as the double 1099511627776, and Currency{12345} counts
  // ten-thousandths and arrives as 1.2345. Month 0 is January in JavaScript, and a Date without a
  // valid time comes back as Null.
  const std::vector<Variant> expected = {
      Variant(),
      Variant::Null(),
      Variant(true),
      Variant(42),
      Variant(2.5),
      Variant(1099511627776.0),
      Variant(1.2345),
      Variant("t\u00e9xt"),
      Variant::FromDate(when),
      Variant::FromDate(early),
      Variant(std::vector<Variant>{Variant(1), Variant(std::vector<Variant>{Variant("x")})}),
      Variant(other),
      Variant(std::vector<Variant>{Variant("undefined"), Variant(true), Variant(2024), Variant(0), Variant(31),
                                   Variant(13), Variant(5), Variant(7), Variant(250), Variant(45)}),
      Variant::FromDate(when),
      Variant::Null(),
      Variant(-7),
      Variant(4294967296.0)};
  // An assertion and not a mere expectation, because the loop below indexes both vectors and must
  // not run past the shorter one.
  ASSERT_EQ(probe->values.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(probe->values[i], expected[i]) << "value " << i;
}

TEST_F(ScriptHost, ScriptObjectsAndCyclesAreRefused) {
  EXPECT_NE(RunError("function Main() { Probe.Put({a: 1}); }").find("a script object cannot be passed"),
            std::string::npos);
  // The array contains itself, so converting it element by element would never end. A limit on the
  // depth stops it and gives an error instead of exhausting the stack.
  EXPECT_NE(RunError("function Main() { var a = []; a.push(a); Probe.Put(a); }").find("nested too deeply"),
            std::string::npos);
  EXPECT_NE(RunError("function Main() { Probe.Put(function () {}); }").find("Type mismatch"), std::string::npos);
}

TEST_F(ScriptHost, RunTimeIsBoundedAndTheHostLivesOn) {
  // Written before RunError builds its host, so the limit is in place whenever the host reads it.
  // It also holds for the later hosts of this test.
  settings->SetValue(kScriptTimeOutSetting, "100");
  const std::string error = RunError("function Main() { while (true) {} }\nfunction Fine() { Probe.Put('ok'); }");
  EXPECT_NE(error.find("time-out of 100 ms"), std::string::npos) << error;
  // Fine was loaded with Main in the same file. Running it on the same host shows that an
  // interrupted script leaves both the engine and the module usable.
  host->Run("M", "Fine", {});
  EXPECT_EQ(probe->values.back(), Variant("ok"));
  // A catch block does not escape the time-out, nor does a backtracking regular expression.
  EXPECT_NE(RunError("function Main() { for (;;) { try { while (true) {} } catch (e) {} } }").find("time-out"),
            std::string::npos);
  // A run of n letters a can be split among the nested groups in about 2 to the power n-1 ways,
  // and as no b follows, the matcher tries them in turn. It is one long call, so the time-out must
  // be checked inside the matcher and not just between statements.
  EXPECT_NE(
      RunError("function Main() { /(a+)+b/.test('aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaac'); }").find("time-out"),
      std::string::npos);
}

TEST_F(ScriptHost, LimitsFromTheSettings) {
  // A null pointer leaves the setting out altogether, which differs from a setting with a bad
  // value: an absent time-out gives 10000 ms, but "soon" gives 30000. Memory is set in megabytes,
  // so "8" means 8 << 20, or 8388608 bytes, and "lots" falls back to 64 MB. Zero and negative
  // numbers take the defaults.
  const struct {
    const char* timeout;
    const char* memory;
    long ms;
    std::size_t bytes;
  } cases[] = {
      {nullptr, nullptr, 10000, 64u << 20},                                      // absent: finite defaults
      {"2500", "8", 2500, 8u << 20},        {"soon", "lots", 30000, 64u << 20},  // a time-out that is not a number
      {"0", "0", 10000, 64u << 20},                                              // no "no limit"
      {"-1", "-5", 10000, 64u << 20},
  };
  for (const auto& c : cases) {
    // New settings for each case, so that a value from one row cannot stand in for one that the
    // next row leaves out.
    Ref<TXMLHashMap> s = MakeRef<TXMLHashMap>();
    if (c.timeout) s->SetValue(kScriptTimeOutSetting, c.timeout);
    if (c.memory) s->SetValue(kScriptMaxMemorySetting, c.memory);
    const TScriptLimits limits = ScriptLimitsFromSettings(s);
    EXPECT_EQ(limits.TimeoutMs, c.ms) << (c.timeout ? c.timeout : "absent");
    EXPECT_EQ(limits.MaxBytes, c.bytes) << (c.memory ? c.memory : "absent");
  }
}

TEST_F(ScriptHost, MemoryIsBoundedAndTheHostLivesOn) {
  // Four megabytes. The string doubles in every round and has 4194304 characters after 22 rounds,
  // so the memory limit is reached long before the default time-out and the two errors cannot be
  // confused.
  settings->SetValue(kScriptMaxMemorySetting, "4");
  const std::string error = RunError(
      "function Main() { var s = 'x'; for (;;) s = s + s; }\n"
      "function Fine() { Probe.Put('ok'); }");
  EXPECT_NE(error.find("alloc failed"), std::string::npos) << error;
  host->Run("M", "Fine", {});
  EXPECT_EQ(probe->values.back(), Variant("ok"));
}

TEST_F(ScriptHost, ErrorsCarryTheirLine) {
  Ref<TXMLScript> h = Host();
  const std::string file = Script("broken.js", "function A() {\n  return 1;\n  var = ;\n}\n");
  try {
    h->AddCode("M", "A", file);
    // FAIL records the failure and returns from the test; it does not throw, so the handler below
    // cannot swallow it.
    FAIL() << "no error";
  } catch (const Exception& e) {
    // Searching backwards from position 0 matches only at the very start. The first line must
    // therefore name the call with its arguments, and the engine's own text comes after the line
    // break.
    EXPECT_EQ(e.Message().rfind(
                  "TXMLScript.AddCode - Language=JScript ModuleName=M MethodName=A FileName=" + file + "\r\n", 0),
              0u)
        << e.Message();
    EXPECT_NE(e.Message().find("SyntaxError"), std::string::npos) << e.Message();
    EXPECT_NE(e.Message().find("line 3"), std::string::npos) << e.Message();
  }
  // Compared in full: an error thrown while running has no line of call details in front, unlike
  // one from AddCode, and its line number is added at the end.
  EXPECT_EQ(RunError("function Main() {\n  var x = 1;\n  throw new Error('boom');\n}"), "Error: boom (line 3)");
  // A framework failure inside a script names the script's line.
  const std::string framework = RunError("function Main() {\n\n  Probe.Give(5);\n}");
  EXPECT_NE(framework.find("(line 3)"), std::string::npos) << framework;
}

TEST_F(ScriptHost, MessagesOfTheHost) {
  Ref<TXMLScript> h = MakeRef<TXMLScript>();
  h->SetLanguage("VBScript");
  try {
    // The language name is stored without a check, and the refusal comes only here, where an
    // engine would be created.
    h->Reset();
    FAIL() << "VBScript was accepted";
  } catch (const Exception& e) {
    EXPECT_NE(e.Message().find("\"VBScript\" is not supported"), std::string::npos) << e.Message();
  }
  h->AddObject("Probe", "TProbe", Ref<IDispatch>(probe.get()));  // without an engine: nothing
  try {
    h->AddCode("M", "Main", Script("a.js", "function Main() {}"));
    FAIL();
  } catch (const Exception& e) {
    // The line break before the text shows that AddCode puts its call details first. Run reports
    // the same condition as the bare sentence, as the last check of this test expects.
    EXPECT_NE(e.Message().find("\r\nScript engine has not been initialized"), std::string::npos) << e.Message();
  }
  h->SetLanguage("javascript");
  h->Reset();
  EXPECT_EQ(h->GetLanguage(), "javascript");
  EXPECT_FALSE(h->GetFlag());
  const auto message = [&](const std::string& module, const std::string& procedure) {
    try {
      h->Run(module, procedure, {});
    } catch (const Exception& e) {
      return e.Message();
    }
    // Wrapped in std::string because the return type of the lambda is deduced: a plain literal
    // would disagree with e.Message() and not compile.
    return std::string("(no error)");
  };
  EXPECT_EQ(message("", "Main"), "ModuleName cannot be blank");
  EXPECT_EQ(message("Missing", "Main"), "Can't find ScriptModule.");
  // The file defines no Main, yet loading it under that name succeeds, since the procedure is
  // looked up only when it is run. A global that is not a function is reported just like a missing
  // one.
  h->AddCode("M", "Main", Script("m.js", "var NotAFunction = 1;"));
  EXPECT_EQ(message("M", "Nothing"), "Procedure not found: Nothing");
  EXPECT_EQ(message("M", "NotAFunction"), "Procedure not found: NotAFunction");
  h->ClearModules();
  EXPECT_EQ(h->GetModules().GetCount(), 0);
  // ClearModules drops the engine together with the modules, so after it the host needs a new
  // Reset before it can load or run code.
  EXPECT_EQ(message("M", "Main"), "Script engine has not been initialized");
}

TEST_F(ScriptHost, UpToDateFollowsTheFilesWhileFileAgeIsChecked) {
  Ref<TXMLScript> h = Host();
  const std::string file = Script("dated.js", "function A() {}");
  h->AddCode("M", "A", file);
  EXPECT_TRUE(h->IsUpToDate());
  // Moves the time stamp without touching the content, so only the file's age can explain the new
  // answer. Five seconds is more than the coarse time steps of some file systems.
  std::filesystem::last_write_time(file, std::filesystem::last_write_time(file) + std::chrono::seconds(5));
  EXPECT_FALSE(h->IsUpToDate());
  CheckFileAge = false;
  EXPECT_TRUE(h->IsUpToDate());
  // CheckFileAge is shared by the whole process and must be put back for other tests. The checks
  // above are expectations, so this line is reached even when one of them fails.
  CheckFileAge = true;
}

TEST_F(ScriptHost, AnAdapterThatWrapsNothing) {
  // A script keeps its argument past the call; afterwards the adapter points at nothing.
  Ref<TDispatchAdapter> argument = MakeRef<TDispatchAdapter>("3.0", Ref<IDispatch>(context.get()));
  RunCode(R"JS(
    var kept;
    function Keep(arg) { kept = arg; kept.SetValue('During', 'call'); }
    function Later() { kept.SetValue('After', 'call'); Probe.Put(kept.GetValue('During')); }
    function List() { return Object.keys(kept); })JS",
          "Keep", {Variant(Ref<IDispatch>(argument.get()))});
  EXPECT_EQ(context->GetValue("During"), "call");
  // The script's variable kept still holds the adapter, and only the link from the adapter to the
  // context is cut. The script therefore works with a live object that leads nowhere.
  argument->SetDispatch(nullptr);
  host->Run("M", "Later", {});  // method calls do nothing
  EXPECT_EQ(context->IndexOf("After"), -1);
  ASSERT_EQ(probe->values.size(), 1u);
  EXPECT_EQ(probe->values[0], Variant());
  try {
    // Listing the keys needs the member list and so asks for the type information. Unlike a method
    // call, that request has no empty answer and fails, naming the adapter by the "3.0" given
    // above.
    host->Run("M", "List", {});  // the type information is refused
    FAIL();
  } catch (const Exception& e) {
    EXPECT_NE(e.Message().find("TDispatchAdapter.GetTypeInfo - Dispatch is nil - 3.0"), std::string::npos)
        << e.Message();
  }
  // An adapter handed back to the framework stands for the object it wraps.
  argument->SetDispatch(Ref<IDispatch>(context.get()));
  // The new file joins module M and so sees the variable kept that the first file declared.
  host->AddCode("M", "Back", Script("back.js", "function Back() { Probe.Put(kept); }"));
  host->Run("M", "Back", {});
  EXPECT_EQ(probe->values.back(), Variant(Ref<IDispatch>(context.get())));
}

TEST_F(ScriptHost, ObjectsReachedFromScriptsAreReleasedWithTheHost) {
  Ref<TXMLHashMap> held = MakeRef<TXMLHashMap>();
  probe->given = {Variant(Ref<IDispatch>(held.get()))};
  // The variable keep is global, so the script still refers to the object after Main has returned.
  RunCode("var keep; function Main() { keep = Probe.Give(0); keep.SetValue('x', '1'); }");
  // The probe's copy has to go first. Otherwise the count above 1 could come from given and not
  // from the script, and it could not fall back to 1 at the end.
  probe->given.clear();
  EXPECT_EQ(held->GetValue("x"), "1");
  EXPECT_GT(held->RefCount(), 1);
  host->ClearModules();
  EXPECT_EQ(held->RefCount(), 1);
}

}  // namespace
}  // namespace voxa
