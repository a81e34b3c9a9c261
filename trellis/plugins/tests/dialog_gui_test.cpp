// The GTK dialogs under X, driven with xdotool: each is called from a worker
// thread, shows on the main thread and hands the user's answer back.
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "trellis/plugins/dialog.h"
#include "trellis/plugins/tests/gui_harness.h"

namespace trellis::test {
namespace {

// A separate thread plays the user because message() blocks the worker until the box closes.
// Joining that thread before the next case means each box is answered before the next one opens.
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
  builder.plugin(dialog_plugin());
  run_on_worker(builder, [&](AppHandle& app) {
    for (const Case& c : cases) {
      std::thread user([&] {
        // This is a no-op action. A nonzero result means the window titled c.title never showed,
        // and the check makes the main-thread call below run while the box is up.
        EXPECT_EQ(drive_window(c.title, "sleep 0"), 0) << c.title << " never showed";
        // The box leaves the main thread free for everything else.
        app.run_on_main_sync([&] { ++loop_ran; });
        EXPECT_EQ(drive_window(c.title, c.keys), 0) << c.title;
      });
      // Only the worker thread touches answers, in case order, so it lines up with the expected
      // list checked after run_app returns.
      answers.push_back(app.state<Dialogs>().message(c.title, "text of " + c.title, c.buttons));
      user.join();
    }
  });
  EXPECT_EQ(run_app(builder, test_context({})), 0);
  EXPECT_EQ(answers, (std::vector<bool>{true, false, true, false}));
  // One increment per case, so the four cases give four.
  EXPECT_EQ(loop_ran, 4);
}

TEST(DialogGui, SaveDialogAnswersTheChosenPathOrNothing) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs an X display: run through scripts/test";
  auto folder =
      std::filesystem::temp_directory_path() / ("trellis-save-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const std::string typed = (folder / "chosen.zip").string();
  std::vector<std::optional<ChosenFile>> answers;
  Builder builder;
  builder.plugin(dialog_plugin());
  run_on_worker(builder, [&](AppHandle& app) {
    // The first action selects the name field's text with ctrl+a, types the full path, and presses
    // Return in a second xdotool command joined by "&&". The second action cancels with Escape.
    for (const std::string& keys :
         {"key ctrl+a type '" + typed + "' && xdotool key Return", std::string("key Escape")}) {
      std::thread user([&] { EXPECT_EQ(drive_window("Save File", keys), 0) << keys; });
      // "export.zip" is only the suggested name. The typed path replaces it, so the answers are
      // that path and then nullopt for Escape.
      answers.push_back(app.state<Dialogs>().save_file("export.zip"));
      user.join();
    }
  });
  EXPECT_EQ(run_app(builder, test_context({})), 0);
  EXPECT_EQ(answers,
            (std::vector<std::optional<ChosenFile>>{std::filesystem::path(typed), std::nullopt}));
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace trellis::test
