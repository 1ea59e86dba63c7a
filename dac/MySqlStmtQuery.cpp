// TDacMySQLQuery in prepared mode: the statement is prepared on the server, each parameter is
// sent from a typed buffer and each row is fetched into one receiving buffer per field.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "dac/MySqlQuery.h"
#include "dac/MySqlValues.h"
#include "dac/ParamValues.h"
#include "platform/Exception.h"
#include "platform/rtl/DateTimeText.h"
#include "platform/rtl/FormatDateTime.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/SysUtils.h"

namespace voxa {

namespace {

// Long texts and blobs declare up to 4 GiB; their buffer starts at this size and a longer value
// is fetched whole for the row that holds it.
constexpr unsigned long kMaxBoundLength = 64 * 1024;

// substr clamps its count, so a text shorter than the prefix compares unequal instead of reading
// past its end.
bool StartsWith(std::string_view text, std::string_view prefix) noexcept {
  return text.substr(0, prefix.size()) == prefix;
}

// The width the client library writes for a fixed-width type, whatever the declared length.
unsigned long FixedWidth(int type) noexcept {
  switch (type) {
    case MYSQL_TYPE_TINY: return 1;
    case MYSQL_TYPE_SHORT: case MYSQL_TYPE_YEAR: return 2;
    case MYSQL_TYPE_LONG: case MYSQL_TYPE_INT24: case MYSQL_TYPE_FLOAT: return 4;
    case MYSQL_TYPE_DOUBLE: case MYSQL_TYPE_LONGLONG: return 8;
    default: return 0;
  }
}

template <class T>
T Read(const char* buffer) noexcept {
  // The buffers are plain bytes with no promised alignment for T, so the value is copied out
  // rather than read through a cast pointer.
  T value;
  std::memcpy(&value, buffer, sizeof value);
  return value;
}

std::string SqlTrimUpper(std::string_view sql) {
  // Blanks and control characters are cut from both ends. The cast to unsigned char keeps UTF-8
  // bytes from 0x80 up from counting as negative and being cut too.
  std::size_t b = 0, e = sql.size();
  while (b < e && static_cast<unsigned char>(sql[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(sql[e - 1]) <= ' ') --e;
  return WideUpperCase(sql.substr(b, e - b));
}

}  // namespace

// Frees the metadata and the statement, which are separate handles; nulling them lets a second
// call do nothing. Clearing FResultActive keeps Close41 from draining a statement that is gone.
void TDacMySQLQuery::ReleaseStatement() noexcept {
  if (FResultDescription) MySQLClient().mysql_free_result(FResultDescription);
  FResultDescription = nullptr;
  if (FStatement) MySQLClient().mysql_stmt_close(FStatement);
  FStatement = nullptr;
  FResultActive = false;
}

// Appends to the field list, binds, buffers and unsigned flags together, so one index reaches the
// same column in each. The bind gets no buffer address yet, because a later push_back can move the
// elements; Prepare41 sets the pointers after the last column.
void TDacMySQLQuery::AddResultField(const std::string& Item, int Type, unsigned long Length, bool Unsigned) {
  FFieldList.Add(Item);
  const std::size_t i = FResultBinds.size();
  FResultBinds.push_back(MYSQL_BIND{});
  FResultBuffers.emplace_back();
  FResultBuffers[i].Resize(Length);
  FResultUnsigned.push_back(Unsigned);
  MYSQL_BIND& bind = FResultBinds[i];
  bind.buffer_type = static_cast<enum_field_types>(Type);
  bind.buffer_length = Length;
}

// Turns FSQL into a server-side statement and lays out one receiving bind per result column, but
// sends no parameter values and runs nothing; Open41 and ExecSQL41 do that afterwards.
void TDacMySQLQuery::Prepare41() {
  ReleaseStatement();
  // Cleared before the steps that can throw, so a refused text or a placeholder mismatch leaves
  // the query marked as not prepared.
  FPrepared = false;
  MYSQL* connection = RequireConnection("TDacMySQLQuery.SetSQL - ");
  FStatement = VOXA_MYSQL(mysql_stmt_init)(connection);
  if (!FStatement) throw Exception(std::string("TDacMySQLQuery.SetSQL - ") + VOXA_MYSQL(mysql_error)(connection));
  if (VOXA_MYSQL(mysql_stmt_prepare)(FStatement, FSQL.data(), FSQL.size()) != 0)
    throw Exception(std::string("TDacMySQLQuery.Prepare41 - ") + VOXA_MYSQL(mysql_stmt_error)(FStatement));
  // The client reads as many parameter binds as the server counts placeholders: a bare "?"
  // written in the statement has no bind of ours.
  const unsigned long placeholders = VOXA_MYSQL(mysql_stmt_param_count)(FStatement);
  if (placeholders != static_cast<unsigned long>(FParams.Count()))
    throw Exception("TDacMySQLQuery.Prepare41 - The statement has " + std::to_string(placeholders) +
                    " placeholders for " + std::to_string(FParams.Count()) + " parameters");
  FPrepared = true;
  FPreparedGeneration = FDatabase->Queries().Generation();
  FFieldList.Clear();
  FResultBinds.clear();
  FResultBuffers.clear();
  FResultUnsigned.clear();
  const unsigned n = VOXA_MYSQL(mysql_stmt_field_count)(FStatement);
  if (n > 0) {
    FResultDescription = VOXA_MYSQL(mysql_stmt_result_metadata)(FStatement);
    if (!FResultDescription)
      throw Exception(std::string("TDacMySQLQuery.Prepare41 - ") + VOXA_MYSQL(mysql_stmt_error)(FStatement));
    for (unsigned i = 0; i < n; ++i) {
      const MYSQL_FIELD& field = *VOXA_MYSQL(mysql_fetch_field_direct)(FResultDescription, i);
      const std::string type = FFieldTypeNamer(field);
      unsigned long length = type == "DATE" ? sizeof(MYSQL_TIME) : field.length;
      // The cap comes first and the type's width second: a LONGTEXT declared at 4294967295 bytes
      // gets 65536, while an INT(1) declaring length 1 is raised to the 4 bytes the library
      // writes.
      if (length > kMaxBoundLength) length = kMaxBoundLength;
      if (length < FixedWidth(field.type)) length = FixedWidth(field.type);
      AddResultField(std::string(field.name) + "=" + type, field.type, length, (field.flags & UNSIGNED_FLAG) != 0);
    }
  } else if (StartsWith(SqlTrimUpper(FSQL), "EXPLAIN")) {
    // Used when the server announces no columns for an EXPLAIN at prepare time; the binds then
    // follow this list by position. A text over its 255 bytes is caught by the truncation path of
    // Fetch41.
    static const std::pair<const char*, int> explain[] = {
        {"id=INTEGER", MYSQL_TYPE_LONG},           {"select_type=VARCHAR", MYSQL_TYPE_VAR_STRING},
        {"table=VARCHAR", MYSQL_TYPE_VAR_STRING},  {"type=VARCHAR", MYSQL_TYPE_VAR_STRING},
        {"possible_keys=VARCHAR", MYSQL_TYPE_VAR_STRING}, {"key=VARCHAR", MYSQL_TYPE_VAR_STRING},
        {"key_len=INTEGER", MYSQL_TYPE_LONG},      {"ref=VARCHAR", MYSQL_TYPE_VAR_STRING},
        {"rows=INTEGER", MYSQL_TYPE_LONG},         {"Extra=VARCHAR", MYSQL_TYPE_VAR_STRING}};
    for (const auto& [item, type] : explain) AddResultField(item, type, type == MYSQL_TYPE_LONG ? 8 : 255, false);
  }
  // The vectors are complete: their element addresses are now stable for the binds.
  FNullFlags.assign(FResultBinds.size(), 0);
  FLengths.assign(FResultBinds.size(), 0);
  // resize alone would keep the pointers already there, so clearing first drops long values left
  // from the earlier statement.
  FLongValues.clear();
  FLongValues.resize(FResultBinds.size());
  for (std::size_t i = 0; i < FResultBinds.size(); ++i) {
    FResultBinds[i].buffer = FResultBuffers[i].data.get();
    FResultBinds[i].is_null = &FNullFlags[i];
    // The library writes the value's full length here even when it cuts the value to fit, which is
    // how Fetch41 finds the long ones.
    FResultBinds[i].length = &FLengths[i];
  }
}

// A typed parameter without a value is NULL; a value that does not convert is refused.
void TDacMySQLQuery::SetParamNoAsString41(int Index, const std::string& Value) {
  // An index outside the parameter list is ignored without an error; for the others FParamBinds
  // and FParamBuffers must already have a slot.
  if (Index < 0 || Index >= FParams.Count()) return;
  const std::string name = FParams.Name(Index);
  const std::string type = WideUpperCase(FParams.Type(Index));
  const TParamKind kind = ParamKindOf(type);
  // The new bind and buffer are built in locals and stored at the end, so a conversion that throws
  // leaves the parameter's former value in place.
  MYSQL_BIND bind{};
  Buffer buffer;
  // A bind holds only a pointer, so the value is copied from its local into a buffer that outlives
  // this call. Fixed-width types set no buffer_length, since buffer_type tells the library their
  // size.
  auto store = [&](const void* data, std::size_t size) {
    buffer.Resize(size);
    if (size) std::memcpy(buffer.data.get(), data, size);
    bind.buffer = buffer.data.get();
  };
  // An empty Text value fails this test and is sent as a string of length 0, not as NULL.
  if (kind != TParamKind::Text && Value.empty()) {
    bind.buffer_type = MYSQL_TYPE_NULL;
  } else if (kind == TParamKind::Integer) {
    const std::int32_t v = ParamAsInteger(name, Value);
    store(&v, sizeof v);
    bind.buffer_type = MYSQL_TYPE_LONG;
  } else if (kind == TParamKind::Int64) {
    const std::int64_t v = ParamAsInt64(name, Value);
    store(&v, sizeof v);
    bind.buffer_type = MYSQL_TYPE_LONGLONG;
  } else if (kind == TParamKind::Float) {
    const double v = ParamAsFloat(name, Value);
    store(&v, sizeof v);
    bind.buffer_type = MYSQL_TYPE_DOUBLE;
  } else if (kind == TParamKind::Date) {
    const TDateTime dt = ParamAsDateTime(name, Value);
    // n is the minute, as m is the month: 14:30:15 on 2024-03-05 gives h 14, n 30, s 15. ms is
    // decoded but not put into the bind.
    int y = 0, m = 0, d = 0, h = 0, n = 0, s = 0, ms = 0;
    DecodeDate(dt, y, m, d);
    DecodeTime(dt, h, n, s, ms);
    MYSQL_TIME t{};
    t.year = static_cast<unsigned>(y);
    t.month = static_cast<unsigned>(m);
    t.day = static_cast<unsigned>(d);
    t.hour = static_cast<unsigned>(h);
    t.minute = static_cast<unsigned>(n);
    t.second = static_cast<unsigned>(s);
    t.time_type = MYSQL_TIMESTAMP_DATETIME;
    store(&t, sizeof t);
    bind.buffer_type = MYSQL_TYPE_DATETIME;
  } else {
    // Money travels as digits, with no detour through a double: "12,5" becomes "12.5", bound as
    // MYSQL_TYPE_DECIMAL with length 4.
    const std::string text = kind == TParamKind::Money ? ParamAsNumberText(name, Value) : Value;
    store(text.data(), text.size());
    bind.buffer_type = kind == TParamKind::Money ? MYSQL_TYPE_DECIMAL : MYSQL_TYPE_VAR_STRING;
    bind.buffer_length = text.size();
  }
  FParamBinds[Index] = bind;
  // The bind already holds this buffer's address and relies on the move handing over the same
  // block, so the two must be replaced together.
  FParamBuffers[Index] = std::move(buffer);
}

// The library keeps the addresses and reads the values at mysql_stmt_execute, so FParamBuffers
// must stay unchanged between this call and the execute.
void TDacMySQLQuery::BindParams(const char* context, bool checked) {
  if (FParamBinds.empty()) return;
  const bool failed = VOXA_MYSQL(mysql_stmt_bind_param)(FStatement, FParamBinds.data()) != 0;
  if (failed && checked) throw Exception(std::string(context) + VOXA_MYSQL(mysql_stmt_error)(FStatement));
}

void TDacMySQLQuery::ExecSQL41() {
  // A statement set since the last Prepare, or prepared on an earlier connection, is prepared
  // first: the one prepared for an earlier text must not run.
  if (!PreparedOnThisConnection() || !FStatement) Prepare41();
  // Rows still pending from an earlier run would make the client refuse the execute as out of
  // sync. After a fresh Prepare41 the flag is already clear and this does nothing.
  Close41();
  BindParams("TDacMySQLQuery.ExecSQL41 - ", true);
  if (VOXA_MYSQL(mysql_stmt_execute)(FStatement) != 0)
    throw Exception(std::string("TDacMySQLQuery.ExecSQL41 - ") + VOXA_MYSQL(mysql_stmt_error)(FStatement));
  // Rows the statement returns are dropped, so the connection can take the next statement.
  DrainStatement();
}

// The statement's result and every further result (a CALL returns several) are dropped.
void TDacMySQLQuery::DrainStatement() noexcept {
  const TMySQLClient& c = MySQLClient();
  if (!FStatement || !c.mysql_stmt_free_result) return;
  c.mysql_stmt_free_result(FStatement);
  if (!c.mysql_stmt_more_results || !c.mysql_stmt_next_result) return;
  // mysql_stmt_next_result returns 0 when another result is ready, -1 when none is left and a
  // positive number on an error; the last two end the loop.
  while (c.mysql_stmt_more_results(FStatement) && c.mysql_stmt_next_result(FStatement) == 0)
    c.mysql_stmt_free_result(FStatement);
}

// One row into the buffers. A value longer than its buffer (a long text or blob) is fetched
// whole into a buffer of its own, so that it neither ends the rows nor comes back cut.
void TDacMySQLQuery::Fetch41(const char* context) {
  // Besides 1 for an error, the call returns 0 for a row, MYSQL_DATA_TRUNCATED for a row with a
  // value that did not fit, and MYSQL_NO_DATA after the last row.
  const int rc = VOXA_MYSQL(mysql_stmt_fetch)(FStatement);
  // A failed fetch (the connection broke under a server-side cursor) is an error, not the end.
  if (rc == 1) {
    FEndOfRows = true;
    throw Exception(context + std::string(VOXA_MYSQL(mysql_stmt_error)(FStatement)));
  }
  // A long value belongs to one row; left in place it would hide the next row's value, since
  // GetFieldNoAsString41 prefers it to the buffer.
  for (auto& value : FLongValues) value.reset();
  if (rc == MYSQL_DATA_TRUNCATED) {
    for (std::size_t i = 0; i < FResultBinds.size(); ++i) {
      // NULLs and values that fit need no second fetch. With a 65536-byte buffer, a text of 200000
      // bytes has FLengths 200000 and is fetched again from offset 0 into a string of that size.
      if (FNullFlags[i] || FLengths[i] <= FResultBinds[i].buffer_length) continue;
      auto value = std::make_unique<std::string>(FLengths[i], '\0');
      MYSQL_BIND bind{};
      bind.buffer_type = FResultBinds[i].buffer_type;
      bind.buffer = value->data();
      bind.buffer_length = FLengths[i];
      unsigned long length = 0;
      bind.length = &length;
      if (VOXA_MYSQL(mysql_stmt_fetch_column)(FStatement, &bind, static_cast<unsigned>(i), 0) != 0) {
        FEndOfRows = true;
        throw Exception(context + std::string(VOXA_MYSQL(mysql_stmt_error)(FStatement)));
      }
      FLongValues[i] = std::move(value);
    }
    FEndOfRows = false;
    return;
  }
  FEndOfRows = rc != 0;
}

void TDacMySQLQuery::Open41() {
  if (!PreparedOnThisConnection() || !FStatement) Prepare41();
  Close41();
  BindParams("TDacMySQLQuery.Open41 - ", false);
  if (VOXA_MYSQL(mysql_stmt_execute)(FStatement) != 0)
    throw Exception(std::string("TDacMySQLQuery.Open41 - ") + VOXA_MYSQL(mysql_stmt_error)(FStatement));
  // Set straight after the execute, so that if binding, storing or the first fetch throws, the
  // next Close41 still drains the result.
  FResultActive = true;
  if (!FResultBinds.empty() && VOXA_MYSQL(mysql_stmt_bind_result)(FStatement, FResultBinds.data()) != 0)
    throw Exception(std::string("TDacMySQLQuery.Open41 - ") + VOXA_MYSQL(mysql_stmt_error)(FStatement));
  // Unless the cursor is USESERVER, the whole result is copied to the client here. With USESERVER
  // the rows stay on the server until fetched, and the connection is busy until they are read or
  // drained.
  if (FCursorLocation != "USESERVER" && VOXA_MYSQL(mysql_stmt_store_result)(FStatement) != 0)
    throw Exception(std::string("TDacMySQLQuery.Open41 - ") + VOXA_MYSQL(mysql_stmt_error)(FStatement));
  Fetch41("TDacMySQLQuery.Open41 - ");
  // Without a first row the buffers hold nothing fetched, so the columns are marked NULL and
  // GetFieldNoAsString41 does not read them.
  if (FEndOfRows)
    for (my_bool& flag : FNullFlags) flag = 1;
}

void TDacMySQLQuery::Next41() {
  if (!FStatement || !FResultActive) {
    FEndOfRows = true;
    return;
  }
  Fetch41("TDacMySQLQuery.Next41 - ");
}

void TDacMySQLQuery::Close41() {
  if (FResultActive) DrainStatement();
  FResultActive = false;
}

std::string TDacMySQLQuery::GetFieldNoAsString41(int Index) {
  FieldItem(Index);
  if (Index >= static_cast<int>(FResultBinds.size())) return {};
  const MYSQL_BIND& bind = FResultBinds[Index];
  const char* buffer = FResultBuffers[Index].data.get();
  const bool isNull = FNullFlags[Index] != 0;
  const bool isUnsigned = FResultUnsigned[Index];
  switch (static_cast<int>(bind.buffer_type)) {
    case MYSQL_TYPE_TINY:
      if (isNull) return "0";
      // The byte 0xFF is 255 in an unsigned column and -1 in a signed one, so the column's flag
      // picks the type. A NULL number shows as "0", not as an empty text.
      return isUnsigned ? IntToStr(static_cast<int>(Read<std::uint8_t>(buffer))) : IntToStr(static_cast<int>(Read<std::int8_t>(buffer)));
    case MYSQL_TYPE_SHORT:
      if (isNull) return "0";
      return isUnsigned ? IntToStr(static_cast<int>(Read<std::uint16_t>(buffer))) : IntToStr(static_cast<int>(Read<std::int16_t>(buffer)));
    case MYSQL_TYPE_YEAR:
      return isNull ? "0" : IntToStr(static_cast<int>(Read<std::int16_t>(buffer)));
    case MYSQL_TYPE_LONG: case MYSQL_TYPE_INT24:
      if (isNull) return "0";
      // An unsigned value can reach 4294967295, beyond a 32-bit int, so it is widened to 64 bits
      // first.
      return isUnsigned ? IntToStr(static_cast<std::int64_t>(Read<std::uint32_t>(buffer))) : IntToStr(Read<std::int32_t>(buffer));
    case MYSQL_TYPE_LONGLONG:
      if (isNull) return "0";
      return isUnsigned ? std::to_string(Read<std::uint64_t>(buffer)) : IntToStr(Read<std::int64_t>(buffer));
    case MYSQL_TYPE_FLOAT: return isNull ? "0" : FloatToStr(static_cast<double>(Read<float>(buffer)));
    case MYSQL_TYPE_DOUBLE: return isNull ? "0" : FloatToStr(Read<double>(buffer));
    case MYSQL_TYPE_NULL: return {};
    case MYSQL_TYPE_DATE: {
      if (isNull) return {};
      const auto t = Read<MYSQL_TIME>(buffer);
      return DateToStr(EncodeDate(static_cast<int>(t.year), static_cast<int>(t.month), static_cast<int>(t.day)));
    }
    case MYSQL_TYPE_TIME: {
      if (isNull) return {};
      const auto t = Read<MYSQL_TIME>(buffer);
      const TDateTime time = EncodeTime(static_cast<int>(t.hour), static_cast<int>(t.minute), static_cast<int>(t.second), 0);
      return FormatDateTime(FormatSettings().ShortTimeFormat, time);
    }
    // A timestamp shows its time of day as a date-time column does, so that it is not lost.
    case MYSQL_TYPE_TIMESTAMP: case MYSQL_TYPE_NEWDATE: case MYSQL_TYPE_DATETIME: {
      if (isNull) return {};
      const auto t = Read<MYSQL_TIME>(buffer);
      return MySqlDateTimeDisplay(static_cast<int>(t.year), static_cast<int>(t.month), static_cast<int>(t.day),
                                  static_cast<int>(t.hour), static_cast<int>(t.minute), static_cast<int>(t.second));
    }
    default:
      if (isNull) return {};
      if (FLongValues[Index]) return *FLongValues[Index];
      // FLengths holds the full length, which can exceed the buffer, so taking the smaller number
      // keeps the copy inside it.
      return std::string(buffer, std::min<unsigned long>(FLengths[Index], bind.buffer_length));
  }
}

}  // namespace voxa
