#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <set>
#include <thread>

#include "trellis/app.h"
#include "trellis/platform.h"
#include "trellis/testing/test_backend.h"
#include "trellis/testing/wait_until.h"
#include "trellis/tests/fixture.h"
#include "trellis/win32/dialogs.h"
#include "trellis/win32/tests/child.h"
#include "trellis/win32/wide.h"
#include "trellis/win32/window.h"

namespace trellis::win32 {
namespace {

std::array<std::uint8_t, 4> pixel(const Image& image, std::uint32_t x, std::uint32_t y) {
  const std::size_t at = (static_cast<std::size_t>(y) * image.width + x) * 4;
  return {image.rgba[at], image.rgba[at + 1], image.rgba[at + 2], image.rgba[at + 3]};
}

// The test program's icon is red with a transparent top-left pixel.
TEST(Icon, ResourceLoadedAtTheSystemMetrics) {
  const IconSize size = icon_metrics();
  EXPECT_EQ(size.width, ::GetSystemMetrics(SM_CXICON) > 0 ? ::GetSystemMetrics(SM_CXICON) : 32);
  auto image = load_icon_image(kAppIconResource, size);
  ASSERT_TRUE(image.has_value()) << image.error();
  EXPECT_EQ(image->width, static_cast<std::uint32_t>(size.width));
  EXPECT_EQ(image->height, static_cast<std::uint32_t>(size.height));
  ASSERT_EQ(image->rgba.size(), std::size_t{image->width} * image->height * 4);
  EXPECT_EQ(pixel(*image, image->width / 2, image->height / 2),
            (std::array<std::uint8_t, 4>{255, 0, 0, 255}));
  EXPECT_EQ(pixel(*image, 0, 0)[3], 0);
}

TEST(Icon, MissingResourceIsAnError) {
  auto image = load_icon_image(4711, {32, 32});
  ASSERT_FALSE(image.has_value());
  EXPECT_TRUE(image.error().starts_with("LoadImageW: ")) << image.error();
}

// The box is driven from another thread the way a person would end it.
TEST(SystemMessageBox, AnswersTheButtonThatEndedIt) {
  const struct {
    MessageButtons buttons;
    int button;
    bool answer;
  } cases[] = {
      {MessageButtons::Ok, IDOK, true},
      {MessageButtons::OkCancel, IDOK, true},
      {MessageButtons::OkCancel, IDCANCEL, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.button);
    std::thread presser([&] {
      if (HWND box = testing::await_window(L"#32770"))
        ::PostMessageW(box, WM_COMMAND, MAKEWPARAM(c.button, BN_CLICKED), 0);
    });
    EXPECT_EQ(message_box("Norva", "\xE5\x90\xAF\xE5\x8A\xA8\xE5\xA4\xB1\xE8\xB4\xA5", c.buttons),
              c.answer);
    presser.join();
  }
}

// One run of an application with the native dialogs: `ask` runs on a thread
// of its own once set-up is done (after window "main" is built at `page`,
// when one is given) and ends the application; `answer` handles the dialog
// that shows, on another thread.
struct DialogRun {
  int status = -1;
  DWORD main_thread = 0;    // where set-up ran
  DWORD ask_thread = 0;     // where `ask` ran
  DWORD dialog_thread = 0;  // where the dialog showed; 0 when none did
};

DialogRun run_with_dialog(std::vector<std::string> commands, const char* page,
                          std::function<void(const AppHandle&, trellis::testing::TestBackend&)> ask,
                          std::function<void(HWND)> answer) {
  auto backend = std::make_shared<trellis::testing::TestBackend>(std::chrono::seconds(120));
  std::atomic<DWORD> main_thread = 0, ask_thread = 0;
  auto app = Builder()
                 .backend(backend)
                 .plugin(dialog_plugin(native_dialogs))
                 .setup([&](AppHandle& handle) -> std::expected<void, std::string> {
                   main_thread = ::GetCurrentThreadId();
                   if (page != nullptr) {
                     if (auto window = WebviewWindowBuilder(handle, "main", page).build(); !window)
                       return std::unexpected(window.error());
                   }
                   std::thread([&ask, &ask_thread, handle, backend] {
                     ask_thread = ::GetCurrentThreadId();
                     ask(handle, *backend);
                     handle.exit(0);
                   }).detach();
                   return {};
                 })
                 .build(trellis::test::test_context(std::move(commands)));
  if (!app) {
    ADD_FAILURE() << app.error();
    return {};
  }
  std::atomic<DWORD> dialog_thread = 0;
  std::thread handler([&] {
    if (HWND dialog = testing::await_window(L"#32770")) {
      dialog_thread = ::GetWindowThreadProcessId(dialog, nullptr);
      answer(dialog);
    }
  });
  DialogRun run;
  run.status = app->run_until_exit({});
  handler.join();
  run.main_thread = main_thread;
  run.ask_thread = ask_thread;
  run.dialog_thread = dialog_thread;
  return run;
}

// A dialog waits for a person: it holds neither the main thread nor the one
// that asked (a worker of the runtime, say).
void expect_thread_of_its_own(const DialogRun& run) {
  EXPECT_NE(run.dialog_thread, 0u);
  EXPECT_NE(run.dialog_thread, run.main_thread);
  EXPECT_NE(run.dialog_thread, run.ask_thread);
}

// The dialog plug-in's message box, asked from another thread, shows on a
// thread of its own, and the button pressed comes back as the answer.
TEST(NativeDialogs, MessageShowsOnAThreadOfItsOwnAndAnswers) {
  std::atomic<int> answer = -1;
  const DialogRun run = run_with_dialog(
      {}, nullptr,
      [&](const AppHandle& app, trellis::testing::TestBackend&) {
        answer = app.state<Dialogs>().message("Norva", "Ready?", MessageButtons::OkCancel);
      },
      [](HWND box) { ::PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0); });
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(answer, 1);
  expect_thread_of_its_own(run);
}

TEST(FileDialogs, CancelAnswersNothing) {
  const struct {
    const char* name;
    std::optional<std::filesystem::path> (*show)(std::string* error);
  } dialogs[] = {
      {"save", [](std::string* error) { return save_file_dialog("export.zip", error); }},
      {"open", [](std::string* error) { return open_file_dialog(error); }},
  };
  for (const auto& d : dialogs) {
    SCOPED_TRACE(d.name);
    std::thread canceller([] {
      if (HWND dialog = testing::await_window(L"#32770"))
        ::PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    });
    std::string error;
    EXPECT_EQ(d.show(&error), std::nullopt);
    EXPECT_EQ(error, "");
    canceller.join();
  }
}

// The file dialog's name box: its first edit control that shows.
HWND name_box(HWND dialog) {
  HWND found = nullptr;
  ::EnumChildWindows(
      dialog,
      [](HWND child, LPARAM data) -> BOOL {
        wchar_t name[32] = {};
        ::GetClassNameW(child, name, 32);
        if (std::wstring_view(name) != L"Edit" || !::IsWindowVisible(child)) return TRUE;
        *reinterpret_cast<HWND*>(data) = child;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&found));
  return found;
}

// The dialog plug-in's open dialog, asked from another thread by a task or by
// a page's command, shows on a thread of its own and answers the file a
// person typed into it.
TEST(NativeDialogs, OpenShowsOnAThreadOfItsOwnAndAnswersTheChosenFile) {
  constexpr const char* kLocalPage = "trellis://localhost/index.html";
  using Ask = std::optional<std::string> (*)(const AppHandle&, trellis::testing::TestBackend&);
  const struct {
    const char* name;
    Ask ask;
  } ways[] = {
      {"blocking call",
       [](const AppHandle& app, trellis::testing::TestBackend&) -> std::optional<std::string> {
         auto path = app.state<Dialogs>().open_file();
         if (!path) return std::nullopt;
         return path->string();
       }},
      {"page command",
       [](const AppHandle&, trellis::testing::TestBackend& backend) -> std::optional<std::string> {
         auto answer = backend.invoke("main", kLocalPage, "plugin:dialog|open")
                           ->wait(std::chrono::seconds(90));
         if (!answer || !answer->ok || !answer->value.is_string()) return std::nullopt;
         return answer->value.get<std::string>();
       }},
  };
  const std::filesystem::path file =
      std::filesystem::temp_directory_path() /
      ("trellis-open-" + std::to_string(::GetCurrentProcessId()) + ".txt");
  { std::ofstream(file) << "x"; }
  for (const auto& way : ways) {
    SCOPED_TRACE(way.name);
    std::optional<std::string> chosen;
    const DialogRun run = run_with_dialog(
        {"plugin:dialog|open"}, kLocalPage,
        [&](const AppHandle& app, trellis::testing::TestBackend& backend) {
          chosen = way.ask(app, backend);
        },
        [&](HWND dialog) {
          if (HWND box = name_box(dialog))
            ::SendMessageW(box, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(file.c_str()));
          ::PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        });
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(chosen, file.string());
    expect_thread_of_its_own(run);
  }
  std::filesystem::remove(file);
}

std::wstring text_of(HWND window) {
  wchar_t text[64] = {};
  if (window != nullptr) ::GetWindowTextW(window, text, 64);
  return text;
}

// The answers of the dialogs that tasks awaited, by name, in the order they came.
struct Answers {
  std::mutex mutex;
  std::vector<std::string> names;
  void note(std::string name) {
    std::lock_guard lock(mutex);
    names.push_back(std::move(name));
  }
  std::vector<std::string> seen() {
    std::lock_guard lock(mutex);
    return names;
  }
};

asio::awaitable<void> await_save(Dialogs dialogs, std::string name,
                                 std::shared_ptr<Answers> answers) {
  (void)co_await dialogs.await_save_file(name);
  answers->note(std::move(name));
}

asio::awaitable<void> await_box(Dialogs dialogs, std::string name,
                                std::shared_ptr<Answers> answers) {
  (void)co_await dialogs.await_message(name, "?", MessageButtons::OkCancel);
  answers->note(std::move(name));
}

// Two dialogs of a kind, awaited by tasks, are open at once; each answers as
// soon as it is dismissed, in whichever order that happens.
TEST(NativeDialogs, TwoOpenAtOnceAnswerIndependently) {
  using Await = asio::awaitable<void> (*)(Dialogs, std::string, std::shared_ptr<Answers>);
  const struct {
    const char* kind;
    Await await;
    // Tells the dialog that was asked for `name`: a save dialog proposes it,
    // a message box has it as its title.
    bool (*shows)(HWND dialog, const std::wstring& name);
  } kinds[] = {
      {"save dialogs", await_save,
       [](HWND dialog, const std::wstring& name) { return text_of(name_box(dialog)) == name; }},
      {"message boxes", await_box,
       [](HWND dialog, const std::wstring& name) { return text_of(dialog) == name; }},
  };
  const std::vector<std::string> names = {"first.zip", "second.zip"};
  const std::vector<std::vector<int>> orders = {{1, 0}, {0, 1}};  // which is dismissed when
  for (const auto& kind : kinds) {
    for (const auto& order : orders) {
      SCOPED_TRACE(std::string(kind.kind) + ", dismissed first: " + names[order[0]]);
      auto answers = std::make_shared<Answers>();
      std::vector<std::string> answered_in_time;
      std::set<DWORD> dialog_threads;
      const DialogRun run = run_with_dialog(
          {}, nullptr,
          [&](const AppHandle& app, trellis::testing::TestBackend&) {
            std::vector<HWND> dialogs;
            for (const auto& name : names) {
              app.runtime().spawn(kind.await(app.state<Dialogs>(), name, answers));
              const std::wstring wide = widen(name);
              dialogs.push_back(testing::await_window(L"#32770", 60,
                                                      [&](HWND d) { return kind.shows(d, wide); }));
              dialog_threads.insert(::GetWindowThreadProcessId(dialogs.back(), nullptr));
            }
            for (int which : order) {
              ::PostMessageW(dialogs[which], WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
              const std::size_t expected = answered_in_time.size() + 1;
              if (trellis::testing::wait_until([&] { return answers->seen().size() >= expected; },
                                               std::chrono::seconds(30)))
                answered_in_time.push_back(answers->seen().back());
            }
            // Whatever is still open goes, so that the run can end.
            while (answers->seen().size() < names.size()) {
              HWND left = testing::await_window(L"#32770");
              if (left == nullptr) break;
              ::PostMessageW(left, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
              trellis::testing::wait_until([&] { return !::IsWindow(left); });
            }
          },
          [](HWND) {});
      EXPECT_EQ(run.status, 0);
      EXPECT_EQ(answered_in_time, (std::vector<std::string>{names[order[0]], names[order[1]]}));
      EXPECT_EQ(dialog_threads.size(), 2u);
      EXPECT_FALSE(dialog_threads.contains(run.main_thread));
      EXPECT_FALSE(dialog_threads.contains(0));
    }
  }
}

TEST(Opener, SchemeWithoutHandlerIsTheSystemsError) {
  auto opened = open_with_default_handler("trellis-test-no-handler:x");
  ASSERT_FALSE(opened.has_value());
  EXPECT_NE(opened.error().find("(os error "), std::string::npos) << opened.error();
}

}  // namespace
}  // namespace trellis::win32
