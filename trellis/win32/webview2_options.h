// The options of a WebView2 environment, as COM objects of our own: the
// application's scheme registered so its pages are served through
// WebResourceRequested.
#pragma once

#include <WebView2.h>
#include <windows.h>

#include <string>

#include "trellis/win32/com.h"

namespace trellis::win32 {

// The runtime version this SDK's interfaces need at least.
inline constexpr wchar_t kTargetBrowserVersion[] = L"131.0.2903.40";

// Options that register `scheme` (treated as secure, with a host part).
Com<ICoreWebView2EnvironmentOptions> make_environment_options(const std::wstring& scheme);

}  // namespace trellis::win32
