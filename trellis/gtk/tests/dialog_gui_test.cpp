// The GTK dialogs under X, driven with xdotool: each is called from a worker
// thread, shows on the main thread and hands the user's answer back.
#include <gtk/gtk.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <thread>

#include "trellis/gtk/tests/gui_harness.h"
#include "trellis/platform.h"

namespace trellis::test {
namespace {

TEST(DialogGui, MessageBoxAnswersItsButtonsWhileTheLoopRuns) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs an X display: run through scripts/test";
  struct Case {
    std::string title;
    MessageButtons buttons;
    std::string keys;
    bool answer;
  };
  const Case cases[] = {
      {"Box ok", MessageButtons::Ok, "key Return", true},
      {"Box ok closed", MessageButtons::Ok, "key Escape", false},
      {"Box confirm accepted", MessageButtons::OkCancel, "key Return", true},
      {"Box confirm cancelled", MessageButtons::OkCancel, "key Escape", false},
  };
  std::vector<bool> answers;
  std::atomic<int> loop_ran{0};
  Builder builder;
  builder.plugin(dialog_plugin(native_dialogs));
  run_on_worker(builder, [&](AppHandle& app) {
    for (const Case& c : cases) {
      std::thread user([&] {
        EXPECT_EQ(drive_window(app, c.title), 0) << c.title << " never showed";
        // The box leaves the main thread free for everything else.
        app.run_on_main_sync([&] { ++loop_ran; });
        EXPECT_EQ(drive_window(app, c.title, c.keys), 0) << c.title;
      });
      answers.push_back(app.state<Dialogs>().message(c.title, "text of " + c.title, c.buttons));
      user.join();
    }
  });
  EXPECT_EQ(run_app(builder, test_context({})), 0);
  EXPECT_EQ(answers, (std::vector<bool>{true, false, true, false}));
  EXPECT_EQ(loop_ran, 4);
}

// The save dialog as the main thread sees it: its title, whether it has the
// focus and what its name field holds; nothing while none is shown.
struct SaveDialogView {
  std::string title;
  bool active;
  std::string name;
};

// The save dialog sets no title of its own.
constexpr const char* kSaveDialogTitle = "";

std::optional<SaveDialogView> save_dialog_view(const AppHandle& app) {
  std::optional<SaveDialogView> view;
  app.run_on_main_sync([&] {
    GList* all = gtk_window_list_toplevels();
    for (GList* it = all; it; it = it->next) {
      if (!GTK_IS_FILE_CHOOSER_DIALOG(it->data) || !gtk_widget_get_visible(GTK_WIDGET(it->data)))
        continue;
      gchar* name = gtk_file_chooser_get_current_name(GTK_FILE_CHOOSER(it->data));
      const char* title = gtk_window_get_title(GTK_WINDOW(it->data));
      view = SaveDialogView{title ? title : "", gtk_window_is_active(GTK_WINDOW(it->data)) != FALSE,
                            name ? name : ""};
      g_free(name);
    }
    g_list_free(all);
  });
  return view;
}

// Waits (up to `patience`) until the save dialog shows and `wanted` holds.
bool wait_for_save_dialog(const AppHandle& app,
                          const std::function<bool(const SaveDialogView&)>& wanted,
                          std::chrono::seconds patience) {
  return wait_until(
      [&] {
        auto view = save_dialog_view(app);
        return view && wanted(*view);
      },
      patience);
}

// A fresh folder, removed however the test ends.
struct TempFolder {
  std::filesystem::path path;
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "trellis-save-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) path = pattern;
  }
  ~TempFolder() {
    std::error_code ignored;
    if (!path.empty()) std::filesystem::remove_all(path, ignored);
  }
};

// The keys go only once the dialog is up with its proposed name, and Return
// only once the name field holds what was typed (typing into a dialog that
// is still settling can lose keys: then it is typed again).
TEST(DialogGui, SaveDialogAnswersTheChosenPathOrNothing) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs an X display: run through scripts/test";
  TempFolder folder;
  ASSERT_FALSE(folder.path.empty());
  const std::string typed = (folder.path / "chosen.zip").string();
  const auto proposed = [](const SaveDialogView& v) { return v.active && v.name == "export.zip"; };
  std::vector<std::optional<ChosenFile>> answers;
  Builder builder;
  builder.plugin(dialog_plugin(native_dialogs));
  run_on_worker(builder, [&](AppHandle& app) {
    std::thread chooser([&] {
      ASSERT_TRUE(wait_for_save_dialog(app, proposed, std::chrono::seconds(20)));
      EXPECT_EQ(save_dialog_view(app)->title, kSaveDialogTitle);
      bool holds_typed = false;
      for (int attempt = 0; attempt < 3 && !holds_typed; ++attempt) {
        EXPECT_EQ(drive_window(app, kSaveDialogTitle, "key ctrl+a type '" + typed + "'"), 0);
        holds_typed = wait_for_save_dialog(
            app, [&](const SaveDialogView& v) { return v.name == typed; }, std::chrono::seconds(5));
      }
      EXPECT_TRUE(holds_typed) << "the name field never held " << typed;
      EXPECT_EQ(drive_window(app, kSaveDialogTitle, "key Return"), 0);
    });
    answers.push_back(app.state<Dialogs>().save_file("export.zip"));
    chooser.join();
    std::thread canceller([&] {
      ASSERT_TRUE(wait_for_save_dialog(app, proposed, std::chrono::seconds(20)));
      EXPECT_EQ(drive_window(app, kSaveDialogTitle, "key Escape"), 0);
    });
    answers.push_back(app.state<Dialogs>().save_file("export.zip"));
    canceller.join();
  });
  EXPECT_EQ(run_app(builder, test_context({})), 0);
  EXPECT_EQ(answers,
            (std::vector<std::optional<ChosenFile>>{std::filesystem::path(typed), std::nullopt}));
}

}  // namespace
}  // namespace trellis::test
