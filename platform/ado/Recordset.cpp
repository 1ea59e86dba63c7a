// Recordset and Field: rows of a statement, moves, values and edits written back.
#include "platform/ado/Recordset.h"

#include "platform/ado/Command.h"
#include "platform/ado/Connection.h"
#include "platform/ado/detail/Backend.h"
#include "platform/ado/detail/Session.h"
#include "platform/rtl/SysUtils.h"

namespace voxa::ado {

namespace {

// Runs a statement and serves its rows in one of two ways, chosen by CursorLocation when Execute
// runs. A client cursor copies the rows into values_ and moves by changing position_; a server
// cursor keeps statement_ and fetches one row per MoveNext. Field holds no data and passes its
// calls to its recordset. Edits gather in edits_, where CurrentValue looks first, and reach the
// table through Update, which FlushEdits calls before the row changes. While serverEof_ is false,
// a server cursor holds statement_; at the end it lets go of it.
constexpr const char* kNoBackward = "Rowset does not support fetching backward.";

}  // namespace

// ---- Field ----

const std::string& Field::Name() const { return rs_->FieldInfo(index_).Name; }
DataTypeEnum Field::Type() const { return rs_->FieldInfo(index_).Info.Type; }
int Field::DefinedSize() const { return rs_->FieldInfo(index_).Info.DefinedSize; }
int Field::Precision() const { return rs_->FieldInfo(index_).Info.Precision; }
int Field::NumericScale() const { return rs_->FieldInfo(index_).Info.NumericScale; }
Variant Field::Value() const { return rs_->CurrentValue(index_); }

void Field::SetValue(const Variant& value) {
  // Checked before the lock type, so at BOF or EOF the caller gets the no-current-record error
  // even on a read-only recordset.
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
    // Resets the statement held here before its pointer is overwritten below.
    Close();
    CursorLocation = other.CursorLocation;
    CursorType = other.CursorType;
    LockType = other.LockType;
    session_ = std::move(other.session_);
    statement_ = std::move(other.statement_);
    fields_ = std::move(other.fields_);
    values_ = std::move(other.values_);
    rowCount_ = other.rowCount_;
    position_ = other.position_;
    open_ = other.open_;
    server_ = other.server_;
    serverEof_ = other.serverEof_;
    edits_ = std::move(other.edits_);
    // The pointers in other are already empty, so this resets nothing now owned here; it clears
    // the copied flags and counts, leaving other closed.
    other.Close();
  }
  return *this;
}

void Recordset::Open(Command& source, CursorTypeEnum cursorType, LockTypeEnum lockType, CommandTypeEnum options) {
  // Closing before the prepare means that a failure there leaves the recordset closed, not showing
  // its old rows.
  Close();
  if (cursorType != adOpenUnspecified) CursorType = cursorType;
  if (lockType != adLockUnspecified) LockType = lockType;
  auto statement = source.PrepareAndBind(options == adCmdUnspecified ? source.CommandType : options);
  Execute(source.session_, std::move(statement), nullptr, source.CommandTimeout);
}

void Recordset::Open(std::string_view sql, Connection& connection, CursorTypeEnum cursorType, LockTypeEnum lockType,
                     CommandTypeEnum options) {
  Command command(connection);
  command.CommandText = std::string(sql);
  command.CommandType = options == adCmdUnspecified ? adCmdText : options;
  // adCmdUnspecified makes the other overload use the CommandType set just above.
  Open(command, cursorType, lockType, adCmdUnspecified);
}

void Recordset::Execute(const std::shared_ptr<detail::Session>& session, std::shared_ptr<detail::Statement> statement,
                        long long* recordsAffected, int timeoutSeconds) {
  Close();
  // False means there are no rows to serve; the recordset then stays closed, as Close left it.
  if (!statement->Execute(recordsAffected, timeoutSeconds)) {
    statement->Reset();
    return;
  }
  try {
    bool onRow = statement->Fetch();
    fields_ = statement->Columns();
    position_ = 0;
    if (CursorLocation == adUseClient) {
      server_ = false;
      CursorType = adOpenStatic;
      values_.reserve(fields_.size());  // a lookup's one row in one allocation
      // The first row was already fetched above, so each pass stores a row before fetching the
      // next.
      for (; onRow; onRow = statement->Fetch()) ReadRow(*statement);
      statement->Reset();
    } else {
      server_ = true;
      CursorType = adOpenForwardOnly;
      serverEof_ = !onRow;
      if (serverEof_) {
        statement->Reset();
      } else {
        // Must be set before the move below, which leaves the local pointer null.
        statement->InUse = true;
        statement_ = std::move(statement);
      }
    }
  } catch (...) {
    // Drops rows read so far, so a failure halfway never shows as a short but open recordset.
    Close();
    throw;
  }
  session_ = session;
  open_ = true;
}

// Needs fields_ filled first, since it sets how many values make up a row.
void Recordset::ReadRow(detail::Statement& statement) {
  for (std::size_t i = 0; i < fields_.size(); ++i)
    values_.push_back(statement.Value(static_cast<int>(i), fields_[i].Info.Type));
  ++rowCount_;
}

Variant& Recordset::StoredValue(int index) {
  // Rows lie end to end: with 3 fields, position 2 and index 1 give slot 2 * 3 + 1 = 7. The caller
  // must be on a row, as nothing is checked here.
  return values_[static_cast<std::size_t>(position_) * fields_.size() + static_cast<std::size_t>(index)];
}

void Recordset::Close() noexcept {
  edits_.clear();
  if (statement_) statement_->Reset();
  statement_.reset();
  session_.reset();
  values_.clear();
  rowCount_ = 0;
  fields_.clear();
  open_ = false;
  server_ = false;
  serverEof_ = true;
  position_ = 0;
}

