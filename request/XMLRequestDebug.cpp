// The request debugger and profiler. In debugger mode the request keeps an XML document with a
// tree of stack items and a list of numbered steps, and writes the request context and the
// output document of each step to files of their own; in profiler mode each stack item is timed
// and the statistics are written into the document when the request ends. The recorder's state
// lives in the request context; its failures are traced, never passed to the caller.
//
// Folders and files are taken only from what the server wrote: the action names a folder below
// the configured debugger folder and cannot leave it, and the recorder's own context values are
// read as server values. The values of secret names (SecretNames.h) are masked in the context
// files and in the output-document files.
#include <memory>

#include "foundation/BufferedFileWriter.h"
#include "foundation/FileUtils.h"
#include "foundation/MaskedXML.h"
#include "foundation/PathUtils.h"
#include "foundation/Stats.h"
#include "foundation/XMLCursor.h"
#include "platform/rtl/SysUtils.h"
#include "request/XMLRequest.h"

namespace voxa {

namespace {

constexpr const char* kSource = "TXMLRequest";
constexpr const char* kDebugDoc = "VOXA_DebugDoc";
constexpr const char* kFileName = "VOXA_DebugFileName";
constexpr const char* kDir = "VOXA_DebugDir";
constexpr const char* kStepID = "VOXA_DebugStepID";
constexpr const char* kStackID = "VOXA_DebugStackID";
constexpr const char* kMaxStackID = "VOXA_DebugMaxStackID";

// The action's own debugger folder: below the configured folder, never outside it.
std::string ActionFolder(const std::string& base, const std::string& action) {
  if (action.empty()) return PathCombine(base, "", false);
  return ConfinedPathCombine(base, action);
}

bool IsNumber(std::string_view s) {
  if (s.empty()) return false;
  for (const char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// The "Item" anywhere under "Stack" with the given ID; none for an ID that is not a number.
Ref<IXMLCursor> FindItem(IXMLCursor& doc, const std::string& id) {
  if (!IsNumber(id)) return nullptr;
  Ref<IXMLCursor> item = doc.Select("Stack//Item[ID='" + id + "']");
  return item && item->GetCount() > 0 ? item : nullptr;
}

// The child element `element` of the cursor's node whose child `field` has the text `value`.
Ref<IXMLCursor> FindChild(IXMLCursor& parent, const char* element, const char* field, const std::string& value) {
  Ref<IXMLCursor> children = parent.Select(element);
  for (children->First(); !children->GetEOF(); children->Next())
    if (children->GetValue(field) == value) return children;
  return nullptr;
}

// Lists a service the first time it is seen, with the step that was current then.
void RecordService(IXMLCursor& doc, const std::string& name, const std::string& stepID) {
  Ref<IXMLCursor> services = doc.Select("XMLServices");
  if (services->GetCount() == 0) services = doc.AppendChild("XMLServices", "");
  const std::string upper = UpperCase(name);
  if (FindChild(*services, "XMLService", "Name_", upper)) return;
  const Ref<IXMLCursor> service = services->AppendChild("XMLService", "");
  service->AppendChildElement("Name", name);
  service->AppendChildElement("Name_", upper);
  service->AppendChildElement("StepID", stepID);
}

void TraceExit(TXMLRequest& request, const std::string& message) {
  if (LogDebugEnabled) WriteLog(Logger, &request, 4, kSource, message);
}

double NowSeconds() {
  const std::int64_t frequency = CounterFrequency.load();
  return frequency > 0 ? static_cast<double>(NowTicks()) / static_cast<double>(frequency) : 0;
}

// Creates the debug document when the settings allow it and stores it in the context, with the
// recorder's state; none otherwise.
Ref<IXMLCursor> CreateDebugDoc(TXMLRequest& request, IXMLContext3& context, bool debug, bool profiler) {
  const Ref<IXMLContext> params = request.GetParams();
  if (!params || params->GetValues("VOXA_Debug") != "1") return nullptr;
  if (!debug && context.GetValues("VOXA_Debug") != "1") return nullptr;
  std::string dir, fileName;
  if (profiler) {
    dir = params->GetValues("VOXA_ProfilerDir");
    fileName = PathCombine(dir, UniqueTimeFileName("", ".xml"), false);
  } else {
    dir = ActionFolder(params->GetValues("VOXA_DebugDir"), context.GetValues("Action"));
    fileName = PathCombine(dir, "Debug.xml", false);
  }
  context.SetValues(kFileName, fileName);
  context.SetValues(kDir, dir);
  context.SetValues(kStepID, "1");
  context.SetValues(kStackID, "");
  const Ref<IXMLCursor> doc = NewXMLCursor();
  const Ref<IXMLCursor> root = doc->AppendChild(profiler ? "Profiler" : "Debug", "");
  root->AppendChildElement("Stack", "");
  root->AppendChildElement("Steps", "");
  context.SetCursor(kDebugDoc, root);
  if (profiler) BufferedFileWrite(BufferedFileWriter, ChangeFileExt(fileName, ".Context.xml"), MaskedContextXML(context));
  if (LogDebugEnabled)
    WriteLog(Logger, &request, 4, "TXMLService", "CreateDocument.CreateDebugDoc VOXA_DebugFileName[" + fileName + "]");
  return root;
}

}  // namespace

void TXMLRequest::DebugStack(const std::string& ClassName, const std::string& Operation, const std::string& Name,
                             bool Main, bool Summary) {
  if (!Debug) return;
  try {
    Ref<IXMLCursor> doc = Context->GetCursor(kDebugDoc);
    if (!doc) doc = CreateDebugDoc(*this, *Context, Debug, Profiler);
    if (!doc) {
      TraceExit(*this, "DebugStack - DebugDoc is nil -> Exit");
      return;
    }
    if (ClassName == "TXMLService") RecordService(*doc, Name, Context->GetServerValue(kStepID));
    const std::string current = Context->GetServerValue(kStackID);
    Ref<IXMLCursor> parent = FindItem(*doc, current);
    if (!parent) {
      if (!current.empty()) {
        TraceExit(*this, "DebugStack - Cannot locate Item[ID=" + current + "] -> Exit");
        return;
      }
      parent = doc->Select("Stack");
    }
    if (Summary) parent->SetValue("Summary", "1");
    Ref<IXMLCursor> item = FindChild(*parent, "Item", "Name", Name);
    std::string id;
    if (item) {
      id = item->GetValue("ID");
    } else {
      id = IntToStr(StrToIntDef(Context->GetServerValue(kMaxStackID), 0) + 1);
      Context->SetValues(kMaxStackID, id);
      item = parent->AppendChild("Item", "");
      item->AppendChildElement("ID", id);
      item->AppendChildElement("ClassName", ClassName);
      item->AppendChildElement("Operation", Operation);
      item->AppendChildElement("Name", Name);
      item->AppendChildElement("Main", Main ? "1" : "0");
    }
    if (Summary) item->SetValue("Summary", "1");
    Context->SetValues(kStackID, id);
    if (Profiler && ProfilerStats) {
      int index = ProfilerStats->IndexOf(id);
      if (index < 0) {
        auto stats = std::make_unique<TStats>();
        index = ProfilerStats->AddObject(id, stats.get());
        stats.release();
      }
      static_cast<TStats*>(ProfilerStats->GetObject(index))->Start = GetPerformanceCounter();
    }
  } catch (const Exception& e) {
    if (LogWarningEnabled)
      Trace(2, kSource, "DebugStack ClassName[" + ClassName + "] Name[" + Name + "] - Error: " + e.Message());
  }
}

void TXMLRequest::DebugUnstack() {
  if (!Debug) return;
  try {
    const Ref<IXMLCursor> doc = Context->GetCursor(kDebugDoc);
    if (!doc) {
      TraceExit(*this, "DebugUnstack - DebugDoc is nil -> Exit");
      return;
    }
    const std::string current = Context->GetServerValue(kStackID);
    if (Profiler && ProfilerStats) {
      const int index = ProfilerStats->IndexOf(current);
      if (index >= 0) {
        TStats& stats = *static_cast<TStats*>(ProfilerStats->GetObject(index));
        UpdateStats(stats, stats.Start);
      }
    }
    const Ref<IXMLCursor> item = FindItem(*doc, current);
    if (!item) {
      TraceExit(*this, "DebugUnstack - Cannot locate Item[ID=" + current + "] -> Exit");
      return;
    }
    const Ref<IXMLCursor> parent = item->Select("..");
    if (!parent || parent->GetCount() == 0) {
      TraceExit(*this, "DebugUnstack - Cannot locate ParentItem -> Exit");
      return;
    }
    Context->SetValues(kStackID, parent->GetName() == "Stack" ? std::string() : parent->GetValue("ID"));
  } catch (const Exception& e) {
    if (LogWarningEnabled) Trace(2, kSource, "DebugUnstack - Error: " + e.Message());
  }
}

void TXMLRequest::DebugDump(const Ref<IXMLInstruction>& Instruction, const std::string& Event,
                            const Ref<IXMLCursor>& /*InputDoc*/, const Ref<IXMLCursor>& OutputDoc,
                            const Ref<IXMLCursor>& /*InputCursor*/, const Ref<IXMLCursor>& OutputCursor) {
  if (!Debug || Profiler) return;
  try {
    Ref<IXMLCursor> doc = Context->GetCursor(kDebugDoc);
    if (!doc) doc = CreateDebugDoc(*this, *Context, Debug, Profiler);
    if (!doc) {
      TraceExit(*this, "DebugDump - DebugDoc is nil -> Exit");
      return;
    }
    const std::string stepText = Context->GetServerValue(kStepID);
    const int step = StrToIntDef(stepText, 0);
    if (step == 0) {
      TraceExit(*this, "DebugDump - StepID[" + stepText + "] is invalid -> Exit");
      return;
    }
    const std::string id = IntToStr(step);
    const Ref<IXMLCursor> entry = doc->Select("Steps")->AppendChild("Step", "");
    entry->AppendChildElement("ID", id);
    if (Instruction) entry->AppendChildElement("Instruction", Instruction->Get_Name());
    entry->AppendChildElement("Event", Event);
    entry->AppendChildElement("StackID", Context->GetServerValue(kStackID));
    entry->AppendChildElement("Time", FormatElapsed(NowSeconds()));

    const std::string dir = Context->GetServerValue(kDir);
    BufferedFileWrite(BufferedFileWriter, PathCombine(dir, id + ".Context.xml", false), MaskedContextXML(*Context));
    const std::string outputFile = PathCombine(dir, id + ".OutputDoc.xml", false);
    if (OutputDoc) {
      if (OutputCursor) OutputCursor->SetAttribute("VOXA_Expanded", "1");
      BufferedFileWrite(BufferedFileWriter, outputFile, MaskedDocumentXML(*OutputDoc));
    } else {
      DeleteFileChecked(outputFile, false);
    }
    doc->Save(Context->GetServerValue(kFileName));
    Context->SetValues(kStepID, IntToStr(step + 1));
  } catch (const Exception& e) {
    if (LogWarningEnabled)
      Trace(2, kSource, "DebugDump - Error at StepID[" + Context->GetValues(kStepID) + "] " + e.Message());
  }
}

void TXMLRequest::DebugAddStep(const std::string& ClassName, const std::string& Operation, const std::string& Name,
                               bool Main, const Ref<IXMLInstruction>& Instruction, const std::string& Event,
                               const Ref<IXMLCursor>& InputDoc, const Ref<IXMLCursor>& OutputDoc,
                               const Ref<IXMLCursor>& InputCursor, const Ref<IXMLCursor>& OutputCursor) {
  if (!Debug) return;
  DebugStack(ClassName, Operation, Name, Main, true);
  try {
    DebugDump(Instruction, Event, InputDoc, OutputDoc, InputCursor, OutputCursor);
  } catch (const std::exception&) {
    DebugUnstack();
    throw;
  }
  DebugUnstack();
}

void TXMLRequest::DebugStep(const std::string& Name, const Ref<IXMLCursor>& OutputDoc,
                            const Ref<IXMLCursor>& OutputCursor) {
  DebugAddStep("Step", "", Name, false, nullptr, "", nullptr, OutputDoc, nullptr, OutputCursor);
}

void TXMLRequest::DebugException(const std::string& Name, const std::string& Operation,
                                 const Ref<IXMLInstruction>& Instruction, const Ref<IXMLCursor>& OutputDoc,
                                 const Ref<IXMLCursor>& OutputCursor, const std::string& Message) {
  // Server reads: a value a client sent under these names neither suppresses nor replaces the record.
  if (!Context->GetServerValue("VOXA_ExceptionLogFileName").empty()) return;
  Context->SetValues("VOXA_ExceptionLogFileName", UniqueTimeFileName("yyyymmdd", ".log"));
  if (Context->GetServerValue("VOXA_ExceptionMessage").empty()) Context->SetValues("VOXA_ExceptionMessage", Message);
  DebugAddStep("Exception", Operation, Name, true, Instruction, "Exception", nullptr, OutputDoc, nullptr, OutputCursor);
}

void TXMLRequest::SaveProfilerDoc(bool RaiseErrors) {
  if (!Debug || !Profiler) return;
  try {
    const Ref<IXMLCursor> doc = Context->GetCursor(kDebugDoc);
    if (!doc) return;
    if (ProfilerStats) {
      const Ref<IXMLCursor> items = doc->Select("//Item");
      for (items->First(); !items->GetEOF(); items->Next()) {
        const int index = ProfilerStats->IndexOf(items->GetValue("ID"));
        if (index >= 0) StatsToXML(items, "", *static_cast<TStats*>(ProfilerStats->GetObject(index)), true);
      }
    }
    doc->Save(Context->GetServerValue(kFileName));
  } catch (const Exception& e) {
    if (LogWarningEnabled) Trace(2, "TXMLRequest", "SaveProfilerDoc - " + e.Message());
    if (RaiseErrors) throw;
  }
}

}  // namespace voxa
