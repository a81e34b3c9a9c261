// The plug-in test binary. Started with "--app-instance ID [FOLDER]" it plays
// an application with the single-instance plug-in: it writes "first"
// once it runs as the first instance, then one line "THREAD CWD|ARG|..." per
// second start (THREAD is "main" when the callback ran on the main thread).
#include <unistd.h>

#include <cstdio>
#include <string_view>

#include "trellis/plugins/single_instance.h"
#include "trellis/tests/fixture.h"

namespace {

void say(const std::string& line) {
  std::string text = line + "\n";
  if (::write(1, text.data(), text.size()) < 0) std::_Exit(120);
}

int run_app_instance(const char* identifier, const char* folder) {
  if (folder && ::chdir(folder) != 0) return 123;
  auto backend = std::make_shared<trellis::testing::TestBackend>(std::chrono::seconds(60));
  trellis::AppContext context = trellis::test::test_context({});
  context.settings.identifier = identifier;
  auto app =
      trellis::Builder()
          .backend(backend)
          .plugin(trellis::single_instance_plugin(
              [backend](trellis::AppHandle&, std::vector<std::string> args, std::string cwd) {
                std::string line = (backend->on_main_thread() ? "main " : "other ") + cwd;
                for (const std::string& arg : args) line += "|" + arg;
                say(line);
              }))
          .build(std::move(context));
  if (!app) return 124;
  say("first");
  return app->run_until_exit({});
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 2 && std::string_view(argv[1]) == "--app-instance") {
    return run_app_instance(argv[2], argc > 3 ? argv[3] : nullptr);
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
