// Recordset and Field: rows of a statement, moves, values and edits written back.
#include "platform/ado/Recordset.h"

#include <sqlite3.h>

#include "platform/ado/Command.h"
#include "platform/ado/Connection.h"
#include "platform/ado/Session.h"
#include "platform/rtl/SysUtils.h"

namespace voxa::ado {

namespace {

constexpr const char* kNoBackward = "Rowset does not support fetching backward.";

std::string QuoteName(const std::string& name) {
  std::string quoted = "\"";
  for (char c : name) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

// Raises the statement's error after putting it back in a reusable state.
[[noreturn]] void RaiseStepError(const std::shared_ptr<detail::Session>& session, detail::Statement& statement) {
  sqlite3* db = session->Db();
  const EADOError error(sqlite3_errmsg(db), sqlite3_extended_errcode(db));
  statement.Reset();
  throw error;
}

}  // namespace

// ---- Field ----

const std::string& Field::Name() const { return rs_->FieldInfo(index_).Name; }
DataTypeEnum Field::Type() const { return rs_->FieldInfo(index_).Info.Type; }
int Field::DefinedSize() const { return rs_->FieldInfo(index_).Info.DefinedSize; }
int Field::Precision() const { return rs_->FieldInfo(index_).Info.Precision; }
int Field::NumericScale() const { return rs_->FieldInfo(index_).Info.NumericScale; }
Variant Field::Value() const { return rs_->CurrentValue(index_); }

void Field::SetValue(const Variant& value) {
  rs_->RequireCurrentRow();
  if (rs_->LockType == adLockReadOnly || rs_->LockType == adLockUnspecified)
    throw EADOError(
        "Current Recordset does not support updating. This may be a limitation of the provider, or of the selected locktype.");
  rs_->edits_[index_] = value;
}

// ---- Recordset ----

Recordset::Recordset() = default;
Recordset::~Recordset() { Close(); }
Recordset::Recordset(Recordset&& other) noexcept { *this = std::move(other); }
Recordset& Recordset::operator=(Recordset&& other) noexcept {
  if (this != &other) {
    Close();
    CursorLocation = other.CursorLocation;
    CursorType = other.CursorType;
    LockType = other.LockType;
    session_ = std::move(other.session_);
    statement_ = std::move(other.statement_);
    fields_ = std::move(other.fields_);
    rows_ = std::move(other.rows_);
    position_ = other.position_;
    open_ = other.open_;
    server_ = other.server_;
    serverEof_ = other.serverEof_;
    edits_ = std::move(other.edits_);
    other.Close();
  }
  return *this;
}

void Recordset::Open(Command& source, CursorTypeEnum cursorType, LockTypeEnum lockType, CommandTypeEnum options) {
  Close();
  if (cursorType != adOpenUnspecified) CursorType = cursorType;
  if (lockType != adLockUnspecified) LockType = lockType;
  auto statement = source.PrepareAndBind(options == adCmdUnspecified ? source.CommandType : options);
  Execute(source.session_, std::move(statement), nullptr);
}

void Recordset::Open(std::string_view sql, Connection& connection, CursorTypeEnum cursorType, LockTypeEnum lockType,
                     CommandTypeEnum options) {
  Command command(connection);
  command.CommandText = std::string(sql);
  command.CommandType = options == adCmdUnspecified ? adCmdText : options;
  Open(command, cursorType, lockType, adCmdUnspecified);
}

void Recordset::Execute(const std::shared_ptr<detail::Session>& session, std::shared_ptr<detail::Statement> statement,
                        long long* recordsAffected) {
  Close();
  sqlite3_stmt* stmt = statement->Get();
  int rc = sqlite3_step(stmt);
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) RaiseStepError(session, *statement);
  const bool hasColumns = sqlite3_column_count(stmt) > 0;
  if (recordsAffected) *recordsAffected = hasColumns ? -1 : sqlite3_changes64(session->Db());
  if (!hasColumns) {
    statement->Reset();
    return;
  }
  session_ = session;
  ReadFieldMeta(stmt, rc == SQLITE_ROW);
  position_ = 0;
  if (CursorLocation == adUseClient) {
    server_ = false;
    CursorType = adOpenStatic;
    while (rc == SQLITE_ROW) {
      rows_.push_back(ReadRow(stmt));
      rc = sqlite3_step(stmt);
    }
    if (rc != SQLITE_DONE) {
      rows_.clear();
      fields_.clear();
      RaiseStepError(session, *statement);
    }
    statement->Reset();
  } else {
    server_ = true;
    CursorType = adOpenForwardOnly;
    serverEof_ = rc != SQLITE_ROW;
    if (serverEof_) {
      statement->Reset();
    } else {
      statement->InUse = true;
      statement_ = std::move(statement);
    }
  }
  open_ = true;
}

void Recordset::ReadFieldMeta(sqlite3_stmt* stmt, bool haveRow) {
  const int count = sqlite3_column_count(stmt);
  fields_.clear();
  fields_.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    FieldMeta meta;
    meta.Name = sqlite3_column_name(stmt, i);
    if (const char* declared = sqlite3_column_decltype(stmt, i))
      meta.Info = FieldTypeFromDeclared(declared);
    else if (haveRow)
      meta.Info = FieldTypeFromValue(sqlite3_column_type(stmt, i), sqlite3_column_int64(stmt, i));
    if (const char* table = sqlite3_column_table_name(stmt, i)) meta.BaseTable = table;
    if (const char* column = sqlite3_column_origin_name(stmt, i)) meta.BaseColumn = column;
    fields_.push_back(std::move(meta));
  }
}

