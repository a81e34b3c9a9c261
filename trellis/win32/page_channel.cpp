/*
 * Hands each page message to the host from the run loop and posts the host's answer back to the
 * view. The view and a document counter live in a shared Target. Each callback holds it only
 * weakly, so an answer arriving after the channel is destroyed finds nothing and is dropped. An
 * answer is also dropped when document_changed has advanced the counter since the request came.
 */
#include "trellis/win32/page_channel.h"

namespace trellis::win32 {
namespace {

constexpr const char* kAnswerNotPosted = "the answer cannot be handed to the page: ";

}  // namespace

PageChannel::PageChannel(std::string label, std::weak_ptr<BackendHost> host, PostToLoop post)
    : label_(std::move(label)),
      host_(std::move(host)),
      post_(std::move(post)),
      target_(std::make_shared<Target>()) {}

PageChannel::~PageChannel() { target_->view = nullptr; }

void PageChannel::attach(WebView* view) { target_->view = view; }

void PageChannel::document_changed() { ++target_->document; }

void PageChannel::message(const std::string& source, const std::string& text) {
  auto request = decode_page_request(text);
  if (!request) return;  // not the bridge's: nobody waits for it
  std::weak_ptr<Target> target = target_;
  // Taken now, when the message arrives. If the message came at document 3 and the page navigated
  // before the host answered, the counter reads 4 and the answer is discarded.
  const std::uint64_t document = target_->document;
  (void)post_(
      [label = label_, weak_host = host_, target, document, source, request = std::move(*request)] {
        // The host may have gone by the time the loop runs this work; the request is then dropped
        // unanswered.
        auto host = weak_host.lock();
        if (!host) return;
        host->page_message(label, source, request.body,
                           [target, document, request](bool ok, const nlohmann::json& value) {
                             auto alive = target.lock();
                             if (!alive || !alive->view || alive->document != document) return;
                             // An answer the view refuses (too large) becomes a
                             // short error, so that the page's call settles.
                             auto posted =
                                 alive->view->post_json(encode_page_reply(request, ok, value));
                             // The fallback reply is short, so the page's waiting promise still
                             // settles.
                             if (!posted)
                               (void)alive->view->post_json(encode_page_reply(
                                   request, false, kAnswerNotPosted + posted.error()));
                           });
      });
}

}  // namespace trellis::win32
