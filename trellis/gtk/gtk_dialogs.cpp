/*
 * Shows GTK file and message dialogs for the application's Dialogs service, in a blocking form and
 * a callback form. show() ties a heap Pending to the dialog's response signal: a reader turns the
 * response into a result, the dialog is destroyed, and the handler's destroy notify frees the
 * Pending, answering the empty value if no response came. run_dialog waits for that answer,
 * spinning a nested loop on the main thread or posting there and blocking on a future elsewhere.
 */
#include <gtk/gtk.h>

#include <future>

#include "trellis/app.h"
#include "trellis/platform.h"

namespace trellis {

namespace {

using Path = std::optional<std::filesystem::path>;

// One open dialog: its way to hand the answer back, called exactly once,
// with `none` when the dialog goes away without an answer.
template <class R>
struct Pending {
  std::function<void(R)> finish;
  R none;
  bool finished = false;
  // finished stops a second answer: destroying the dialog after a response disconnects the
  // handler, and on_gone then answers again with none.
  void answer(R value) {
    if (!finished) finish(std::move(value));
    finished = true;
  }
};

template <class R>
using Reader = R (*)(GtkDialog* dialog, int response);

template <class R, Reader<R> read>
void on_response(GtkDialog* dialog, int response, gpointer data) {
  static_cast<Pending<R>*>(data)->answer(read(dialog, response));
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

template <class R>
void on_gone(gpointer data, GClosure*) {
  auto* pending = static_cast<Pending<R>*>(data);
  pending->answer(pending->none);
  delete pending;
}

template <class R, Reader<R> read>
void show(GtkWidget* dialog, std::function<void(R)> finish, R none) {
  auto* pending = new Pending<R>{std::move(finish), std::move(none)};
  // on_gone is the handler's destroy notify, run when the handler is disconnected, normally as the
  // dialog is destroyed; it alone deletes pending.
  g_signal_connect_data(dialog, "response", G_CALLBACK((on_response<R, read>)), pending, on_gone<R>,
                        GConnectFlags(0));
  gtk_window_present(GTK_WINDOW(dialog));
}

// Runs a dialog on the main thread and waits for its answer. On the main
// thread itself a nested loop keeps every window alive meanwhile.
template <class R>
R run_dialog(const AppHandle& app, std::function<void(std::function<void(R)>)> start, R none) {
  if (g_main_context_is_owner(g_main_context_default())) {
    std::optional<R> result;
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    start([&](R value) {
      result = std::move(value);
      g_main_loop_quit(loop);
    });
    // start may already have answered without the loop; running it then would never return,
    // because its quit came first.
    if (!result) g_main_loop_run(loop);
    g_main_loop_unref(loop);
    return result ? std::move(*result) : none;
  }
  // Off the main thread the dialog is started there, and this thread blocks until the finish
  // callback sets the promise.
  auto promise = std::make_shared<std::promise<R>>();
  auto future = promise->get_future();
  app.run_on_main([start, promise] { start([promise](R value) { promise->set_value(value); }); });
  try {
    return future.get();
  } catch (const std::future_error&) {  // the loop ended before the dialog could show
    return none;
  }
}

Path chosen_file(GtkDialog* dialog, int response) {
  // Any response but Accept, including Cancel and closing the window, counts as no choice.
  if (response != GTK_RESPONSE_ACCEPT) return std::nullopt;
  gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
  if (!name) return std::nullopt;
  std::filesystem::path path(name);
  g_free(name);
  return path;
}

// A location outside the file system has no file name, only a URI.
std::optional<ChosenFile> chosen_location(GtkDialog* dialog, int response) {
  // A local file wins; the URI is taken only when there is no file name.
  if (Path path = chosen_file(dialog, response)) return *path;
  if (response != GTK_RESPONSE_ACCEPT) return std::nullopt;
  gchar* uri = gtk_file_chooser_get_uri(GTK_FILE_CHOOSER(dialog));
  if (!uri) return std::nullopt;
  FileUrl url{uri};
  g_free(uri);
  return url;
}

bool pressed_ok(GtkDialog*, int response) { return response == GTK_RESPONSE_OK; }

GtkWidget* file_chooser(const char* title, GtkFileChooserAction action, const char* accept) {
  // Button labels are translated through GTK's own gtk30 text domain so they match GTK's language;
  // the underscore marks the mnemonic. No parent window is given.
  return gtk_file_chooser_dialog_new(title, nullptr, action, g_dgettext("gtk30", "_Cancel"),
                                     GTK_RESPONSE_CANCEL, g_dgettext("gtk30", accept),
                                     GTK_RESPONSE_ACCEPT, nullptr);
}

void start_save(const std::string& proposed,
                std::function<void(std::optional<ChosenFile>)> finish) {
  // Nothing of ours is set on it but the proposed name: no title either, as
  // on Windows.
  GtkWidget* dialog = file_chooser("", GTK_FILE_CHOOSER_ACTION_SAVE, "_Save");
  // Asks the user before replacing a file that already exists.
  gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(dialog), TRUE);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(dialog), proposed.c_str());
  show<std::optional<ChosenFile>, chosen_location>(dialog, std::move(finish), std::nullopt);
}

void start_open(std::function<void(Path)> finish) {
  GtkWidget* dialog = file_chooser("Open File", GTK_FILE_CHOOSER_ACTION_OPEN, "_Open");
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  show<Path, chosen_file>(dialog, std::move(finish), std::nullopt);
}

void start_message(const std::string& title, const std::string& text, MessageButtons buttons,
                   std::function<void(bool)> finish) {
  // The text goes in as a "%s" argument, so percent signs in it are shown instead of read as
  // format directives.
  GtkWidget* dialog = gtk_message_dialog_new(
      nullptr, GtkDialogFlags(0), GTK_MESSAGE_INFO,
      buttons == MessageButtons::OkCancel ? GTK_BUTTONS_OK_CANCEL : GTK_BUTTONS_OK, "%s",
      text.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);  // Enter answers OK
  show<bool, pressed_ok>(dialog, std::move(finish), false);
}

}  // namespace

