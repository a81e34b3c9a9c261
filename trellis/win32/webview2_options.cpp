/*
 * Hand-written COM objects that carry the settings the WebView2 loader reads when it creates an
 * environment: the environment options and one custom scheme registration. Getters hand out copies
 * allocated for COM, and setters store the new value; a null text is stored as empty.
 * make_environment_options builds options that register the given scheme, treated as secure and
 * with an authority component. It targets kTargetBrowserVersion unless that version is later
 * replaced.
 */
#include "trellis/win32/webview2_options.h"

#include <vector>

namespace trellis::win32 {
namespace {

// A property's value handed out, as COM wants it.
HRESULT give(LPWSTR* out, const std::wstring& text) {
  // A null out-pointer yields E_POINTER. A failed copy yields E_OUTOFMEMORY and leaves *out null.
  if (out == nullptr) return E_POINTER;
  *out = co_task_copy(text.c_str());
  return *out ? S_OK : E_OUTOFMEMORY;
}

HRESULT give(BOOL* out, BOOL value) {
  if (out == nullptr) return E_POINTER;
  *out = value;
  return S_OK;
}

// A property's new value kept; a null text is the empty one.
template <typename T>
HRESULT keep(T& field, T value) {
  // Setters for plain values always succeed, and the value is taken as given.
  field = value;
  return S_OK;
}

// Because null becomes empty, a later getter returns an empty copy rather than null.
HRESULT keep(std::wstring& field, LPCWSTR value) {
  field = value ? value : L"";
  return S_OK;
}

class SchemeRegistration final
    : public ComObject<SchemeRegistration, ICoreWebView2CustomSchemeRegistration> {
 public:
  explicit SchemeRegistration(std::wstring name) : name_(std::move(name)) {}

  // Answers IUnknown and the registration interface with the same pointer, and null for any other
  // IID.
  void* find(REFIID iid) {
    return iid == IID_IUnknown || iid == IID_ICoreWebView2CustomSchemeRegistration
               ? static_cast<ICoreWebView2CustomSchemeRegistration*>(this)
               : nullptr;
  }

  HRESULT STDMETHODCALLTYPE get_SchemeName(LPWSTR* name) override { return give(name, name_); }
  HRESULT STDMETHODCALLTYPE get_TreatAsSecure(BOOL* secure) override {
    return give(secure, secure_);
  }
  HRESULT STDMETHODCALLTYPE put_TreatAsSecure(BOOL secure) override {
    return keep(secure_, secure);
  }
  // Always reports an empty origin list, nulling both outputs so the caller has nothing to free.
  HRESULT STDMETHODCALLTYPE GetAllowedOrigins(UINT32* count, LPWSTR** origins) override {
    if (count == nullptr || origins == nullptr) return E_POINTER;
    *count = 0;
    *origins = nullptr;
    return S_OK;
  }
  // Origins are accepted and discarded, so GetAllowedOrigins keeps reporting none.
  HRESULT STDMETHODCALLTYPE SetAllowedOrigins(UINT32, LPCWSTR*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE get_HasAuthorityComponent(BOOL* has) override {
    return give(has, authority_);
  }
  HRESULT STDMETHODCALLTYPE put_HasAuthorityComponent(BOOL has) override {
    return keep(authority_, has);
  }

 private:
  std::wstring name_;
  // Both flags start TRUE. Nothing in make_environment_options changes them.
  BOOL secure_ = TRUE;
  BOOL authority_ = TRUE;
};

class EnvironmentOptions final
    : public ComObject<EnvironmentOptions, ICoreWebView2EnvironmentOptions,
                       ICoreWebView2EnvironmentOptions4> {
 public:
  ~EnvironmentOptions() {
    // Drops the references taken in SetCustomSchemeRegistrations.
    for (auto* scheme : schemes_) scheme->Release();
  }

  // Each interface gets its own cast, so callers receive the vtable that matches the IID they
  // asked for.
  void* find(REFIID iid) {
    if (iid == IID_IUnknown || iid == IID_ICoreWebView2EnvironmentOptions)
      return static_cast<ICoreWebView2EnvironmentOptions*>(this);
    if (iid == IID_ICoreWebView2EnvironmentOptions4)
      return static_cast<ICoreWebView2EnvironmentOptions4*>(this);
    return nullptr;
  }

  HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) override {
    return give(value, arguments_);
  }
  HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR value) override {
    return keep(arguments_, value);
  }
  HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) override { return give(value, language_); }
  HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR value) override { return keep(language_, value); }
  HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) override {
    return give(value, version_);
  }
  HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR value) override {
    return keep(version_, value);
  }
  HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) override {
    return give(allow, single_sign_on_);
  }
  HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL allow) override {
    return keep(single_sign_on_, allow);
  }

  // The caller receives a CoTaskMem array and one added reference per element, and must free the
  // array and release each element.
  HRESULT STDMETHODCALLTYPE GetCustomSchemeRegistrations(
      UINT32* count, ICoreWebView2CustomSchemeRegistration*** registrations) override {
    if (count == nullptr || registrations == nullptr) return E_POINTER;
    *count = 0;
    *registrations = nullptr;
    // With no schemes, the result is zero with a null array.
    if (schemes_.empty()) return S_OK;
    auto* list = static_cast<ICoreWebView2CustomSchemeRegistration**>(
        ::CoTaskMemAlloc(schemes_.size() * sizeof(ICoreWebView2CustomSchemeRegistration*)));
    if (list == nullptr) return E_OUTOFMEMORY;
    for (std::size_t i = 0; i < schemes_.size(); ++i) {
      list[i] = schemes_[i];
      list[i]->AddRef();
    }
    *count = static_cast<UINT32>(schemes_.size());
    *registrations = list;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetCustomSchemeRegistrations(
      UINT32 count, ICoreWebView2CustomSchemeRegistration** registrations) override {
    // Old references are released before new ones are taken, so a count of 0 empties the list.
    for (auto* scheme : schemes_) scheme->Release();
    schemes_.clear();
    for (UINT32 i = 0; i < count; ++i) {
      // registrations must hold `count` valid pointers; each one gets a reference for as long as
      // it stays in the list.
      registrations[i]->AddRef();
      schemes_.push_back(registrations[i]);
    }
    return S_OK;
  }

 private:
  // Only the version has a non-empty default.
  std::wstring arguments_, language_, version_ = kTargetBrowserVersion;
  BOOL single_sign_on_ = FALSE;
  std::vector<ICoreWebView2CustomSchemeRegistration*> schemes_;
};

}  // namespace

Com<ICoreWebView2EnvironmentOptions> make_environment_options(const std::wstring& scheme) {
  // The options take their own reference to the registration in SetCustomSchemeRegistrations, so
  // the local one is released just after.
  auto* options = new EnvironmentOptions;
  ICoreWebView2CustomSchemeRegistration* registration = new SchemeRegistration(scheme);
  options->SetCustomSchemeRegistrations(1, &registration);
  registration->Release();
  Com<ICoreWebView2EnvironmentOptions> owned;
  *owned.out() = options;
  return owned;
}

}  // namespace trellis::win32
