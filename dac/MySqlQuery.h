// TDacMySQLQuery: the MySQL driver's query. In text mode (old servers) its parameters are
// escaped and substituted into the statement text on the client; in prepared mode the statement
// is prepared on the server and parameters and rows travel in typed buffers. Values are given
// and taken as text under the process-wide number and date formats.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dac/DacParamList.h"
#include "dac/MySqlDatabase.h"
#include "foundation/WideStrings.h"
#include "interfaces/IDacQuery.h"

namespace voxa {

class TDacMySQLQuery : public TAutoIntfObject<IDacQuery> {
 public:
  /// A detached query in text mode, with command type "QUERY".
  TDacMySQLQuery();
  /// Releases the result and the statement.
  ~TDacMySQLQuery() override;

  /// Installs text mode (statements sent as text with the values substituted).
  void SetMode323();
  /// Installs prepared mode (server-side prepared statements with typed buffers).
  void SetMode41();
  /// True in prepared mode.
  bool PreparedMode() const noexcept { return FPreparedMode; }
  /// The statement after the ":name" rewriting, with "?" placeholders.
  const std::string& SQL() const noexcept { return FSQL; }
  /// Text mode: the statement with the current values substituted, as Open and ExecSQL send it.
  std::string SubstituteParams();
  /// Called by the database before its connection closes: the result and the statement go.
  void ConnectionClosing() noexcept;

 protected:
  // IDacQuery
  void CloseImpl() override;
  void ExecSQLImpl() override;
  bool GetEofImpl() override;
  int GetFieldCountImpl() override;
  bool GetActiveImpl() override;
  std::string GetFieldAsStringImpl(const std::string& FieldName) override;
  std::string GetFieldNameImpl(int Index) override;
  std::string GetFieldNoAsStringImpl(int Index) override;
  std::string GetParamNameImpl(int Index) override;
  std::string GetParamAsStringImpl(const std::string& Name) override;
  std::string GetParamNoAsStringImpl(int Index) override;
  void NextImpl() override;
  void OpenImpl() override;
  int GetParamCountImpl() override;
  void PrepareImpl() override;
  bool GetPreparedImpl() override;
  void SetDatabaseImpl(const Ref<IDacDatabase>& Database) override;
  void SetFieldAsStringImpl(const std::string& FieldName, const std::string& Value) override;
  void SetFieldNoAsStringImpl(int Index, const std::string& Value) override;
  void SetParamAsStringImpl(const std::string& Name, const std::string& Value) override;
  void SetParamNoAsStringImpl(int Index, const std::string& Value) override;
  void SetSQLImpl(const std::string& SQL) override;
  void SetParamTypeNoImpl(int Index, const std::string& TypeName) override;
  void SetParamTypeImpl(const std::string& Name, const std::string& Value) override;
  std::string GetFieldTypeNoImpl(int Index) override;
  std::string GetFieldTypeImpl(const std::string& FieldName) override;
  std::string GetParamTypeNoImpl(int Index) override;
  std::string GetParamTypeImpl(const std::string& Name) override;
  std::string GetCommandTypeImpl() override;
  void SetCommandTypeImpl(const std::string& Value) override;

 private:
  // A receiving or sending buffer; new[] storage is aligned for the client's binary records.
  struct Buffer {
    std::unique_ptr<char[]> data;
    std::size_t size = 0;
    void Resize(std::size_t n);
  };

  MYSQL* RequireConnection(const char* context) const;
  const std::string& FieldItem(int Index) const;

  void Close323();
  void DrainResults() noexcept;
  std::string Replacement(MYSQL* Connection, int Index);
  void ExecSQL323();
  void Open323();
  void Next323();
  std::string GetFieldNoAsString323(int Index);
  void SetParamNoAsString323(int Index, const std::string& Value);
  std::string EscapedLiteral(MYSQL* Connection, const std::string& Value) const;

  void Close41();
  void ExecSQL41();
  void Open41();
  void Next41();
  void Prepare41();
  std::string GetFieldNoAsString41(int Index);
  void SetParamNoAsString41(int Index, const std::string& Value);
  void ReleaseStatement() noexcept;
  void BindParams(const char* context, bool checked);
  void Fetch41(const char* context);
  void DrainStatement() noexcept;
  bool PreparedOnThisConnection() const noexcept;
  void AddResultField(const std::string& Item, int Type, unsigned long Length, bool Unsigned);

  // Declared first so that the database, and with it the connection, outlives the statement.
  Ref<IDacDatabase> FDatabaseRef;
  TDacMySQLDatabase* FDatabase = nullptr;
  bool FPreparedMode = false;
  TMySQLFieldTypeNamer FFieldTypeNamer = MySQLFieldType323ToSQLType;
  std::string FCommandType = "QUERY";
  std::string FCursorLocation;
  TWideStrings FFieldList;
  TDacParamList FParams;
  std::unique_ptr<TWideStrings> FParamValues;
  bool FPrepared = false;
  std::uint64_t FPreparedGeneration = 0;
  std::string FSQL;
  // The statement as given, the dialect it was scanned in, and where each placeholder stands.
  std::string FGivenSQL;
  TSqlDialect FScanDialect;
  std::vector<std::size_t> FPlaceholders;

  // Text mode.
  MYSQL_RES* FResult = nullptr;
  bool FUnbuffered = false;  // FResult is read row by row from the server
  MYSQL_ROW FRow = nullptr;
  std::vector<int> FResultTypes;

  // Prepared mode.
  MYSQL_STMT* FStatement = nullptr;
  MYSQL_RES* FResultDescription = nullptr;
  bool FResultActive = false;
  bool FEndOfRows = false;
  std::vector<MYSQL_BIND> FResultBinds;
  std::vector<Buffer> FResultBuffers;
  std::vector<my_bool> FNullFlags;
  std::vector<unsigned long> FLengths;
  std::vector<bool> FResultUnsigned;
  // Values longer than their bound buffer, fetched whole for the current row.
  std::vector<std::unique_ptr<std::string>> FLongValues;
  std::vector<MYSQL_BIND> FParamBinds;
  std::vector<Buffer> FParamBuffers;
};

}  // namespace voxa
