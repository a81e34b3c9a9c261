#include <glib-unix.h>
#include <gtk/gtk.h>
#include <signal.h>

#include <deque>
#include <mutex>
#include <thread>

#include "trellis/gtk/gtk_web_context.h"
#include "trellis/gtk/gtk_window.h"
#include "trellis/platform.h"

namespace trellis {
namespace {

// Posted calls wait in a queue of our own, drained by one idle source, so that
// calls still queued when the loop ends are dropped (which releases anyone
// waiting for them) instead of running in a later loop.
class GtkBackend final : public Backend {
 public:
  ~GtkBackend() override {
    finish();
    for (guint source : signal_sources_) g_source_remove(source);
  }

  std::expected<void, std::string> init(std::weak_ptr<BackendHost> host) override {
    // The desktop entry is named after the identifier and names it as the
    // windows' class, so the desktop ties the windows to the entry's icon.
    // Start-up sets the class from the program's name, capitalised: set it
    // again once started.
    const auto known = host.lock();
    const std::string id = known ? known->application_id() : std::string();
    if (!id.empty()) g_set_prgname(id.c_str());
    if (!gtk_init_check(nullptr, nullptr))
      return std::unexpected("failed to initialize GTK: cannot open the display");
    if (!id.empty()) gdk_set_program_class(id.c_str());
    host_ = std::move(host);
    main_thread_ = std::this_thread::get_id();
    contexts_ = std::make_unique<WebContexts>(host_);
    // Handled on the main loop: the handler GLib installs only wakes it.
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
      signal_sources_.push_back(g_unix_signal_add_full(
          G_PRIORITY_DEFAULT, signal, signal_cb, new SignalTarget{this, signal}, forget_target));
    }
    return {};
  }

  void run(std::function<void()> ready) override {
    loop_ = g_main_loop_new(nullptr, FALSE);
    {
      std::lock_guard lock(mutex_);
      queue_.push_front(std::move(ready));
      schedule();
    }
    g_main_loop_run(loop_);
    g_main_loop_unref(loop_);
    loop_ = nullptr;
    finish();
  }

  void quit() override {
    quitting_ = true;
    if (loop_) g_main_loop_quit(loop_);
  }

  bool post(std::function<void()> f) override {
    std::lock_guard lock(mutex_);
    if (finished_) return false;
    queue_.push_back(std::move(f));
    schedule();
    return true;
  }

  void stop() override { finish(); }

  bool on_main_thread() const override { return std::this_thread::get_id() == main_thread_; }

  void prepare_webviews(const std::optional<std::filesystem::path>& data_directory) override {
    if (contexts_) contexts_->prepare(data_directory);
  }

  std::expected<std::unique_ptr<BackendWindow>, std::string> create_window(
      const WebviewWindowBuilder::Spec& spec, const WindowSetup& setup) override {
    auto context = contexts_->for_folder(spec.data_directory);
    if (!context) return std::unexpected(context.error());
    return make_gtk_window(spec, setup, *context, host_);
  }

 private:
  void schedule() {  // mutex_ held
    if (source_ == 0) source_ = g_idle_add(drain_cb, this);
  }

  struct SignalTarget {
    GtkBackend* backend;
    int signal;
  };

  static gboolean signal_cb(gpointer data) {
    auto* target = static_cast<SignalTarget*>(data);
    if (auto host = target->backend->host_.lock()) host->termination_requested(target->signal);
    return G_SOURCE_CONTINUE;
  }

  static void forget_target(gpointer data) { delete static_cast<SignalTarget*>(data); }

  static gboolean drain_cb(gpointer data) {
    auto* self = static_cast<GtkBackend*>(data);
    std::deque<std::function<void()>> batch;
    {
      std::lock_guard lock(self->mutex_);
      batch.swap(self->queue_);
      self->source_ = 0;
    }
    for (auto& f : batch) {
      if (self->quitting_) break;  // the rest is dropped with the loop
      f();
    }
    return G_SOURCE_REMOVE;
  }

  void finish() {
    std::deque<std::function<void()>> dropped;
    {
      std::lock_guard lock(mutex_);
      finished_ = true;
      if (source_ != 0) g_source_remove(source_);
      source_ = 0;
      dropped.swap(queue_);
    }
  }

  std::weak_ptr<BackendHost> host_;
  std::thread::id main_thread_;
  std::unique_ptr<WebContexts> contexts_;
  GMainLoop* loop_ = nullptr;
  std::mutex mutex_;
  std::deque<std::function<void()>> queue_;
  guint source_ = 0;
  std::vector<guint> signal_sources_;
  bool finished_ = false;
  bool quitting_ = false;  // main thread
};

}  // namespace

std::shared_ptr<Backend> make_platform_backend() { return std::make_shared<GtkBackend>(); }

}  // namespace trellis
