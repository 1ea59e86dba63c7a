// The standard helper functions on the edges of their rules, whatever the URL; the host takes
// part where it is an address or "localhost" (nothing here may ask a name server). The reference
// takes shExpMatch patterns as regular expressions but for "." and "*", so other characters that
// mean something there are left out, and it does not wrap a weekday range that passes Saturday
// ("FRI", "MON"): only ranges whose answer holds on every day and at every hour are here.
function FindProxyForURL(url, host) {
  var address = /^\d+\.\d+\.\d+\.\d+$/.test(host) || host == "localhost";
  return [
    isPlainHostName("www"), isPlainHostName("www.a.b"), isPlainHostName(""),
    dnsDomainIs("www.a.b", ".a.b"), dnsDomainIs("www.a.b", "a.b"), dnsDomainIs("a.b", ".a.b"), dnsDomainIs("www.x.b", ".a.b"),
    localHostOrDomainIs("www", "www.a.b"), localHostOrDomainIs("www.a.b", "www.a.b"), localHostOrDomainIs("www.a.c", "www.a.b"),
    localHostOrDomainIs("ww", "www.a.b"),
    dnsDomainLevels("www"), dnsDomainLevels("a.b.c"), dnsDomainLevels(".a."),
    shExpMatch("http://x.org/a.html", "*.org/*"), shExpMatch("a.b", "a?b"), shExpMatch("a.b", "a?c"),
    shExpMatch("ABC", "abc"), shExpMatch("a.b.c", "*.c"), shExpMatch("abc", "*b*"), shExpMatch("", "*"),
    shExpMatch("abc", ""),
    isInNet("10.1.2.3", "10.1.0.0", "255.255.0.0"), isInNet("10.2.2.3", "10.1.0.0", "255.255.0.0"),
    isInNet("10.1.2.3", "10.1.2.3", "255.255.0.0"), isInNet("10.1.2.3", "10.1.2.3", "255.255.255.255"),
    isInNet("10.1.2.4", "10.1.2.3", "255.255.255.255"), isInNet("127.0.0.1", "127.0.0.0", "255.0.0.0"),
    isInNet("localhost", "127.0.0.0", "255.0.0.0"), isResolvable("localhost"), dnsResolve("localhost"),
    dnsResolve("10.9.8.7"), address ? isInNet(host, "10.0.0.0", "255.0.0.0") : "name",
    weekdayRange("SUN", "SAT"), dateRange(1, 31), dateRange("JAN", "DEC"),
    dateRange(1995, 2200), timeRange(0, 0, 0, 23, 59, 59)
  ].join(",");
}
