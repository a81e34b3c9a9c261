// Event arguments and the web resource response.
#include "trellis/win32/tests/stand_in/objects.h"

namespace stand_in {
namespace {

// Shared by every content-loading argument made in this file; each one pre-increments it, so the
// first gets navigation id 1 and the next gets 2. The reset command in loader.cpp cannot reach
// this counter, so ids keep growing across resets.
std::uint64_t next_navigation = 0;

struct ContentLoading final : Object<ContentLoading, ICoreWebView2ContentLoadingEventArgs,
                                     ICoreWebView2ContentLoadingEventArgsVtbl> {
  // Drawn once, when the argument is constructed, so every read of NavigationId on one argument
  // answers the same number.
  UINT64 navigation = ++next_navigation;
  ContentLoading() : Object("content loading arguments") {}
  static bool answers(REFIID iid) { return iid == IID_ICoreWebView2ContentLoadingEventArgs; }
  static const ICoreWebView2ContentLoadingEventArgsVtbl* table() {
    // Built on first use by an immediately invoked lambda and then shared by every instance. It
    // starts from base() and overrides only the getters this argument type answers.
    static const auto table = [] {
      auto t = base();
      // No document raised here is ever an error page.
      t.get_IsErrorPage = [](ICoreWebView2ContentLoadingEventArgs*, BOOL* error) -> HRESULT {
        *error = FALSE;
        return S_OK;
      };
      t.get_NavigationId = [](ICoreWebView2ContentLoadingEventArgs* self, UINT64* id) -> HRESULT {
        *id = of(self)->navigation;
        return S_OK;
      };
      return t;
    }();
    return &table;
  }
};

struct Message final : Object<Message, ICoreWebView2WebMessageReceivedEventArgs,
                              ICoreWebView2WebMessageReceivedEventArgsVtbl> {
  std::wstring source, text;
  Message(std::wstring from, std::wstring message)
      : Object("message arguments"), source(std::move(from)), text(std::move(message)) {}
  static bool answers(REFIID iid) { return iid == IID_ICoreWebView2WebMessageReceivedEventArgs; }
  static const ICoreWebView2WebMessageReceivedEventArgsVtbl* table() {
    static const auto table = [] {
      auto t = base();
      t.get_Source = [](ICoreWebView2WebMessageReceivedEventArgs* self, LPWSTR* out) -> HRESULT {
        *out = give(of(self)->source);
        return S_OK;
      };
      t.get_WebMessageAsJson = [](ICoreWebView2WebMessageReceivedEventArgs* self,
                                  LPWSTR* out) -> HRESULT {
        *out = give(widen(json(narrow(of(self)->text.c_str())).dump()));
        return S_OK;
      };
      t.TryGetWebMessageAsString = [](ICoreWebView2WebMessageReceivedEventArgs* self,
                                      LPWSTR* out) -> HRESULT {
        *out = give(of(self)->text);
        return S_OK;
      };
      return t;
    }();
    return &table;
  }
};

// Completes once: the request it was taken from is answered then.
struct Deferral final : Object<Deferral, ICoreWebView2Deferral, ICoreWebView2DeferralVtbl> {
  // Holds the action that answers the request. Complete empties it, so it runs at most once.
  std::function<void()> done;
  explicit Deferral(std::function<void()> on_complete)
      : Object("deferral"), done(std::move(on_complete)) {}
  static bool answers(REFIID iid) { return iid == IID_ICoreWebView2Deferral; }
  static const ICoreWebView2DeferralVtbl* table() {
    static const auto table = [] {
      auto t = base();
      t.Complete = [](ICoreWebView2Deferral* self) -> HRESULT {
        // Takes the callback out before calling it. A second Complete then finds it empty and gets
        // kClosed, even one made from inside done itself.
        auto done = std::exchange(of(self)->done, nullptr);
        if (!done) return kClosed;  // completed already
        done();
        return S_OK;
      };
      return t;
    }();
    return &table;
  }
};

struct NewWindow final : Object<NewWindow, ICoreWebView2NewWindowRequestedEventArgs,
                                ICoreWebView2NewWindowRequestedEventArgsVtbl> {
  std::wstring uri;
  // Stored as the engine put it; answer() turns it into a bool, where any nonzero value counts as
  // handled.
  BOOL handled = FALSE;
  // Set by the first GetDeferral. raise_new_window reads it to learn whether the answer must wait.
  bool deferred = false;
  // Set by raise_new_window before the raise. Empty before that, and again after the first answer.
  std::function<void(bool handled)> answered;  // once the request is answered
  explicit NewWindow(std::wstring address)
      : Object("new window arguments"), uri(std::move(address)) {}
  void answer() {
    // Runs the report at most once. If answered was never set or has already run, nothing happens.
    if (auto report = std::exchange(answered, nullptr)) report(handled != FALSE);
  }
  static bool answers(REFIID iid) { return iid == IID_ICoreWebView2NewWindowRequestedEventArgs; }
  static const ICoreWebView2NewWindowRequestedEventArgsVtbl* table() {
    static const auto table = [] {
      auto t = base();
      t.get_Uri = [](ICoreWebView2NewWindowRequestedEventArgs* self, LPWSTR* out) -> HRESULT {
        *out = give(of(self)->uri);
        return S_OK;
      };
      t.put_Handled = [](ICoreWebView2NewWindowRequestedEventArgs* self, BOOL handled) -> HRESULT {
        of(self)->handled = handled;
        return S_OK;
      };
      t.get_Handled = [](ICoreWebView2NewWindowRequestedEventArgs* self, BOOL* out) -> HRESULT {
        *out = of(self)->handled;
        return S_OK;
      };
      // The request waits until the deferral completes; it keeps its
      // arguments alive until then.
      t.GetDeferral = [](ICoreWebView2NewWindowRequestedEventArgs* self,
                         ICoreWebView2Deferral** out) -> HRESULT {
        NewWindow* request = of(self);
        // Only one deferral per request; a second GetDeferral is refused with kClosed.
        if (request->deferred) return kClosed;
        request->deferred = true;
        // The reference taken here is dropped by the Release in the deferral's callback. The
        // arguments therefore outlive the caller's own Release until Complete.
        request->share();
        *out = (new Deferral([request] {
                 // Answers before releasing, so that handled is read while the request is still
                 // alive.
                 request->answer();
                 request->get()->lpVtbl->Release(request->get());
               }))->get();
        return S_OK;
      };
      return t;
    }();
    return &table;
  }
};

struct Request final
    : Object<Request, ICoreWebView2WebResourceRequest, ICoreWebView2WebResourceRequestVtbl> {
  std::wstring uri;
  explicit Request(std::wstring address) : Object("resource request"), uri(std::move(address)) {}
  static bool answers(REFIID iid) { return iid == IID_ICoreWebView2WebResourceRequest; }
  static const ICoreWebView2WebResourceRequestVtbl* table() {
    static const auto table = [] {
      auto t = base();
      t.get_Uri = [](ICoreWebView2WebResourceRequest* self, LPWSTR* out) -> HRESULT {
        *out = give(of(self)->uri);
        return S_OK;
      };
      // Every request reports GET, whatever the uri.
      t.get_Method = [](ICoreWebView2WebResourceRequest*, LPWSTR* out) -> HRESULT {
        *out = give(L"GET");
        return S_OK;
      };
      return t;
    }();
    return &table;
  }
};

struct Response final
    : Object<Response, ICoreWebView2WebResourceResponse, ICoreWebView2WebResourceResponseVtbl> {
  // Holds its own reference, added by make_response and dropped by the destructor; null means no
  // body.
  IStream* content = nullptr;
  int status = 0;
  std::wstring reason, headers;
  Response() : Object("resource response") {}
  ~Response() {
    if (content) content->lpVtbl->Release(content);
  }
  static bool answers(REFIID iid) { return iid == IID_ICoreWebView2WebResourceResponse; }
  static const ICoreWebView2WebResourceResponseVtbl* table() {
    static const auto table = [] {
      auto t = base();
      t.get_StatusCode = [](ICoreWebView2WebResourceResponse* self, int* out) -> HRESULT {
        *out = of(self)->status;
        return S_OK;
      };
      t.get_ReasonPhrase = [](ICoreWebView2WebResourceResponse* self, LPWSTR* out) -> HRESULT {
        *out = give(of(self)->reason);
        return S_OK;
      };
      return t;
    }();
    return &table;
  }

  // Rewinds the stream first, so every call reads the whole body no matter where the stream was
  // left. It then reads 4096-byte chunks until a read fails or returns nothing. For a 10000-byte
  // body that means reads of 4096, 4096 and 1808 bytes, then a read of 0 that stops the loop.
  json describe() const {
    std::string body;
    if (content) {
      LARGE_INTEGER start{};
      content->lpVtbl->Seek(content, start, STREAM_SEEK_SET, nullptr);
      char chunk[4096];
      ULONG got = 0;
      while (SUCCEEDED(content->lpVtbl->Read(content, chunk, sizeof chunk, &got)) && got > 0)
        body.append(chunk, got);
    }
    // Reason and headers are narrowed, and a null reason or null headers have already become empty
    // in make_response.
    return {{"status", status},
            {"reason", narrow(reason.c_str())},
            {"headers", narrow(headers.c_str())},
            {"body", body}};
  }
};

struct ResourceRequested final
    : Object<ResourceRequested, ICoreWebView2WebResourceRequestedEventArgs,
             ICoreWebView2WebResourceRequestedEventArgsVtbl> {
  // Made by the constructor and released by the destructor. Every get_Request hands out this same
  // object.
  Request* request;
  ICoreWebView2WebResourceResponse* response = nullptr;
  explicit ResourceRequested(std::wstring uri)
      : Object("resource request arguments"), request(new Request(std::move(uri))) {}
  ~ResourceRequested() {
    request->get()->lpVtbl->Release(request->get());
    if (response) response->lpVtbl->Release(response);
  }
  static bool answers(REFIID iid) { return iid == IID_ICoreWebView2WebResourceRequestedEventArgs; }
  static const ICoreWebView2WebResourceRequestedEventArgsVtbl* table() {
    static const auto table = [] {
      auto t = base();
      t.get_Request = [](ICoreWebView2WebResourceRequestedEventArgs* self,
                         ICoreWebView2WebResourceRequest** out) -> HRESULT {
        *out = of(self)->request->share();
        return S_OK;
      };
      t.put_Response = [](ICoreWebView2WebResourceRequestedEventArgs* self,
                          ICoreWebView2WebResourceResponse* response) -> HRESULT {
        // The new response is AddRef'd before the old one is released. Putting the same response
        // twice therefore never drops its count to zero on the way, and putting null clears it.
        if (response) response->lpVtbl->AddRef(response);
        if (of(self)->response) of(self)->response->lpVtbl->Release(of(self)->response);
        of(self)->response = response;
        return S_OK;
      };
      t.get_ResourceContext = [](ICoreWebView2WebResourceRequestedEventArgs*,
                                 COREWEBVIEW2_WEB_RESOURCE_CONTEXT* out) -> HRESULT {
        *out = COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT;
        return S_OK;
      };
      return t;
    }();
    return &table;
  }
};

struct ProcessFailed final : Object<ProcessFailed, ICoreWebView2ProcessFailedEventArgs,
                                    ICoreWebView2ProcessFailedEventArgsVtbl> {
  COREWEBVIEW2_PROCESS_FAILED_KIND kind;
  explicit ProcessFailed(COREWEBVIEW2_PROCESS_FAILED_KIND what)
      : Object("process failure arguments"), kind(what) {}
  static bool answers(REFIID iid) { return iid == IID_ICoreWebView2ProcessFailedEventArgs; }
  static const ICoreWebView2ProcessFailedEventArgsVtbl* table() {
    static const auto table = [] {
      auto t = base();
      t.get_ProcessFailedKind = [](ICoreWebView2ProcessFailedEventArgs* self,
                                   COREWEBVIEW2_PROCESS_FAILED_KIND* out) -> HRESULT {
        *out = of(self)->kind;
        return S_OK;
      };
      return t;
    }();
    return &table;
  }
};

}  // namespace

// Each make_ function returns the object with the reference it was created with; the caller
// releases it after the raise.
ICoreWebView2ContentLoadingEventArgs* make_content_loading() { return (new ContentLoading)->get(); }

ICoreWebView2WebMessageReceivedEventArgs* make_message(const std::string& source,
                                                       const std::string& text) {
  return (new Message(widen(source), widen(text)))->get();
}

ICoreWebView2NewWindowRequestedEventArgs* make_new_window(const std::string& uri) {
  return (new NewWindow(widen(uri)))->get();
}

// The answer callback is stored before raising, so a deferral completed inside a handler can
// already report. If the engine took the deferral, this returns false even when it completed
// during the raise, because the report has already run. Otherwise the answer is given here, with
// the handled value as it stood after the handlers.
bool raise_new_window(ICoreWebView2NewWindowRequestedEventArgs* args,
                      const std::function<void(ICoreWebView2NewWindowRequestedEventArgs*)>& raise,
                      std::function<void(bool handled)> answered) {
  NewWindow* request = NewWindow::of(args);
  request->answered = std::move(answered);
  raise(args);
  if (request->deferred) return false;
  request->answer();
  return true;
}

ICoreWebView2WebResourceRequestedEventArgs* make_resource_request(const std::string& uri) {
  return (new ResourceRequested(widen(uri)))->get();
}

// Gives json null when no response was put. A response that was put must be one made by
// make_response, because it is read back as a Response.
json resource_response(ICoreWebView2WebResourceRequestedEventArgs* args) {
  auto* response = ResourceRequested::of(args)->response;
  if (response == nullptr) return nullptr;
  return Response::of(response)->describe();
}

ICoreWebView2ProcessFailedEventArgs* make_process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND kind) {
  return (new ProcessFailed(kind))->get();
}

HRESULT make_response(IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
                      ICoreWebView2WebResourceResponse** out) {
  // A null out is refused before anything is allocated.
  if (out == nullptr) return E_POINTER;
  auto* response = new Response;
  // This AddRef balances the Release in Response's destructor.
  if (content) content->lpVtbl->AddRef(content);
  response->content = content;
  response->status = status;
  // A null reason or null headers are stored as empty strings.
  response->reason = reason ? reason : L"";
  response->headers = headers ? headers : L"";
  *out = response->get();
  return S_OK;
}

}  // namespace stand_in
