#include <windows.h>
// After windows.h, which it needs.
#include <shlobj.h>

#include <vector>

#include "os/environment.h"
#include "os/wide.h"

namespace os {

namespace {

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// UTF-16 to bytes that keep what the system holds: a lone surrogate is
// encoded as its own three bytes, which no UTF-8 check accepts, so a variable
// that is not Unicode stays recognisable as such.
std::string narrow_raw(std::wstring_view wide) {
  std::string out;
  out.reserve(wide.size());
  for (std::size_t i = 0; i < wide.size(); ++i) {
    char32_t c = wide[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < wide.size() && wide[i + 1] >= 0xDC00 &&
        wide[i + 1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (wide[i + 1] - 0xDC00);
      ++i;
    }
    append_utf8(out, c);
  }
  return out;
}

class Win32Environment final : public Environment {
 public:
  std::optional<std::string> get(std::string_view name) const override;
  void set(std::string_view name, std::string_view value) override;
  std::optional<std::filesystem::path> profile_dir() const override;
  std::optional<std::filesystem::path> current_dir() const override;
};

}  // namespace

std::optional<std::string> Win32Environment::get(std::string_view name) const {
  const std::wstring wide_name = widen(name);
  std::vector<wchar_t> buffer(256);
  while (true) {
    ::SetLastError(ERROR_SUCCESS);
    const DWORD size = ::GetEnvironmentVariableW(wide_name.c_str(), buffer.data(),
                                                 static_cast<DWORD>(buffer.size()));
    if (size == 0) {
      if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::string();
    }
    if (size < buffer.size()) return narrow_raw({buffer.data(), size});
    buffer.resize(size);
  }
}

void Win32Environment::set(std::string_view name, std::string_view value) {
  const std::wstring wide_name = widen(name);
  const std::wstring wide_value = widen(value);
  // The C runtime keeps a copy that getenv reads; the system's block is what
  // children inherit. An empty value would remove the runtime's entry, so the
  // system's is set last and keeps it, empty.
  ::_wputenv_s(wide_name.c_str(), wide_value.c_str());
  ::SetEnvironmentVariableW(wide_name.c_str(), wide_value.c_str());
}

std::optional<std::filesystem::path> Win32Environment::profile_dir() const {
  PWSTR path = nullptr;
  if (FAILED(::SHGetKnownFolderPath(FOLDERID_Profile, 0, nullptr, &path))) {
    ::CoTaskMemFree(path);
    return std::nullopt;
  }
  std::filesystem::path result(path);
  ::CoTaskMemFree(path);
  if (result.empty()) return std::nullopt;
  return result;
}

std::optional<std::filesystem::path> Win32Environment::current_dir() const {
  std::error_code error;
  auto path = std::filesystem::current_path(error);
  if (error) return std::nullopt;
  return path;
}

Environment& process_environment() {
  static Win32Environment environment;
  return environment;
}

}  // namespace os
