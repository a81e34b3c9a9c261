/*
 * Implements AppHandle, App and Builder, all of which share one AppCore record. Builder fills the
 * record, and build runs the start-up sequence in a fixed order: plug-in pre-toolkit hooks,
 * backend start, local-content rules, runtime, invoke key, the core plug-in placed first, plug-in
 * initialisation and the page init script. AppHandle reads and changes the record under its
 * mutexes, or sends work to the backend's main-thread queue. App runs the loop and, when
 * destroyed, takes things apart in order: it stops the backend queue, then the runtime, then
 * releases held handles.
 */
#include "trellis/app.h"

#include <cxxabi.h>
#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "os/path_text.h"
#include "trellis/app_core.h"
#include "trellis/bridge.h"
#include "trellis/core_commands.h"
#include "trellis/user_data_dir.h"

namespace trellis {
namespace {

// __cxa_demangle allocates the result with malloc and sets status 0 on success. Otherwise the raw
// name is used, and free on a null pointer does nothing.
std::string demangle(const char* name) {
  int status = 0;
  char* text = abi::__cxa_demangle(name, nullptr, nullptr, &status);
  std::string out = status == 0 && text ? text : name;
  std::free(text);
  return out;
}

}  // namespace

AppHandle::AppHandle(std::shared_ptr<AppCore> core) : core_(std::move(core)) {}

// The state map keys values by type_index; the lookup happens under state_mutex, and a missing
// type answers nullptr.
void* AppHandle::find_state(std::type_index type) const {
  std::lock_guard lock(core_->state_mutex);
  auto it = core_->state.find(type);
  return it == core_->state.end() ? nullptr : it->second.get();
}

bool AppHandle::insert_state(std::type_index type, std::shared_ptr<void> value) const {
  std::lock_guard lock(core_->state_mutex);
  // emplace never replaces an existing entry, so a second value for a type is dropped and the call
  // answers false.
  return core_->state.emplace(type, std::move(value)).second;
}

void AppHandle::missing_state(const char* type_name) const {
  const std::string message =
      fmt::format("state not managed for type {}; add it with manage() before asking for it",
                  demangle(type_name));
  // On the main thread fatal does not return; on any other thread, or before a backend exists, the
  // logic_error is thrown instead.
  if (core_->backend && core_->backend->on_main_thread()) core_->fatal(message);
  throw std::logic_error(message);
}

Runtime& AppHandle::runtime() const {
  // The runtime is created only inside Builder::build.
  if (!core_->runtime)
    throw std::logic_error("the async runtime exists only once the app is built");
  return *core_->runtime;
}

std::optional<Window> AppHandle::get_window(std::string_view label) const {
  if (auto window = core_->find_window(label)) return Window(window);
  return std::nullopt;
}

void AppHandle::exit(int status) const { core_->request_exit(status); }

void AppHandle::set_termination_status(int status) const { core_->termination_status = status; }

std::expected<std::filesystem::path, std::string> AppHandle::app_local_data_dir() const {
  auto base = user_data_dir();
  if (!base) return std::unexpected(base.error());
  // context() throws before build, so this works only on a built app; a user_data_dir error is
  // passed on unchanged.
  return *base / os::path_from_utf8(context().settings.identifier);
}

void AppHandle::prepare_webviews(std::optional<std::filesystem::path> data_directory) const {
  // A weak_ptr keeps the queued task from holding the backend alive; if the backend is gone when
  // the task runs, it does nothing.
  run_on_main([backend = std::weak_ptr<Backend>(core_->backend),
               data_directory = std::move(data_directory)] {
    if (auto held = backend.lock()) held->prepare_webviews(data_directory);
  });
}

void AppHandle::add_remote_grant(std::string origin, std::string window_label,
                                 std::vector<std::string> command_keys) const {
  if (!core_->context)
    throw std::logic_error("remote grants can be added only once the app is built");
  // authority_mutex guards the authority inside the context, which other threads may read while a
  // grant is added.
  std::lock_guard lock(core_->authority_mutex);
  core_->context->authority.add_remote_grant(std::move(origin), std::move(window_label),
                                             std::move(command_keys));
}

void AppHandle::run_on_main(std::function<void()> f) const {
  // With no backend there is no queue, so f is dropped without running.
  if (core_->backend) core_->backend->post(std::move(f));
}

void AppHandle::run_on_main_sync(std::function<void()> f) const { core_->run_on_main_sync(f); }

const AppContext& AppHandle::context() const {
  if (!core_->context) throw std::logic_error("the app context exists only once the app is built");
  return *core_->context;
}

App::App(std::shared_ptr<AppCore> core) : core_(std::move(core)) {}

App::~App() {
  // A moved-from App holds a null core and has nothing to tear down.
  if (!core_) return;
  // Tasks may wait for the main thread; dropping its queue releases them
  // before the runtime joins its threads.
  if (core_->backend) core_->backend->stop();
  // The runtime is reset after the backend queue stops, so its threads can finish; held handles
  // are released only after that.
  core_->runtime.reset();
  core_->release_held_handles();
}

AppHandle App::handle() const { return AppHandle(core_); }

void App::run(RunEventHook on_event) { end_process(core_->run_loop(std::move(on_event))); }

int App::run_until_exit(RunEventHook on_event) {
  // This flag marks test mode, in which the loop's status is returned instead of ending the
  // process.
  core_->ends_process = false;
  return core_->run_loop(std::move(on_event));
}

Builder::Builder() : core_(std::make_shared<AppCore>()) {}

Builder& Builder::plugin(std::unique_ptr<Plugin> plugin) {
  core_->plugins.push_back(std::move(plugin));
  return *this;
}

Builder& Builder::invoke_handler(CommandHandler handler) {
  core_->command_handler = std::move(handler);
  return *this;
}

Builder& Builder::setup(SetupHook hook) {
  core_->setup_hook = std::move(hook);
  return *this;
}

Builder& Builder::on_window_event(WindowEventHook hook) {
  core_->window_listeners.push_back(std::move(hook));
  return *this;
}

Builder& Builder::backend(std::shared_ptr<Backend> backend) {
  core_->backend = std::move(backend);
  return *this;
}

std::expected<App, std::string> Builder::build(AppContext context) {
  // The backend is checked before anything else, so a failure here leaves the context untaken.
  if (!core_->backend)
    return std::unexpected("no backend chosen: give the Builder one (make_platform_backend())");
  // The context is stored before any plug-in hook runs, so context() already works inside
  // before_toolkit.
  core_->context = std::move(context);
  AppHandle handle(core_);
  auto failed = [](const Plugin& plugin, const std::string& error) {
    return std::unexpected(fmt::format("plugin {} failed to initialize: {}", plugin.name(), error));
  };
  for (auto& plugin : core_->plugins) {
    // before_toolkit runs on every plug-in before the backend starts; the first failure stops the
    // build.
    if (auto done = plugin->before_toolkit(handle); !done) return failed(*plugin, done.error());
  }
  if (auto ready = core_->backend->init(core_); !ready) return std::unexpected(ready.error());
  core_->local_rules = local_content_rules(core_->context->settings);
  core_->runtime = std::make_unique<Runtime>();
  core_->invoke_key = make_invoke_key();
  // The core plug-in is added after the pre-toolkit pass, so it skips before_toolkit but is
  // initialised before every other plug-in.
  core_->plugins.insert(core_->plugins.begin(), core_app_plugin());
  for (auto& plugin : core_->plugins) {
    if (auto done = plugin->initialize(handle); !done) return failed(*plugin, done.error());
  }
  // The page init script is built last, once every plug-in has initialised.
  core_->init_script = page_init_script(*core_);
  return App(core_);
}

}  // namespace trellis
