// TDacQuery: the query component: one statement with ":name" parameters on a TDacDatabase. It
// creates the driver query of its database's Middleware, sends the statement, prepares it,
// applies the parameter types and options of ParamTypes, runs it (Open for a result set, ExecSQL
// otherwise), reads fields and parameters by name or index, times its work, and names itself in
// failures. Pooled, it opens on a pool member of its own and executes on the master clone. It keeps
// its own copy of the parameter values and types it was given, and sets them again whenever the
// driver query has to prepare again (on another connection, or after a reconnect).
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "foundation/Stats.h"
#include "foundation/WideStrings.h"
#include "interfaces/IDacQuery.h"
#include "platform/rtl/Component.h"

namespace voxa {

class TDacDatabase;
class TDacQuery;

/// The kind of command a query holds (kept for streaming; never passed to the driver).
enum TDacCommandType : unsigned char { cmdQuery, cmdStoredProc, cmdTable, cmdText };
/// Called for each row that Open and Next reach; setting Skip moves on to the next row.
using TFetchEvent = std::function<void(TDacQuery& Query, bool& Skip)>;

class TDacQuery : public TComponent {
 public:
  /// Empty SQL and ParamTypes, command type cmdQuery, no database.
  explicit TDacQuery(TComponent* AOwner = nullptr);
  /// Detaches from the database.
  ~TDacQuery() override;

  /// Creates the driver query when needed and prepares it (the database must be open).
  void Prepare();
  /// Connects the database when needed, prepares, and opens the result set on its first row.
  void Open();
  /// Connects the database when needed, prepares, and executes the statement.
  void ExecSQL();
  /// Moves to the next row.
  void Next();
  /// Closes the result set (and gives back a pool member).
  void Close();
  /// A result set is held (False without a driver query).
  bool GetActive();
  /// Opens or closes; while loading only remembers a True value.
  void SetActive(bool Value);
  /// No current row; "Query is not ready" without a driver query.
  bool GetEof();
  int GetFieldCount();
  std::string GetFieldAsString(const std::string& FieldName);
  std::string GetFieldName(int Index);
  std::string GetFieldNoAsString(int Index);
  std::string GetParamName(int Index);
  std::string GetParamNoAsString(int Index);
  void SetParamAsString(const std::string& Name, const std::string& Value);
  void SetParamNoAsString(int Index, const std::string& Value);
  /// The portable type of a parameter by name, or a query option.
  void SetParamType(const std::string& Name, const std::string& Value);
  void SetParamTypeNo(int Index, const std::string& TypeName);
  std::string GetParamTypeNo(int Index);
  /// 0 without a driver query.
  int GetParamCount();
  /// False without a driver query.
  bool GetPrepared();

  TDacDatabase* GetDatabase() const noexcept { return FDatabase; }
  /// Closes, detaches from the old database and releases the driver query, then attaches.
  void SetDatabase(TDacDatabase* Value);
  /// The statement, one line per item; a change is sent to the driver query at once.
  TWideStrings& SQL() noexcept { return FSQL; }
  /// "Name=portable type" items and the options CursorLocation, CommandTimeout, LockType, ShowPlan.
  TWideStrings& ParamTypes() noexcept { return FParamTypes; }
  /// The driver query, or null.
  const Ref<IDacQuery>& GetQuery() const noexcept { return FQuery; }
  /// From Open to Close, or one ExecSQL; Fetches counts the rows reached.
  const TStats& Stats() const noexcept { return FStats; }
  /// Durations of the driver's Open.
  const TStats& OpenStats() const noexcept { return FOpenStats; }
  /// Pooled: the pool member the open result set holds, or null.
  TDacDatabase* GetPoolMember() const noexcept { return FMember; }
  /// Releases the driver query (and a pool member still held).
  void FreeQuery();
  /// Raises "Database not assigned for query <name>" without a database.
  void CheckDatabase();
  /// CheckDatabase, then "Query is not ready" without a driver query.
  void CheckQuery();

  TDacCommandType CommandType = cmdQuery;
  TFetchEvent OnFetch;

  const char* ClassName() const noexcept override { return "TDacQuery"; }

 protected:
  void Loaded() override;
  void Notification(TComponent* AComponent, TOperation Operation) override;

 private:
  void CreateQuery();
  void PrepareQuery();
  void GetPreparedQuery();
  void PrepareOn(const Ref<IDacDatabase>& Target);
  void ApplyParamTypes();
  void ClearGivenParams();
  void RememberValue(int Index, const std::string& Value);
  void AssignQuerySQL();
  void SQLChanged();
  void DoFetch();
  bool Pooled() const;
  void ReleaseMember();
  // Runs f; a failure gets the method's context "<Method> - <name><detail>", the detail made by
  // `Detail` only then (field and parameter reads run for every value).
  template <class D, class F>
  decltype(auto) WithContext(const char* Method, D&& Detail, F&& f);

  TDacDatabase* FDatabase = nullptr;
  Ref<IDacDatabase> FAttachedTo;  // the driver database the driver query is attached to
  TDacDatabase* FMember = nullptr;  // the pool member this query's open result set holds
  TStats FOpenStats;
  TWideStrings FParamTypes;
  Ref<IDacQuery> FQuery;
  TWideStrings FSQL;
  TStats FStats;
  bool FStreamedActive = false;
  // The parameter values, types and options given through this component, by index or in order.
  std::vector<std::optional<std::string>> FGivenValues;
  std::map<int, std::string> FGivenTypes;
  std::vector<std::pair<std::string, std::string>> FGivenTypeCalls;
};

}  // namespace voxa