std::vector<Variant> Recordset::ReadRow(sqlite3_stmt* stmt) const {
  std::vector<Variant> row;
  row.reserve(fields_.size());
  for (std::size_t i = 0; i < fields_.size(); ++i) row.push_back(ReadColumnValue(stmt, static_cast<int>(i), fields_[i].Info.Type));
  return row;
}

void Recordset::Close() noexcept {
  edits_.clear();
  if (statement_) statement_->Reset();
  statement_.reset();
  session_.reset();
  rows_.clear();
  fields_.clear();
  open_ = false;
  server_ = false;
  serverEof_ = true;
  position_ = 0;
}

ObjectStateEnum Recordset::State() const noexcept {
  if (!open_) return adStateClosed;
  if (server_ && statement_ && statement_->Get() == nullptr) return adStateClosed;
  return adStateOpen;
}

void Recordset::RequireOpen() const {
  if (State() != adStateOpen) throw EADOError(kObjectClosed);
}

void Recordset::RequireCurrentRow() const {
  if (Eof() || Bof()) throw EADOError(kNoCurrentRecord);
}

bool Recordset::Eof() const {
  RequireOpen();
  if (server_) return serverEof_;
  return rows_.empty() || position_ >= static_cast<long long>(rows_.size());
}

bool Recordset::Bof() const {
  RequireOpen();
  if (server_) return serverEof_ && position_ == 0;
  return rows_.empty() || position_ < 0;
}

void Recordset::StepServer() {
  const int rc = sqlite3_step(statement_->Get());
  if (rc == SQLITE_ROW) {
    ++position_;
    return;
  }
  serverEof_ = true;
  ++position_;
  auto statement = std::move(statement_);
  if (rc != SQLITE_DONE) RaiseStepError(session_, *statement);
  statement->Reset();
}

void Recordset::MoveNext() {
  FlushEdits();
  if (Eof()) throw EADOError(kNoCurrentRecord);
  if (server_)
    StepServer();
  else
    ++position_;
}

void Recordset::MovePrevious() {
  RequireOpen();
  if (server_) throw EADOError(kNoBackward);
  FlushEdits();
  if (Bof()) throw EADOError(kNoCurrentRecord);
  --position_;
}

void Recordset::MoveFirst() {
  RequireOpen();
  if (server_) {
    if (position_ != 0) throw EADOError(kNoBackward);
    return;
  }
  FlushEdits();
  position_ = 0;
}

void Recordset::MoveLast() {
  RequireOpen();
  if (server_) throw EADOError(kNoBackward);
  FlushEdits();
  position_ = static_cast<long long>(rows_.size()) - 1;
  if (position_ < 0) position_ = 0;
}

long long Recordset::RecordCount() const {
  RequireOpen();
  return server_ ? -1 : static_cast<long long>(rows_.size());
}

int Recordset::FieldCount() const {
  RequireOpen();
  return static_cast<int>(fields_.size());
}

Field Recordset::Fields(int index) {
  RequireOpen();
  if (index < 0 || index >= static_cast<int>(fields_.size())) throw EADOError(kItemNotFound);
  return Field(*this, index);
}

Field Recordset::Fields(std::string_view name) {
  RequireOpen();
  for (std::size_t i = 0; i < fields_.size(); ++i)
    if (SameText(fields_[i].Name, name)) return Field(*this, static_cast<int>(i));
  throw EADOError(kItemNotFound);
}

