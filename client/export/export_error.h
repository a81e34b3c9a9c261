// Why downloading an export to a file failed, and the text the page gets.
#pragma once

#include <string>

namespace norva::client {

struct ExportError {
  enum class Kind {
    Request,  // no usable answer: set-up, connection, sending, a redirect
    Status,   // a status outside 200..299; `detail` is the rendered status
    Body,     // the body broke off while it was read
    Write,    // the file could not be written or put in place
  };
  Kind kind;
  std::string detail;

  // "下载导出文件失败：{}", "下载导出文件失败（HTTP {}）", "读取导出文件失败：{}" or
  // "写入导出文件失败：{}" with `detail` in place of the braces.
  std::string message() const;
};

// The HTTP client's own error texts, as they follow the prefixes above.
inline constexpr const char* kBuilderError = "builder error";
inline constexpr const char* kBodyError = "error decoding response body";
inline constexpr const char* kBackgroundTaskFailed = "background task failed";
std::string sending_error(const std::string& url);   // "error sending request for url (…)"
std::string redirect_error(const std::string& url);  // "error following redirect for url (…)"

}  // namespace norva::client
