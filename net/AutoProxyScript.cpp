// Proxy scripts run by Duktape: one heap per loaded script, the standard helper functions
// written in the script language over four native resolution services.
#include "net/AutoProxyScript.h"

#include <duktape.h>
#include <time.h>

#include <memory>

#include "platform/script/DuktapeLimits.h"

namespace voxa {
namespace {

// The helpers every proxy script may call, over the native services __isResolvable,
// __myIpAddress, __dnsResolve and __isInNet.
constexpr const char* kHelpers = R"JS(
function isPlainHostName(host) { return String(host).indexOf('.') < 0; }
function dnsDomainIs(host, domain) {
  host = String(host); domain = String(domain);
  return host.length >= domain.length && host.substring(host.length - domain.length) == domain;
}
function localHostOrDomainIs(host, hostdom) {
  host = String(host); hostdom = String(hostdom);
  return host == hostdom || (host.indexOf('.') < 0 && hostdom.indexOf(host + '.') == 0);
}
function isResolvable(host) { return __isResolvable(String(host)); }
function dnsResolve(host) { return __dnsResolve(String(host)); }
function myIpAddress() { return __myIpAddress(); }
function isInNet(host, pattern, mask) {
  host = String(host);
  var address = /^\d{1,3}\.\d{1,3}\.\d{1,3}\.\d{1,3}$/.test(host) ? host : __dnsResolve(host);
  return address ? __isInNet(address, String(pattern), String(mask)) : false;
}
function dnsDomainLevels(host) { return String(host).split('.').length - 1; }
function shExpMatch(text, pattern) {
  var source = String(pattern).replace(/[.+^${}()|[\]\\]/g, '\\$&').replace(/\*/g, '.*').replace(/\?/g, '.');
  return new RegExp('^' + source + '$').test(String(text));
}
var __days = ['SUN', 'MON', 'TUE', 'WED', 'THU', 'FRI', 'SAT'];
var __months = ['JAN', 'FEB', 'MAR', 'APR', 'MAY', 'JUN', 'JUL', 'AUG', 'SEP', 'OCT', 'NOV', 'DEC'];
function __now(args) {
  var gmt = args.length > 0 && args[args.length - 1] === 'GMT';
  if (gmt) args = Array.prototype.slice.call(args, 0, args.length - 1);
  var d = new Date();
  return { args: Array.prototype.slice.call(args), day: gmt ? d.getUTCDay() : d.getDay(),
    date: gmt ? d.getUTCDate() : d.getDate(), month: gmt ? d.getUTCMonth() : d.getMonth(),
    year: gmt ? d.getUTCFullYear() : d.getFullYear(), hour: gmt ? d.getUTCHours() : d.getHours(),
    minute: gmt ? d.getUTCMinutes() : d.getMinutes(), second: gmt ? d.getUTCSeconds() : d.getSeconds() };
}
function __inRange(value, low, high) { return low <= high ? value >= low && value <= high : value >= low || value <= high; }
function weekdayRange() {
  var n = __now(arguments), a = n.args;
  var low = __days.indexOf(String(a[0]).toUpperCase());
  var high = a.length > 1 ? __days.indexOf(String(a[1]).toUpperCase()) : low;
  return low >= 0 && high >= 0 && __inRange(n.day, low, high);
}
function dateRange() {
  var n = __now(arguments), a = n.args;
  function key(parts, values) {
    var k = 0;
    for (var i = 0; i < parts.length; i++) k = k * 10000 + values[parts[i]];
    return k;
  }
  var lows = {}, highs = {}, parts = [];
  var half = a.length > 1 && a.length % 2 == 0 ? a.length / 2 : a.length;
  function read(list, into) {
    for (var i = 0; i < list.length; i++) {
      var v = list[i], m = __months.indexOf(String(v).toUpperCase());
      var part = m >= 0 ? 'month' : (typeof v === 'number' && v > 31 ? 'year' : 'date');
      into[part] = m >= 0 ? m : Number(v);
      if (into === lows) parts.push(part);
    }
  }
  read(a.slice(0, half), lows);
  read(half < a.length ? a.slice(half) : a.slice(0, half), highs);
  parts.sort(function (x, y) { return ['year', 'month', 'date'].indexOf(x) - ['year', 'month', 'date'].indexOf(y); });
  return __inRange(key(parts, n), key(parts, lows), key(parts, highs));
}
function timeRange() {
  var n = __now(arguments), a = n.args.map(Number);
  var now = n.hour * 3600 + n.minute * 60 + n.second;
  if (a.length == 1) return n.hour == a[0];
  if (a.length == 2) return __inRange(n.hour, a[0], a[1] - 1);
  if (a.length == 4) return __inRange(now, a[0] * 3600 + a[1] * 60, a[2] * 3600 + a[3] * 60 - 1);
  if (a.length == 6) return __inRange(now, a[0] * 3600 + a[1] * 60 + a[2], a[3] * 3600 + a[4] * 60 + a[5]);
  return false;
}
)JS";

struct TLoadedScript {
  DuktapeLimits limits{};
  duk_context* heap = nullptr;
  TAutoProxyHelperFunctions helpers{};
  long timeoutMs = 5000;
  ~TLoadedScript() {
    if (heap) duk_destroy_heap(heap);
  }
};

std::unique_ptr<TLoadedScript>& Loaded() {
  static std::unique_ptr<TLoadedScript> loaded;
  return loaded;
}

void StartClock(TLoadedScript& script) {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  script.limits.deadline_ns = now.tv_sec * 1000000000LL + now.tv_nsec + script.timeoutMs * 1000000LL;
}

TAutoProxyHelperFunctions& Helpers(duk_context*) { return Loaded()->helpers; }

duk_ret_t NativeIsResolvable(duk_context* ctx) {
  duk_push_boolean(ctx, Helpers(ctx).IsResolvable(duk_require_string(ctx, 0)));
  return 1;
}

duk_ret_t NativeDnsResolve(duk_context* ctx) {
  char buffer[256];
  unsigned size = sizeof buffer;
  if (Helpers(ctx).ResolveHostName(duk_require_string(ctx, 0), buffer, size) == 0) {
    duk_push_string(ctx, buffer);
  } else {
    duk_push_null(ctx);
  }
  return 1;
}

duk_ret_t NativeMyIpAddress(duk_context* ctx) {
  char buffer[256];
  unsigned size = sizeof buffer;
  duk_push_string(ctx, Helpers(ctx).GetIPAddress(buffer, size) == 0 ? buffer : "127.0.0.1");
  return 1;
}

duk_ret_t NativeIsInNet(duk_context* ctx) {
  duk_push_boolean(ctx, Helpers(ctx).IsInNet(duk_require_string(ctx, 0), duk_require_string(ctx, 1),
                                               duk_require_string(ctx, 2)));
  return 1;
}

// ---- protected calls -----------------------------------------------------------------------
// Every use of a heap runs inside one duk_safe_call: an error thrown outside one (by a getter,
// a conversion or a full heap) would reach the engine's fatal handler, which ends the process.
// These bodies run inside the engine's frames and therefore never let a C++ exception out.

// Loading: the native services, the helpers and the script, run once.
duk_ret_t LoadBody(duk_context* ctx, void* udata) {
  const auto& script = *static_cast<const std::string*>(udata);
  // The engine's own object gives nothing a proxy script needs (and would offer finalizers).
  duk_push_global_object(ctx);
  duk_del_prop_string(ctx, -1, "Duktape");
  const struct {
    const char* name;
    duk_c_function fn;
    duk_idx_t args;
  } natives[] = {{"__isResolvable", NativeIsResolvable, 1},
                 {"__dnsResolve", NativeDnsResolve, 1},
                 {"__myIpAddress", NativeMyIpAddress, 0},
                 {"__isInNet", NativeIsInNet, 3}};
  for (const auto& native : natives) {
    duk_push_c_function(ctx, native.fn, native.args);
    duk_put_prop_string(ctx, -2, native.name);
  }
  duk_pop(ctx);
  duk_eval_string_noresult(ctx, kHelpers);
  duk_eval_lstring_noresult(ctx, script.data(), script.size());
  return 0;
}

struct TQuery {
  const std::string& url;
  const std::string& host;
  bool missing = false;
};

// A query: FindProxyForURL(url, host) and its answer as a string.
duk_ret_t QueryBody(duk_context* ctx, void* udata) {
  auto& query = *static_cast<TQuery*>(udata);
  if (!duk_get_global_string(ctx, "FindProxyForURL") || !duk_is_function(ctx, -1)) {
    query.missing = true;
    return 0;
  }
  duk_push_lstring(ctx, query.url.data(), query.url.size());
  duk_push_lstring(ctx, query.host.data(), query.host.size());
  duk_call(ctx, 2);
  duk_to_string(ctx, -1);
  return 1;
}

duk_ret_t ToStringBody(duk_context* ctx, void*) {
  duk_to_string(ctx, -1);
  return 1;
}

// Runs `body` in one protected call with the heap's clock started. On success the string it
// left is copied to `result` (when given); on failure `errorText` gets the error's text.
bool Protected(TLoadedScript& script, duk_safe_call_function body, void* udata, std::string* result,
               std::string& errorText) {
  duk_context* ctx = script.heap;
  StartClock(script);
  const bool ok = duk_safe_call(ctx, body, udata, 0, 1) == DUK_EXEC_SUCCESS;
  duk_size_t length = 0;
  if (ok) {
    const char* text = duk_get_lstring(ctx, -1, &length);
    if (result && text) result->assign(text, length);
  } else if (voxa_duk_exec_timeout(&script.limits)) {
    // Past the deadline every further step fails too; the error may also come from a check
    // inside a regular expression, which reports itself as a stack limit.
    errorText = "RangeError: execution timeout";
  } else {
    // The error's own text may run script code (a toString of its own): a budget of its own.
    StartClock(script);
    const char* text = duk_safe_call(ctx, ToStringBody, nullptr, 1, 1) == DUK_EXEC_SUCCESS
                           ? duk_get_lstring(ctx, -1, &length)
                           : nullptr;
    errorText = text ? std::string(text, length) : std::string("the script failed");
  }
  duk_pop(ctx);
  return ok;
}

}  // namespace

