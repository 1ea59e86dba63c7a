// Dispatch tables of the driver interfaces.
#include "dac/detail/DacDispatch.h"

#include "interfaces/IDacDatabase.h"
#include "interfaces/IDacQuery.h"

namespace voxa {

// Builds the name tables through which late-bound callers reach a driver database or a driver
// query. Each entry pairs a member name with a small handler that unpacks the positional
// arguments, calls the C++ method on the given object and wraps the result in a Variant; a call
// without a result gives back an empty Variant. The handlers hold no per-object state, so one
// table serves all objects of its interface. A table is built on the first call of its function
// and stays alive afterwards, which keeps the returned reference valid.
const DispatchTableBase& DacDatabaseDispatchMembers() {
  using T = IDacDatabase;
  // Some entries do more than forward. Connected reads the same state as GetConnected,
  // GetNativeDatabase hands back the object itself as an IDispatch reference, and
  // GetProcedureNames passes a fixed 0, so arguments from the caller have no effect there.
  static const auto table = DispatchTable<T>()
      .Method("Close", [](T& s, DispatchArgs&) { s.Close(); return Variant(); })
      .Method("Commit", [](T& s, DispatchArgs&) { s.Commit(); return Variant(); })
      .Method("GetConnected", [](T& s, DispatchArgs&) { return Variant(s.GetConnected()); })
      .Property("Connected", [](T& s, DispatchArgs&) { return Variant(s.GetConnected()); })
      .Method("Open", [](T& s, DispatchArgs&) { s.Open(); return Variant(); })
      .Method("Rollback", [](T& s, DispatchArgs&) { s.Rollback(); return Variant(); })
      .Method("SetParams", [](T& s, DispatchArgs& a) { s.SetParams(DispatchArg(a, 0).AsString()); return Variant(); })
      .Method("StartTransaction", [](T& s, DispatchArgs&) { s.StartTransaction(); return Variant(); })
      .Method("GetNativeDatabase", [](T& s, DispatchArgs&) { return Variant(Ref<IDispatch>(&s)); })
      .Method("GetTableNames", [](T& s, DispatchArgs&) { return Variant(s.GetTableNames()); })
      .Method("GetIndexDefs", [](T& s, DispatchArgs& a) { return Variant(s.GetIndexDefs(DispatchArg(a, 0).AsString())); })
      .Method("GetFieldDefs", [](T& s, DispatchArgs& a) { return Variant(s.GetFieldDefs(DispatchArg(a, 0).AsString())); })
      .Method("GetProcedureNames", [](T& s, DispatchArgs&) { return Variant(s.GetProcedureNames(0)); })
      .Method("ForceCommit", [](T& s, DispatchArgs&) { s.ForceCommit(); return Variant(); });
  return table;
}

// GetFieldName, GetParamName and the members with "No" in their name read argument 0 as an integer
// position; their siblings read it as a name. Setters that take a value or type find it in
// argument 1.
const DispatchTableBase& DacQueryDispatchMembers() {
  using T = IDacQuery;
  // Both readers are locals, so the handlers that use them capture by value. The table outlives
  // the call that builds it, and a capture by reference would dangle.
  auto arg = [](DispatchArgs& a, std::size_t i) { return DispatchArg(a, i).AsString(); };
  auto index = [](DispatchArgs& a) { return DispatchArg(a, 0).AsInteger(); };
  // The initializer runs once, even when several threads make the first call together. A new
  // interface member needs its own entry here, because nothing derives the table from the
  // interface.
  static const auto table = DispatchTable<T>()
      .Method("Close", [](T& s, DispatchArgs&) { s.Close(); return Variant(); })
      .Method("ExecSQL", [](T& s, DispatchArgs&) { s.ExecSQL(); return Variant(); })
      .Method("GetEof", [](T& s, DispatchArgs&) { return Variant(s.GetEof()); })
      .Property("Eof", [](T& s, DispatchArgs&) { return Variant(s.GetEof()); })
      .Method("GetFieldCount", [](T& s, DispatchArgs&) { return Variant(s.GetFieldCount()); })
      .Method("GetActive", [](T& s, DispatchArgs&) { return Variant(s.GetActive()); })
      .Method("GetFieldAsString", [=](T& s, DispatchArgs& a) { return Variant(s.GetFieldAsString(arg(a, 0))); })
      .Method("GetFieldName", [=](T& s, DispatchArgs& a) { return Variant(s.GetFieldName(index(a))); })
      .Method("GetFieldNoAsString", [=](T& s, DispatchArgs& a) { return Variant(s.GetFieldNoAsString(index(a))); })
      .Method("GetParamName", [=](T& s, DispatchArgs& a) { return Variant(s.GetParamName(index(a))); })
      .Method("GetParamAsString", [=](T& s, DispatchArgs& a) { return Variant(s.GetParamAsString(arg(a, 0))); })
      .Method("GetParamNoAsString", [=](T& s, DispatchArgs& a) { return Variant(s.GetParamNoAsString(index(a))); })
      .Method("Next", [](T& s, DispatchArgs&) { s.Next(); return Variant(); })
      .Method("Open", [](T& s, DispatchArgs&) { s.Open(); return Variant(); })
      .Method("GetParamCount", [](T& s, DispatchArgs&) { return Variant(s.GetParamCount()); })
      .Method("Prepare", [](T& s, DispatchArgs&) { s.Prepare(); return Variant(); })
      .Method("GetPrepared", [](T& s, DispatchArgs&) { return Variant(s.GetPrepared()); })
      .Method("SetDatabase", [](T& s, DispatchArgs& a) {
        s.SetDatabase(SafeCall([&] {
          Ref<IDacDatabase> db = Supports<IDacDatabase>(DispatchArg(a, 0).AsDispatch());
          // Tells two kinds of null apart: a clear argument passes on as "no database", while a
          // value that does not support IDacDatabase raises the cast error instead of being taken
          // for null.
          if (!db && !DispatchArg(a, 0).IsClear()) throw EIntfCastError("Interface not supported");
          return db;
        }));
        return Variant();
      })
      .Method("SetFieldAsString", [=](T& s, DispatchArgs& a) { s.SetFieldAsString(arg(a, 0), arg(a, 1)); return Variant(); })
      .Method("SetFieldNoAsString", [=](T& s, DispatchArgs& a) { s.SetFieldNoAsString(index(a), arg(a, 1)); return Variant(); })
      .Method("SetParamAsString", [=](T& s, DispatchArgs& a) { s.SetParamAsString(arg(a, 0), arg(a, 1)); return Variant(); })
      .Method("SetParamNoAsString", [=](T& s, DispatchArgs& a) { s.SetParamNoAsString(index(a), arg(a, 1)); return Variant(); })
      .Method("SetSQL", [=](T& s, DispatchArgs& a) { s.SetSQL(arg(a, 0)); return Variant(); })
      .Method("SetParamTypeNo", [=](T& s, DispatchArgs& a) { s.SetParamTypeNo(index(a), arg(a, 1)); return Variant(); })
      .Method("SetParamType", [=](T& s, DispatchArgs& a) { s.SetParamType(arg(a, 0), arg(a, 1)); return Variant(); })
      .Method("GetFieldTypeNo", [=](T& s, DispatchArgs& a) { return Variant(s.GetFieldTypeNo(index(a))); })
      .Method("GetFieldType", [=](T& s, DispatchArgs& a) { return Variant(s.GetFieldType(arg(a, 0))); })
      .Method("GetParamTypeNo", [=](T& s, DispatchArgs& a) { return Variant(s.GetParamTypeNo(index(a))); })
      .Method("GetParamType", [=](T& s, DispatchArgs& a) { return Variant(s.GetParamType(arg(a, 0))); })
      .Method("GetCommandType", [](T& s, DispatchArgs&) { return Variant(s.GetCommandType()); })
      .Method("SetCommandType", [=](T& s, DispatchArgs& a) { s.SetCommandType(arg(a, 0)); return Variant(); });
  return table;
}

}  // namespace voxa
