// The GTK 3 / WebKitGTK 4.1 backend. This header is free of GTK so that the
// core can name the backend without including the toolkit.
#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <string>

#include "trellis/backend.h"

namespace trellis {

// The real backend: a GTK main loop, GtkWindows holding WebKitWebViews. Its
// init() fails with a text when no display can be opened.
std::shared_ptr<Backend> make_gtk_backend();

// The user's data folder (XDG data home). Error when none can be found.
std::expected<std::filesystem::path, std::string> user_data_dir();

}  // namespace trellis
