/*
 * Loads libcurl at run time with the dynamic loader and fills a CurlApi with its function
 * pointers. load_curl_api opens the library, resolves each symbol and runs libcurl's global
 * set-up; curl_api does this once and hands out a pointer to the kept result.
 */
#include "client/export/curl_api.h"

#include <dlfcn.h>

namespace norva::client {
namespace {

template <class F>
bool resolve(void* library, const char* name, F& function) {
  // F is deduced from the field passed in, so the cast gives dlsym's untyped pointer that field's
  // own function pointer type.
  function = reinterpret_cast<F>(::dlsym(library, name));
  return function != nullptr;
}

}  // namespace

std::optional<CurlApi> load_curl_api(const char* name) {
  // RTLD_NOW resolves every symbol at load and RTLD_LOCAL keeps them private; the handle is never
  // closed.
  void* library = ::dlopen(name, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return std::nullopt;
  CurlApi api{};
  decltype(&curl_global_init) global_init = nullptr;
  const bool complete = resolve(library, "curl_global_init", global_init) &&
                        resolve(library, "curl_easy_init", api.easy_init) &&
                        resolve(library, "curl_easy_setopt", api.easy_setopt) &&
                        resolve(library, "curl_easy_perform", api.easy_perform) &&
                        resolve(library, "curl_easy_getinfo", api.easy_getinfo) &&
                        resolve(library, "curl_easy_cleanup", api.easy_cleanup) &&
                        resolve(library, "curl_url", api.url) &&
                        resolve(library, "curl_url_set", api.url_set) &&
                        resolve(library, "curl_url_get", api.url_get) &&
                        resolve(library, "curl_url_cleanup", api.url_cleanup) &&
                        resolve(library, "curl_free", api.free);
  // The && chain stops at the first missing symbol, so global_init runs only when all eleven
  // resolved; it stays out of CurlApi because only loading needs it.
  if (!complete || global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) return std::nullopt;
  return api;
}

const CurlApi* curl_api() {
  // libcurl's global set-up is not thread-safe; done once under the static's
  // guard, it cannot race with another export's.
  static const std::optional<CurlApi> api = load_curl_api("libcurl.so.4");
  return api ? &*api : nullptr;
}

}  // namespace norva::client
