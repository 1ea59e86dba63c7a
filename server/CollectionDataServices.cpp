// The collection's data services over its named queries (DBBatch, DBExtract, FetchQuery,
// DBForEach, DBForEachProc) and the pivot operations (Pivot, PivotFields, Unpivot) that move
// values between the request context and small XML documents held in context values.
#include <exception>

#include "dac/DacDatabase.h"
#include "dac/DacQuery.h"
#include "dac/DacRoutines.h"
#include "foundation/ContextUtils.h"
#include "foundation/Pivot.h"
#include "foundation/WideStrings.h"
#include "foundation/XMLCursor.h"
#include "platform/rtl/SysUtils.h"
#include "request/XMLRequest.h"
#include "server/XMLCollection.h"
#include "ziruzud/RequestScopes.h"

namespace voxa {

Ref<IXMLContext> TXMLCollection::RequestContext(const char* Operation) const {
  // No request and a request without a context end in the same error, so callers can use the
  // result without a null test.
  Ref<IXMLContext> context = Request_ ? Request_->GetContext() : nullptr;
  if (!context) throw Exception(std::string("TXMLCollection.") + Operation + " - No request");
  return context;
}

void TXMLCollection::RunOnQuery(const char* Operation, const std::string& QueryName, bool Dump,
                                const std::function<void(TDacQuery&, const Ref<IXMLContext>&)>& Run) {
  // The entry and the frame below are locals, so both end when the method is left, by return or by
  // exception. They are given null when tracing or debugging is off.
  TCallStackEntry stackEntry(StackTraceEnabled ? Request_.get() : nullptr,
                             std::string("TXMLCollection.") + Operation + " - Query=" + QueryName);
  IXMLRequest2* request = Request2();
  const bool debug = request && request->GetDebug();
  TDebugFrame frame(debug ? request : nullptr, ClassName, Operation, QueryName);
  TDacQuery* query = QueryByName(QueryName);
  if (!query) throw Exception(std::string("TXMLCollection.") + Operation + " - Unknown query: " + QueryName);
  // Fetched before the connection is opened, so a call without a request, like one with an unknown
  // query, fails without touching the database.
  const Ref<IXMLContext> context = RequestContext(Operation);
  // The routine's transaction needs the connection, as a gram opens its data sources first.
  if (TDacDatabase* database = query->GetDatabase(); database && !database->GetConnected()) database->Open();
  Run(*query, context);
  // Reached only when Run has not raised. debug is true only with a request, so the pointer needs
  // no further test.
  if (Dump && debug) request->DebugDump(nullptr, Operation, nullptr, nullptr, nullptr, nullptr);
}

void TXMLCollection::DBBatchImpl(const std::string& QueryName) {
  RunOnQuery("DBBatch", QueryName, true, [](TDacQuery& Query, const Ref<IXMLContext>& Context) {
    DAC::Batch(Query, Context);
  });
}

void TXMLCollection::DBExtractImpl(const std::string& QueryName) {
  RunOnQuery("DBExtract", QueryName, true, [](TDacQuery& Query, const Ref<IXMLContext>& Context) {
    DAC::Extract(Query, Context);
  });
}

void TXMLCollection::FetchQueryImpl(const Ref<IDacQuery>& Query) { DAC::FetchQuery(Query, RequestContext("FetchQuery")); }

void TXMLCollection::DBForEachImpl(const std::string& QueryName, const std::string& ServiceName) {
  // Dump is false because the row callback writes a dump for each row itself.
  RunOnQuery("DBForEach", QueryName, false, [&](TDacQuery& Query, const Ref<IXMLContext>& Context) {
    // The service name travels through the context, and each row reads it from there instead of
    // using ServiceName. A row context that holds another name at that point runs that service.
    Context->SetValues("VOXA_XMLService", ServiceName);
    DAC::DBForEach(
        Query, Context,
        [&](TObject*, TDacQuery&, const Ref<IXMLContext>& RowContext) {
          IXMLRequest2* request = Request2();
          if (request && request->GetDebug()) request->DebugDump(nullptr, "DBForEach", nullptr, nullptr, nullptr, nullptr);
          const std::string service = RowContext->GetValues("VOXA_XMLService");
          try {
            ExecuteImpl(service);
          } catch (...) {
            // The service runs on the same request and may change this value. It is put back after
            // a failure as well as after a success, so that the next row, or whoever handles the
            // error, finds the name that was run.
            RowContext->SetValues("VOXA_XMLService", service);
            throw;
          }
          RowContext->SetValues("VOXA_XMLService", service);
        },
        nullptr);
  });
}

void TXMLCollection::DBForEachProc(const std::string& QueryName, const TDBForEachProc& Proc) {
  RunOnQuery("DBForEachProc", QueryName, false, [&](TDacQuery& Query, const Ref<IXMLContext>& Context) {
    // Proc gets the row's query and context without the sender. No dump is written per row or at
    // the end, and an exception from Proc is not caught here.
    DAC::DBForEach(
        Query, Context,
        [&](TObject*, TDacQuery& RowQuery, const Ref<IXMLContext>& RowContext) { Proc(RowQuery, RowContext); },
        nullptr);
  });
}

// ---- pivoting ----

void TXMLCollection::PivotImpl(const std::string& Name) {
  const Ref<IXMLContext> context = RequestContext("Pivot");
  IXMLRequest2* request = Request2();
  const bool debug = request && request->GetDebug();
  TDebugFrame frame(debug ? request : nullptr, ClassName, "Pivot", Name);
  // The voxa:: prefix makes the call reach the namespace function and not a class member of that
  // name.
  voxa::Pivot(context, Name);
  if (debug) request->DebugDump(nullptr, "Pivot", nullptr, nullptr, nullptr, nullptr);
}

void TXMLCollection::PivotFieldsImpl(const std::string& Name, const std::string& Fields) {
  const Ref<IXMLContext> context = RequestContext("PivotFields");
  IXMLRequest2* request = Request2();
  const bool debug = request && request->GetDebug();
  TDebugFrame frame(debug ? request : nullptr, ClassName, "PivotFields", Name);
  // ScratchList is the list UnpivotImpl fills as well, so nothing in it may be relied on from one
  // call to the next.
  voxa::PivotFields(context, Name, Fields, &ScratchList);
  if (debug) request->DebugDump(nullptr, "PivotFields", nullptr, nullptr, nullptr, nullptr);
}

void TXMLCollection::UnpivotImpl(const std::string& Fields, const std::string& Name) {
  const Ref<IXMLContext> context = RequestContext("Unpivot");
  // Name is both the context value that holds the document and, when that value is empty, the name
  // of the new root. With Name = row, no document yet, Fields = id and the value id = 7, the
  // result is a row element with a child id of 7.
  const std::string text = context->GetValues(Name);
  // The document carries the values written into it: a client's value keeps it a client's text.
  TValueOrigin origin = text.empty() ? TValueOrigin::Server : ValueOrigin(context, Name);
  Ref<IXMLCursor> root = NewXMLCursor();
  try {
    if (text.empty())
      root = root->AppendChild(Name, "");
    else
      root->LoadXML(text);
  } catch (const std::exception&) {
    // The text is logged with the error because the exception leaves the method before anything is
    // stored; the context value stays as it was.
    if (Request_) Request_->LogError("TXMLCollection.Unpivot - Invalid XML document in " + Name + " - " + text);
    throw;
  }
  try {
    ScratchList.SetCommaText(Fields);
    for (int i = 0; i < ScratchList.GetCount(); ++i) {
      const std::string field = Trim(ScratchList.Get(i));
      // Empty items are passed over, so a,,b gives the fields a and b. The test also guarantees a
      // first character for the @ check below.
      if (field.empty()) continue;
      const std::string value = context->GetValues(field);
      // The origin can only change from Server to Client: one non-empty client value marks the
      // whole document, and later server values do not undo it.
      if (!value.empty() && ValueOrigin(context, field) == TValueOrigin::Client) origin = TValueOrigin::Client;
      // The value was read under the full name, @ included; only the attribute's name drops the
      // sign.
      if (field[0] == '@') {
        root->SetAttribute(field.substr(1), value);
        continue;
      }
      // The child is found by comparing names: a field is never read as a path.
      Ref<IXMLCursor> child;
      for (Ref<IXMLCursor> node = root->Select("*"); !node->GetEOF(); node->Next())
        if (node->GetName() == field) {
          // child and node are the same cursor, so the loop has to stop before Next moves it. Of
          // several children with this name, only the first is set.
          child = node;
          break;
        }
      if (child)
        child->SetValue(".", value);
      else
        root->AppendChild(field, value);
    }
    // Stored after the last field, so an exception in the loop leaves the old document in the
    // context, not a partly filled one.
    SetValueWithOrigin(context, Name, root->GetXML(), origin);
  } catch (const std::exception&) {
    if (Request_) Request_->LogError("TXMLCollection.Unpivot - " + Fields + " into " + Name);
    throw;
  }
}

}  // namespace voxa
