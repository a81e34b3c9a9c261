// What each platform implements in a folder of its own (GTK and WebKitGTK in
// trellis/gtk/): the window backend, the native dialogs, the system's URL
// opener and the image decoder of window icons. The core, the plug-ins and
// their tests never link a platform; a program picks one by linking
// trellis_platform and hands these parts to the Builder and the plug-ins.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>

#include "trellis/backend.h"
#include "trellis/context.h"
#include "trellis/plugins/dialog.h"

namespace trellis {

// The platform's backend. Its init() fails with a text when no display can
// be opened.
std::shared_ptr<Backend> make_platform_backend();

// The platform's dialogs on `app`'s main thread, for each backend not given.
Dialogs native_dialogs(const AppHandle& app, Dialogs::SaveBackend save = {},
                       Dialogs::MessageBackend message = {}, Dialogs::OpenBackend open = {});

// Opens `url` with the system's default handler for its scheme; the error is
// the system's text. Any thread; does not wait for the handler.
std::expected<void, std::string> open_with_default_handler(const std::string& url);

// Decodes one encoded image (PNG), scaled to exactly width x height, into
// RGBA rows top to bottom; the error is the decoder's message. Any thread.
std::expected<Image, std::string> decode_image(std::span<const std::uint8_t> encoded, int width,
                                               int height);

}  // namespace trellis
