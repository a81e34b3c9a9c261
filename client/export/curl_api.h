// libcurl's functions as the export uses them, loaded when the first export
// starts rather than with the program: libcurl and the libraries it pulls in
// (TLS, LDAP, SSH, ...) are not needed to start the client or show its window.
#pragma once

#include <curl/curl.h>

#include <optional>

namespace norva::client {

struct CurlApi {
  decltype(&curl_easy_init) easy_init;
  decltype(&curl_easy_setopt) easy_setopt;
  decltype(&curl_easy_perform) easy_perform;
  decltype(&curl_easy_getinfo) easy_getinfo;
  decltype(&curl_easy_cleanup) easy_cleanup;
  decltype(&curl_url) url;
  decltype(&curl_url_set) url_set;
  decltype(&curl_url_get) url_get;
  decltype(&curl_url_cleanup) url_cleanup;
  decltype(&curl_free) free;
};

// The functions, loaded (and libcurl's global set-up done) on the first
// call; nothing when libcurl cannot be loaded. Thread-safe.
const CurlApi* curl_api();

// What curl_api() does once, from the shared library `library` (a name as
// the dynamic loader takes it): the functions, or nothing when the library
// cannot be loaded, lacks one of them or fails its global set-up. The
// library stays loaded for the life of the process either way. Not to be
// called while another thread uses libcurl.
std::optional<CurlApi> load_curl_api(const char* library);

}  // namespace norva::client
