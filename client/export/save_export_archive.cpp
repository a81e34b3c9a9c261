/*
 * Answers the save-export command. save_export_archive reads the two string arguments, rejecting
 * the call at the first one missing, and turns the single Answer of export_to_chosen_file into
 * exactly one resolve or reject. export_to_chosen_file checks the address before any dialog opens:
 * it must parse, then be a local export address. It then awaits the save dialog, maps its answer
 * to a path and runs the download on the blocking pool, turning every failure into error text.
 */
#include "client/export/save_export_archive.h"

#include <expected>
#include <string>

#include "client/export/download.h"
#include "client/export/export_address.h"
#include "client/export/save_path.h"
#include "client/utf8_lossy.h"
#include "trellis/app.h"
#include "trellis/plugins/dialog.h"
#include "trellis/url.h"

namespace norva::client {

namespace {

using Answer = std::expected<nlohmann::json, std::string>;

// A plain path is taken as it is. A file URL may map to no path, which the caller refuses with
// kInvalidSavePath.
std::optional<std::filesystem::path> path_of(const trellis::ChosenFile& chosen) {
  if (const auto* url = std::get_if<trellis::FileUrl>(&chosen)) return path_of_file_url(url->href);
  return std::get<std::filesystem::path>(chosen);
}

asio::awaitable<Answer> export_to_chosen_file(trellis::AppHandle app, const std::string& url_text,
                                              const std::string& file_name) {
  auto url = trellis::Url::parse(url_text);
  if (!url) co_return std::unexpected("下载地址无效：" + url.error());
  if (!is_local_export_address(*url)) co_return std::unexpected(kNotLocalExport);
  auto chosen = co_await app.state<trellis::Dialogs>().await_save_file(file_name);
  // Cancelling the dialog is no error: the call resolves with null.
  if (!chosen) co_return nullptr;
  auto path = path_of(*chosen);
  if (!path) co_return std::unexpected(kInvalidSavePath);
  // The job is a named object of its own: g++ 12 mishandles a lambda built
  // inside a co_await expression (its captures were destroyed twice).
  auto job = [source = *url, target = *path] { return download_to_file(source, target); };
  auto done = co_await app.runtime().spawn_blocking(std::move(job));
  // The outer failure means the blocking task itself failed, and it is reported as a write error.
  // The inner failure is the download's own error.
  if (!done) {
    co_return std::unexpected(
        ExportError{ExportError::Kind::Write, kBackgroundTaskFailed}.message());
  }
  if (!*done) co_return std::unexpected(done->error().message());
  co_return display_path(*path);
}

}  // namespace

asio::awaitable<void> save_export_archive(trellis::CommandCall call) {
  auto url = call.string_arg("url");
  if (!url) {
    call.reject(url.error());
    co_return;
  }
  auto file_name = call.string_arg("fileName");
  if (!file_name) {
    call.reject(file_name.error());
    co_return;
  }
  auto answer = co_await export_to_chosen_file(call.app(), *url, *file_name);
  if (answer) {
    call.resolve(std::move(*answer));
  } else {
    call.reject(std::move(answer.error()));
  }
}

}  // namespace norva::client
