// A script that reads the URL itself: scheme, port and path through string functions and a
// regular expression, host names in any case.
function FindProxyForURL(url, host) {
  host = host.toLowerCase();
  var scheme = url.split(":")[0];
  var port = /^[a-z]+:\/\/[^\/:]+:(\d+)/.exec(url);
  if (port && port[1] == "8080") return "PROXY alt.example.test:" + port[1];
  if (scheme == "https" && dnsDomainIs(host, ".bank.test")) return "DIRECT";
  if (url.indexOf("?") >= 0) return "PROXY query.example.test:3128";
  if (shExpMatch(host, "*.example.test") || shExpMatch(url, "*/a.html")) return "PROXY web.example.test:80";
  if (host.length > 15) return "SOCKS5 long.example.test:1080";
  return "DIRECT";
}
