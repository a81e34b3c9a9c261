// URLs as the WHATWG URL Standard parses and writes them: scheme and host in
// their written form (lower case, dotted-decimal IPv4, compressed IPv6 in
// brackets), "http"/"https" addresses without a path written with "/".
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace trellis {

class Url {
 public:
  // Parses an absolute URL (no base). The error is the parser's reason, one of
  // "relative URL without a base", "empty host", "invalid port number",
  // "invalid IPv4 address", "invalid IPv6 address", "invalid domain character",
  // "invalid international domain name", "URLs more than 4 GB are not supported"
  // (and a few more for inputs outside those cases). International host names
  // go through libidn2, whose IDNA2008 rules are stricter than browsers' for
  // symbols and emoji, "--" in the third and fourth place and labels over 63
  // bytes: such hosts fail with "invalid international domain name".
  static std::expected<Url, std::string> parse(std::string_view input);

  const std::string& href() const { return href_; }  // the serialisation
  const std::string& scheme() const { return scheme_; }
  const std::string& username() const { return username_; }
  const std::string& password() const { return password_; }
  const std::optional<std::string>& host() const { return host_; }  // written form
  std::optional<std::uint16_t> port() const { return port_; }       // none when default
  std::uint16_t port_or_known_default() const;
  const std::string& path() const { return path_; }
  const std::optional<std::string>& query() const { return query_; }
  const std::optional<std::string>& fragment() const { return fragment_; }
  // "scheme://host[:port]" for special schemes; "null" for opaque origins.
  std::string origin() const;
  bool is_special() const;

 private:
  std::string href_, scheme_, username_, password_, path_;
  std::optional<std::string> host_, query_, fragment_;
  std::optional<std::uint16_t> port_;
  friend class UrlParser;
};

}  // namespace trellis