ObjectStateEnum Recordset::State() const noexcept {
  if (!open_) return adStateClosed;
  // A server cursor counts as closed once its statement is finalised under it. After the last row
  // statement_ is null, and the recordset stays open so that Eof can still answer.
  if (server_ && statement_ && !statement_->IsLive()) return adStateClosed;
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
  return rowCount_ == 0 || position_ >= rowCount_;
}

bool Recordset::Bof() const {
  RequireOpen();
  // True only for an empty result: StepServer raises position_ before fetching, so after a single
  // row it is 1 at the end and Bof stays false.
  if (server_) return serverEof_ && position_ == 0;
  return rowCount_ == 0 || position_ < 0;
}

void Recordset::StepServer() {
  ++position_;
  bool onRow = false;
  try {
    onRow = statement_->Fetch();
  } catch (...) {
    serverEof_ = true;
    statement_.reset();
    throw;
  }
  if (onRow) return;
  serverEof_ = true;
  statement_->Reset();
  statement_.reset();
}

void Recordset::MoveNext() {
  // Edits belong to the row at position_, so they are written before it changes. If Update raises,
  // the recordset stays on that row with its edits kept.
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
  // From the first row this gives -1, which is BOF, and a further call raises. From EOF with 3
  // rows it goes from 3 to 2, the last row.
  --position_;
}

void Recordset::MoveFirst() {
  RequireOpen();
  if (server_) {
    // A server cursor still on its first row, or empty, has nothing to do; after one MoveNext the
    // first row is gone.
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
  position_ = rowCount_ - 1;
  if (position_ < 0) position_ = 0;
}

long long Recordset::RecordCount() const {
  RequireOpen();
  return server_ ? -1 : rowCount_;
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
  // A pending edit wins over the stored value, so a caller reads back what it has just set.
  if (auto it = edits_.find(index); it != edits_.end()) return it->second;
  if (server_) return statement_->Value(index, fields_[static_cast<std::size_t>(index)].Info.Type);
  return StoredValue(index);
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
  rs.values_.reserve(rows.size() * rs.fields_.size());
  for (std::vector<Variant>& row : rows) {
    // Short rows are padded with default Variants and long ones cut, because StoredValue relies on
    // each row having exactly one value per field.
    row.resize(rs.fields_.size());
    for (Variant& value : row) rs.values_.push_back(std::move(value));
  }
  rs.rowCount_ = static_cast<long long>(rows.size());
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
  // A recordset made by FromRows has no session, so it cannot be written back.
  if (!session_) throw EADOError("Insufficient base table information for updating or refreshing.");

  detail::Backend& db = session_->Db();
  const std::vector<std::string> keyColumns = db.PrimaryKeyColumns(table);
  auto findField = [&](const std::string& column) {
    for (std::size_t i = 0; i < fields_.size(); ++i)
      if (fields_[i].BaseTable == table && SameText(fields_[i].BaseColumn, column)) return static_cast<int>(i);
    return -1;
  };
  std::vector<int> keyFields;
  for (const std::string& column : keyColumns) {
    const int f = findField(column);
    if (f < 0) {
      // Part of a composite key could match several rows, so an incomplete key is dropped in
      // favour of the fallback below.
      keyFields.clear();
      break;
    }
    keyFields.push_back(f);
  }
  // The edited fields belong to this table, so the fallback finds at least one column and WHERE is
  // never left empty.
  if (keyFields.empty())
    for (std::size_t i = 0; i < fields_.size(); ++i)
      if (fields_[i].BaseTable == table) keyFields.push_back(static_cast<int>(i));

  // A key column that holds Null is matched with IS NULL; every value is bound.
  auto keyIsNull = [&](int f) {
    return (server_ ? CurrentValue(f) : StoredValue(f)).IsNull();
  };
  std::string sql = "UPDATE " + db.QuoteIdentifier(table) + " SET ";
  bool first = true;
  // The map iterates by field index, here and in the bind loop below, so values meet their
  // placeholders in the same order. Editing fields 1 and 2 with key field 0 binds the edits as 1
  // and 2 and the key as 3.
  for (const auto& [index, value] : edits_) {
    sql += (first ? "" : ", ") + db.QuoteIdentifier(fields_[static_cast<std::size_t>(index)].BaseColumn) + " = ?";
    first = false;
  }
  sql += " WHERE ";
  first = true;
  for (int f : keyFields) {
    sql += (first ? "" : " AND ") + db.QuoteIdentifier(fields_[static_cast<std::size_t>(f)].BaseColumn) +
           (keyIsNull(f) ? " IS NULL" : " = ?");
    first = false;
  }
  auto update = session_->Prepare(sql);
  int bind = 1;
  for (const auto& [index, value] : edits_) update->Bind(bind++, value, fields_[static_cast<std::size_t>(index)].Info.Type);
  for (int f : keyFields) {
    // IS NULL put no placeholder in the text, so bind must not advance for this field.
    if (keyIsNull(f)) continue;
    const DataTypeEnum type = fields_[static_cast<std::size_t>(f)].Info.Type;
    if (server_)
      update->BindColumnOf(bind++, *statement_, f, type);
    else
      update->Bind(bind++, StoredValue(f), type);
  }
  long long changed = 0;
  update->Execute(&changed, 0);
  update->Reset();
  // Raised before edits_ is cleared, so the edits stay pending until the caller retries, calls
  // CancelUpdate or closes.
  if (changed == 0)
    throw EADOError("Row cannot be located for updating. Some values may have been changed since it was last read.");
  if (!server_)
    for (const auto& [index, value] : edits_) StoredValue(index) = value;
  edits_.clear();
}

}  // namespace voxa::ado
