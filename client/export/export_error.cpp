/*
 * Builds the user-facing failure text from an ExportError's kind and detail, and the HTTP client's
 * two messages that carry a URL.
 */
#include "client/export/export_error.h"

#include <fmt/format.h>

namespace norva::client {

std::string ExportError::message() const {
  switch (kind) {
    case Kind::Request:
      return fmt::format("下载导出文件失败：{}", detail);
    case Kind::Status:
      return fmt::format("下载导出文件失败（HTTP {}）", detail);
    case Kind::Body:
      return fmt::format("读取导出文件失败：{}", detail);
    case Kind::Write:
      return fmt::format("写入导出文件失败：{}", detail);
  }
  // Reached only with a kind value outside the four enumerators; the bare detail is returned.
  return detail;
}

std::string sending_error(const std::string& url) {
  return fmt::format("error sending request for url ({})", url);
}

std::string redirect_error(const std::string& url) {
  return fmt::format("error following redirect for url ({})", url);
}

}  // namespace norva::client
