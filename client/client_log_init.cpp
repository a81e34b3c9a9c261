// The log's one tie to the service configuration.
#include "client/client_log.h"
#include "serve/modules/config/config.h"

namespace norva::client {

ClientLogger ClientLogger::init() {
  auto config = norva::config::load_serve_config();
  if (!config) return init_with(std::unexpected(config.error().message()));
  return init_with(norva::config::logs_dir(*config));
}

}  // namespace norva::client
