#include "trellis/win32/page_channel.h"

namespace trellis::win32 {
PageChannel::PageChannel(std::string label, std::weak_ptr<BackendHost> host)
    : label_(std::move(label)), host_(std::move(host)), target_(std::make_shared<Target>()) {}

PageChannel::~PageChannel() { target_->view = nullptr; }

void PageChannel::attach(WebView* view) { target_->view = view; }

void PageChannel::document_changed() { ++target_->document; }

void PageChannel::message(const std::string& source, const std::string& text) {
  auto host = host_.lock();
  auto request = decode_page_request(text);
  if (!host || !request) return;  // not the bridge's: nobody waits for it
  std::weak_ptr<Target> target = target_;
  const std::uint64_t document = target_->document;
  host->page_message(label_, source, request->body,
                     [target, document, request = *request](bool ok, const nlohmann::json& value) {
                       auto alive = target.lock();
                       if (!alive || !alive->view || alive->document != document) return;
                       alive->view->post_json(encode_page_reply(request, ok, value));
                     });
}

}  // namespace trellis::win32