// Shown from the main loop, answered from it: nobody waits meanwhile.
static Dialogs::Later later_dialogs(const AppHandle& app, bool save, bool message, bool open) {
  // Each flag asks for the callback form of one kind; each callback posts the dialog to the main
  // thread and returns at once, and the dialog calls reply itself.
  Dialogs::Later later;
  if (save)
    later.save = [app](const std::string& proposed,
                       Dialogs::Reply<std::optional<ChosenFile>> reply) {
      app.run_on_main([proposed, reply] { start_save(proposed, reply); });
    };
  if (message)
    later.message = [app](const std::string& title, const std::string& text, MessageButtons buttons,
                          Dialogs::Reply<bool> reply) {
      app.run_on_main([=] { start_message(title, text, buttons, reply); });
    };
  if (open)
    later.open = [app](Dialogs::Reply<Path> reply) {
      app.run_on_main([reply] { start_open(reply); });
    };
  return later;
}

Dialogs native_dialogs(const AppHandle& app, Dialogs::SaveBackend save,
                       Dialogs::MessageBackend message, Dialogs::OpenBackend open) {
  // later_dialogs must see the flags before the missing backends are filled in below, or no
  // callback form would ever be built.
  Dialogs::Later later = later_dialogs(app, !save, !message, !open);
  if (!save)
    save = [app](const std::string& proposed) {
      return run_dialog<std::optional<ChosenFile>>(
          app, [proposed](auto finish) { start_save(proposed, std::move(finish)); }, std::nullopt);
    };
  if (!message)
    message = [app](const std::string& title, const std::string& text, MessageButtons buttons) {
      return run_dialog<bool>(
          app, [=](auto finish) { start_message(title, text, buttons, std::move(finish)); }, false);
    };
  if (!open)
    open = [app] {
      return run_dialog<Path>(
          app, [](auto finish) { start_open(std::move(finish)); }, std::nullopt);
    };
  return Dialogs(save, message, open, std::move(later));
}

}  // namespace trellis
