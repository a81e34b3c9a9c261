// Inputs whose parse the tests pin down, shared by the table test and the
// comparison with an independent WHATWG implementation.
#pragma once

#include <string_view>

namespace trellis::url_cases {

// `host` is "-" when the URL has no host; `error` is empty on success.
struct Case {
  std::string_view input, href, host, error;
};

inline constexpr Case kCases[] = {
    // Loopback forms that must normalise to the texts the export command accepts.
    {"http://127.0.0.1:5173/exports/a.zip?x=1", "http://127.0.0.1:5173/exports/a.zip?x=1",
     "127.0.0.1", ""},
    {"HTTP://LOCALHOST:80/A", "http://localhost/A", "localhost", ""},
    {"http://127.1/", "http://127.0.0.1/", "127.0.0.1", ""},
    {"http://0x7f.1/", "http://127.0.0.1/", "127.0.0.1", ""},
    {"http://0177.0.0.1/", "http://127.0.0.1/", "127.0.0.1", ""},
    {"http://2130706433", "http://127.0.0.1/", "127.0.0.1", ""},
    {"http://127.0.0.1./", "http://127.0.0.1/", "127.0.0.1", ""},
    {"http://[0:0:0:0:0:0:0:1]:8080", "http://[::1]:8080/", "[::1]", ""},
    {"  \t http://127.0.0.1/x \n ", "http://127.0.0.1/x", "127.0.0.1", ""},
    {"\x01http://localhost\x1f", "http://localhost/", "localhost", ""},
    {"http://local\thost/a\nb", "http://localhost/ab", "localhost", ""},
    {"http://localhost./", "http://localhost./", "localhost.", ""},
    {"http://0.0.0.0/", "http://0.0.0.0/", "0.0.0.0", ""},
    {"http://[::ffff:127.0.0.1]/", "http://[::ffff:7f00:1]/", "[::ffff:7f00:1]", ""},
    {"https://127.0.0.1/", "https://127.0.0.1/", "127.0.0.1", ""},
    // Authority: user information, backslashes, ports.
    {"http://us er:p@ss:w@rd@host/", "http://us%20er:p%40ss%3Aw%40rd@host/", "host", ""},
    {"http://:@host/", "http://host/", "host", ""},
    {"http:\\\\host\\a\\b", "http://host/a/b", "host", ""},
    {"http:/host", "http://host/", "host", ""},
    {"http:host", "http://host/", "host", ""},
    {"http://host:0080/", "http://host/", "host", ""},
    {"http://host:65535/", "http://host:65535/", "host", ""},
    {"https://host:443/", "https://host/", "host", ""},
    {"ws://host:443/", "ws://host:443/", "host", ""},
    {"http://host:/", "http://host/", "host", ""},
    // Hosts.
    {"http://ExAmple.COM/", "http://example.com/", "example.com", ""},
    {"http://ex%41mple.com/", "http://example.com/", "example.com", ""},
    {"http://b\xC3\xBC"
     "cher.de/",
     "http://xn--bcher-kva.de/", "xn--bcher-kva.de", ""},
    {"http://B\xC3\x9C"
     "CHER.de/",
     "http://xn--bcher-kva.de/", "xn--bcher-kva.de", ""},
    {"http://fa\xC3\x9F.de/", "http://xn--fa-hia.de/", "xn--fa-hia.de", ""},
    {"http://xn--bcher-kva.de/", "http://xn--bcher-kva.de/", "xn--bcher-kva.de", ""},
    {"http://%E4%BE%8B.com/", "http://xn--fsq.com/", "xn--fsq.com", ""},
    {"http://a_b.example/", "http://a_b.example/", "a_b.example", ""},
    {"http://1.2.3.4.5/", "", "", "invalid IPv4 address"},
    {"http://256.0.0.1/", "", "", "invalid IPv4 address"},
    {"http://1.2.3.256/", "", "", "invalid IPv4 address"},
    {"http://1.16777216/", "", "", "invalid IPv4 address"},
    {"http://1.2.65535/", "http://1.2.255.255/", "1.2.255.255", ""},
    {"http://4294967296/", "", "", "invalid IPv4 address"},
    {"http://99999999999999999999999/", "", "", "invalid IPv4 address"},
    {"http://09.1/", "", "", "invalid IPv4 address"},
    {"http://foo.0x/", "", "", "invalid IPv4 address"},
    {"http://foo.0xg/", "http://foo.0xg/", "foo.0xg", ""},
    {"http://foo.1.2/", "", "", "invalid IPv4 address"},
    {"http://1.2.3.09a/", "http://1.2.3.09a/", "1.2.3.09a", ""},
    {"http://0x/", "http://0.0.0.0/", "0.0.0.0", ""},
    {"http://[1:0::0:2]/", "http://[1::2]/", "[1::2]", ""},
    {"http://[1:0:0:2:0:0:0:3]/", "http://[1:0:0:2::3]/", "[1:0:0:2::3]", ""},
    {"http://[1:0:0:2:0:0:3:4]/", "http://[1::2:0:0:3:4]/", "[1::2:0:0:3:4]", ""},
    {"http://[1:2:3:4:5:6:7:0]/", "http://[1:2:3:4:5:6:7:0]/", "[1:2:3:4:5:6:7:0]", ""},
    {"http://[ABCD::]/", "http://[abcd::]/", "[abcd::]", ""},
    {"http://[::1.2.3.4]/", "http://[::102:304]/", "[::102:304]", ""},
    {"http://[::1/", "", "", "invalid IPv6 address"},
    {"http://[::1::]/", "", "", "invalid IPv6 address"},
    {"http://[1:2:3:4:5:6:7:8:9]/", "", "", "invalid IPv6 address"},
    {"http://[::1.2.3.04]/", "", "", "invalid IPv6 address"},
    {"http://[:1]/", "", "", "invalid IPv6 address"},
    {"http://[12345::]/", "", "", "invalid IPv6 address"},
    {"http://a<b/", "", "", "invalid domain character"},
    {"http://a%25b/", "", "", "invalid domain character"},
    {"http://a%00b/", "", "", "invalid domain character"},
    {"http://a b/", "", "", "invalid domain character"},
    {"http://xn--/", "", "", "invalid international domain name"},
    {"http://%C2%AD/", "", "", "invalid international domain name"},
    // Failures of the scheme, host and port.
    {"", "", "", "relative URL without a base"},
    {"/exports/a.zip", "", "", "relative URL without a base"},
    {"1http://x/", "", "", "relative URL without a base"},
    {"localhost", "", "", "relative URL without a base"},
    {"http://", "", "", "empty host"},
    {"http:///x", "http://x/", "x", ""},
    {"http://?x", "", "", "empty host"},
    {"http://user@/x", "", "", "empty host"},
    {"http://:80/", "", "", "empty host"},
    {"http://127.0.0.1:65536/", "", "", "invalid port number"},
    {"http://127.0.0.1:99999999999/", "", "", "invalid port number"},
    {"http://127.0.0.1:8a/", "", "", "invalid port number"},
    {"http://127.0.0.1:-1/", "", "", "invalid port number"},
    // Paths, queries and fragments.
    {"http://h/a/./b/../c/%2e%2E/d", "http://h/a/d", "h", ""},
    {"http://h/a/..", "http://h/", "h", ""},
    {"http://h/a b\"<>`{}^|?q 'x\"#f `<>",
     "http://h/a%20b%22%3C%3E%60%7B%7D^|?q%20%27x%22#f%20%60%3C%3E", "h", ""},
    {"foo://h/a?q 'x", "foo://h/a?q%20'x", "h", ""},
    {"http://h/\xE2\x82\xAC?\xE2\x82\xAC#\xE2\x82\xAC", "http://h/%E2%82%AC?%E2%82%AC#%E2%82%AC",
     "h", ""},
    {"http://h/\xFF", "http://h/%EF%BF%BD", "h", ""},
    {"http://h/%zz%41", "http://h/%zz%41", "h", ""},
    // Schemes that are not special: opaque paths and opaque hosts.
    {"mailto:Someone@Example.com?subject=Hi there", "mailto:Someone@Example.com?subject=Hi%20there",
     "-", ""},
    {"about:blank", "about:blank", "-", ""},
    {"data:text/plain,a b\x7f", "data:text/plain,a b%7F", "-", ""},
    {"foo://Ex%41mple/p", "foo://Ex%41mple/p", "Ex%41mple", ""},
    {"foo://h\xC3\xBC/", "foo://h%C3%BC/", "h%C3%BC", ""},
    {"foo://a<b/", "", "", "invalid domain character"},
    {"foo:///x", "foo:///x", "", ""},
    {"foo:/.//x", "foo:/.//x", "-", ""},
    {"foo:/a/..//x", "foo:/.//x", "-", ""},
    {"foo://h:99999/", "", "", "invalid port number"},
    {"sc://\\host/", "", "", "invalid domain character"},
    // File URLs.
    {"file:///C:/a/../..", "file:///C:/", "", ""},
    {"file://localhost/tmp/x", "file:///tmp/x", "", ""},
    {"file://host/share", "file://host/share", "host", ""},
    {"file:c|/x", "file:///c:/x", "", ""},
    {"file:/C|\\x", "file:///C:/x", "", ""},
};

}  // namespace trellis::url_cases
