#include "trellis/url.h"

#include "trellis/url/scheme.h"

namespace trellis {

std::uint16_t Url::port_or_known_default() const {
  if (port_) return *port_;
  const auto* special = url_detail::find_special_scheme(scheme_);
  return special && special->default_port ? *special->default_port : 0;
}

bool Url::is_special() const { return url_detail::find_special_scheme(scheme_) != nullptr; }

std::string Url::origin() const {
  if (!is_special() || scheme_ == "file" || !host_) return "null";
  std::string out = scheme_ + "://" + *host_;
  if (port_) out += ":" + std::to_string(*port_);
  return out;
}

}  // namespace trellis