const FieldMeta& Recordset::FieldInfo(int index) const {
  RequireOpen();
  if (index < 0 || index >= static_cast<int>(fields_.size())) throw EADOError(kItemNotFound);
  return fields_[static_cast<std::size_t>(index)];
}

Variant Recordset::CurrentValue(int index) const {
  RequireCurrentRow();
  if (auto it = edits_.find(index); it != edits_.end()) return it->second;
  if (server_) return ReadColumnValue(statement_->Get(), index, fields_[static_cast<std::size_t>(index)].Info.Type);
  return rows_[static_cast<std::size_t>(position_)][static_cast<std::size_t>(index)];
}

Recordset Recordset::NextRecordset() {
  RequireOpen();
  return Recordset();
}

Recordset Recordset::FromRows(std::vector<FieldMeta> fields, std::vector<std::vector<Variant>> rows) {
  Recordset rs;
  rs.CursorLocation = adUseClient;
  rs.CursorType = adOpenStatic;
  rs.fields_ = std::move(fields);
  rs.rows_ = std::move(rows);
  rs.open_ = true;
  return rs;
}

void Recordset::FlushEdits() {
  if (!edits_.empty()) Update();
}

void Recordset::Update() {
  if (edits_.empty()) return;
  RequireCurrentRow();
  // Every edited field must come from one table; the row is found by that table's primary key
  // when the recordset holds all of it, else by every column of that table it holds.
  const std::string& table = fields_[static_cast<std::size_t>(edits_.begin()->first)].BaseTable;
  for (const auto& [index, value] : edits_)
    if (table.empty() || fields_[static_cast<std::size_t>(index)].BaseTable != table)
      throw EADOError("Insufficient base table information for updating or refreshing.");
  if (!session_) throw EADOError("Insufficient base table information for updating or refreshing.");

  std::vector<std::string> keyColumns;
  {
    auto info = session_->Prepare("SELECT name FROM pragma_table_info(?) WHERE pk > 0 ORDER BY pk");
    sqlite3_bind_text(info->Get(), 1, table.c_str(), -1, SQLITE_TRANSIENT);
    while (sqlite3_step(info->Get()) == SQLITE_ROW)
      keyColumns.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(info->Get(), 0)));
  }
  auto findField = [&](const std::string& column) {
    for (std::size_t i = 0; i < fields_.size(); ++i)
      if (fields_[i].BaseTable == table && SameText(fields_[i].BaseColumn, column)) return static_cast<int>(i);
    return -1;
  };
  std::vector<int> keyFields;
  for (const std::string& column : keyColumns) {
    const int f = findField(column);
    if (f < 0) {
      keyFields.clear();
      break;
    }
    keyFields.push_back(f);
  }
  if (keyFields.empty())
    for (std::size_t i = 0; i < fields_.size(); ++i)
      if (fields_[i].BaseTable == table) keyFields.push_back(static_cast<int>(i));

  std::string sql = "UPDATE " + QuoteName(table) + " SET ";
  bool first = true;
  for (const auto& [index, value] : edits_) {
    sql += (first ? "" : ", ") + QuoteName(fields_[static_cast<std::size_t>(index)].BaseColumn) + " = ?";
    first = false;
  }
  sql += " WHERE ";
  first = true;
  for (int f : keyFields) {
    sql += (first ? "" : " AND ") + QuoteName(fields_[static_cast<std::size_t>(f)].BaseColumn) + " IS ?";
    first = false;
  }
  auto update = session_->Prepare(sql);
  int bind = 1;
  for (const auto& [index, value] : edits_)
    BindParameterValue(update->Get(), bind++, value, fields_[static_cast<std::size_t>(index)].Info.Type);
  for (int f : keyFields) {
    if (server_)
      sqlite3_bind_value(update->Get(), bind++, sqlite3_column_value(statement_->Get(), f));
    else
      BindParameterValue(update->Get(), bind++, rows_[static_cast<std::size_t>(position_)][static_cast<std::size_t>(f)],
                         fields_[static_cast<std::size_t>(f)].Info.Type);
  }
  if (sqlite3_step(update->Get()) != SQLITE_DONE) RaiseStepError(session_, *update);
  if (sqlite3_changes64(session_->Db()) == 0)
    throw EADOError("Row cannot be located for updating. Some values may have been changed since it was last read.");
  if (!server_)
    for (const auto& [index, value] : edits_) rows_[static_cast<std::size_t>(position_)][static_cast<std::size_t>(index)] = value;
  edits_.clear();
}

}  // namespace voxa::ado
