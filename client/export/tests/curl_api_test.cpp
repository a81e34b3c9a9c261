#include "client/export/curl_api.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace norva::client {
namespace {

TEST(CurlApiTest, LoadsOnlyALibraryWithEveryFunction) {
  struct Case {
    const char* library;
    bool loads;
  };
  const std::vector<Case> cases = {
      {"libcurl.so.4", true},
      {"libnorva-no-such-library.so.1", false},
      {"libm.so.6", false},  // loads, but holds none of libcurl's functions
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.library);
    auto api = load_curl_api(c.library);
    ASSERT_EQ(api.has_value(), c.loads);
    if (!api) continue;
    // Usable as loaded: a handle made and given back, a URL read back.
    CURL* curl = api->easy_init();
    ASSERT_NE(curl, nullptr);
    api->easy_cleanup(curl);
    CURLU* url = api->url();
    ASSERT_EQ(api->url_set(url, CURLUPART_URL, "http://127.0.0.1:8/a/../b", 0), CURLUE_OK);
    char* text = nullptr;
    ASSERT_EQ(api->url_get(url, CURLUPART_URL, &text, 0), CURLUE_OK);
    EXPECT_EQ(std::string(text), "http://127.0.0.1:8/b");
    api->free(text);
    api->url_cleanup(url);
  }
}

}  // namespace
}  // namespace norva::client