std::mutex& AutoProxyScriptLock() {
  static std::mutex lock;
  return lock;
}

bool InternetInitializeAutoProxyDll(const std::string& Script, const TAutoProxyHelperFunctions& Helpers,
                                    long TimeoutMs, std::size_t MaxBytes, std::string& ErrorText) {
  auto script = std::make_unique<TLoadedScript>();
  script->helpers = Helpers;
  script->timeoutMs = TimeoutMs;
  script->limits.max_bytes = MaxBytes;
  script->heap = duk_create_heap(voxa_duk_alloc, voxa_duk_realloc, voxa_duk_free, &script->limits, nullptr);
  if (!script->heap) {
    ErrorText = "cannot create the script engine";
    return false;
  }
  Loaded() = std::move(script);
  if (!Protected(*Loaded(), LoadBody, const_cast<std::string*>(&Script), nullptr, ErrorText)) {
    Loaded().reset();
    return false;
  }
  return true;
}

bool InternetGetProxyInfo(const std::string& URL, const std::string& Host, std::string& Proxy, std::string& ErrorText) {
  TLoadedScript* script = Loaded().get();
  if (!script) {
    ErrorText = "no proxy script is loaded";
    return false;
  }
  TQuery query{URL, Host};
  std::string answer;
  if (!Protected(*script, QueryBody, &query, &answer, ErrorText)) return false;
  if (query.missing) {
    ErrorText = "the script has no function FindProxyForURL";
    return false;
  }
  Proxy = answer;
  return true;
}

void InternetDeInitializeAutoProxyDll() { Loaded().reset(); }

}  // namespace voxa
