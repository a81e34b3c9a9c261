// The stand-in runtime's objects as the other files reach them.
#pragma once

#include <optional>
#include <set>

#include "trellis/win32/tests/stand_in/base.h"

namespace stand_in {

// Event arguments, made for one raise; each answers what the engine reads.
ICoreWebView2ContentLoadingEventArgs* make_content_loading();
ICoreWebView2WebMessageReceivedEventArgs* make_message(const std::string& source,
                                                       const std::string& text);
ICoreWebView2NewWindowRequestedEventArgs* make_new_window(const std::string& uri);
// Raises the request through `raise`; `answered` hears the answer once the
// request is answered: at once, or when the deferral the engine took
// completes. False when the request waits for its deferral.
bool raise_new_window(ICoreWebView2NewWindowRequestedEventArgs* args,
                      const std::function<void(ICoreWebView2NewWindowRequestedEventArgs*)>& raise,
                      std::function<void(bool handled)> answered);
ICoreWebView2WebResourceRequestedEventArgs* make_resource_request(const std::string& uri);
// The response the engine put in, as the journal shows it.
json resource_response(ICoreWebView2WebResourceRequestedEventArgs* args);
ICoreWebView2ProcessFailedEventArgs* make_process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND kind);
// A response as the environment makes it for the engine.
HRESULT make_response(IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
                      ICoreWebView2WebResourceResponse** out);

struct WebView;

// A controller with its view, inside `parent`, in the browser process of
// `environment`; the view's window takes commands sent with WM_COPYDATA.
ICoreWebView2Controller* make_controller(HWND parent, int environment);

// The environments whose browser process ended.
inline std::set<int> ended_browsers;

// The newest view that is not closed, or null.
WebView* newest_view();

// Runs one of the commands that act on a view (message, new-window,
// resource, content-loading, process-failed, responsive); nothing when it
// is none.
std::optional<json> run_view_command(WebView* view, const json& command);

}  // namespace stand_in
