// A company's script: local names and the intranet direct, one network through an inner proxy,
// a bank through SOCKS, and the rest through a list of proxies.
function FindProxyForURL(url, host) {
  if (isPlainHostName(host) || dnsDomainIs(host, ".intranet.test") || localHostOrDomainIs(host, "www.corp.test"))
    return "DIRECT";
  if (/^\d+\.\d+\.\d+\.\d+$/.test(host)) {
    if (isInNet(host, "10.0.0.0", "255.0.0.0") || isInNet(host, "192.168.0.0", "255.255.0.0")) return "DIRECT";
    if (isInNet(host, "172.16.5.9", "255.255.240.0")) return "PROXY inner.corp.test:8080";
  }
  if (shExpMatch(url, "https://*.bank.test/*")) return "SOCKS socks.corp.test:1080; PROXY p1.corp.test:8080";
  if (url.substring(0, 4) == "ftp:") return "PROXY ftp.corp.test:2121";
  if (dnsDomainLevels(host) > 3) return "PROXY deep.corp.test:3128; DIRECT";
  return "PROXY p1.corp.test:8080; PROXY p2.corp.test:8080; DIRECT";
}
