#!/usr/bin/env bash
# voxa-server on a copy of the errors configuration: messages in two languages, the error page
# FormError of the administration pool, the SOAP fault, and request error files that show none of
# the secrets the settings, cookies, headers and form carried.
set -euo pipefail
build=${1:?usage: errorpages_test.sh BUILD}
here=$(cd "$(dirname "$0")" && pwd)
. "$here/VoxaServer.sh"

cp -r "$here/data/errors/server" "$work/config"
cp "$here/data/messages/Messages.xml" "$work/config/"
start_server "$work/config"
get() { curl -s --noproxy '*' -D "$work/head" -o "$work/body" -w '%{http_code}' "$@"; }

# Messages in the request's language, else in English.
[ "$(get "$url/Greet?VOXA_Info=GREETING&UserName=Ana&VOXA_Language=FRENCH")" = 200 ] || fail "Greet FRENCH"
grep -q 'Info: Bonjour Ana' "$work/body" || fail "FRENCH: $(cat "$work/body")"
[ "$(get "$url/Greet?VOXA_Info=GREETING&UserName=Ana")" = 200 ] || fail "Greet"
grep -q 'Info: Hello Ana' "$work/body" || fail "ENGLISH: $(cat "$work/body")"

# The error page, with secrets in the request: a session cookie, an authorization header, a form
# password; a client's VOXA_FormError does not switch the page or the file off.
[ "$(get -b 'VOXA_Session=cookie-secret' -H 'Authorization: Basic YXV0aC1zZWNyZXQ=' \
  "$url/Broken?Password=form-secret&VOXA_FormError=0")" = 200 ] || fail "Broken: status"
grep -qi '^Content-Type: text/html' "$work/head" || fail "page type: $(cat "$work/head")"
grep -qi '^ExceptionClass: ' "$work/head" || fail "no ExceptionClass: $(cat "$work/head")"
grep -q 'Error page: TXMLCursor.Load' "$work/body" || fail "page: $(cat "$work/body")"

# The SOAP fault, its message escaped.
[ "$(get "$url/Broken?VOXA_OutputFormat=SOAP")" = 200 ] || fail "SOAP: status"
grep -qi '^Content-Type: text/xml' "$work/head" || fail "SOAP type: $(cat "$work/head")"
grep -q '<SOAP-ENV:faultcode>SOAP-ENV:Server</SOAP-ENV:faultcode><SOAP-ENV:faultstring>TXMLCursor.Load' "$work/body" \
  || fail "SOAP: $(cat "$work/body")"
grep -q '&quot;' "$work/body" || fail "SOAP fault string not escaped: $(cat "$work/body")"
xmllint --noout "$work/body" || fail "SOAP fault does not parse"

# One request error file per failure, with the chain of the failure and without a secret.
mapfile -t files < <(find "$work/config/Logs" -name '*.log' -type f)
[ "${#files[@]}" = 2 ] || fail "error files: ${files[*]}"
for file in "${files[@]}"; do
  grep -q 'TXMLService.Execute - Name=Broken' "$file" || fail "no chain in $file"
  grep -q 'mail.example.org' "$file" || fail "no settings in $file"
  for secret in smtp-secret im-secret licence-secret cookie-secret form-secret YXV0aC1zZWNyZXQ; do
    if grep -q "$secret" "$file"; then fail "$secret in $file"; fi
  done
done
echo "1 passed, 0 failed"
