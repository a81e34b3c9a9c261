/*
 * Holds the embedded front-end files as Brotli-compressed spans keyed by exact path, and
 * decompresses a file only when get or all asks for it. CSP hashes come as one global list plus an
 * optional per-page list appended after it. brotli_decompress accepts only a stream that ends
 * exactly where its input does.
 */
#include "client/context/asset_table.h"

#include <brotli/decode.h>

#include <algorithm>
#include <memory>

#include "client/context/embedded.h"

namespace norva::context {

AssetTable::AssetTable(Files files, Hashes global_csp_hashes,
                       std::map<std::string_view, Hashes> page_csp_hashes)
    : files_(std::move(files)),
      global_csp_hashes_(std::move(global_csp_hashes)),
      page_csp_hashes_(std::move(page_csp_hashes)) {}

std::optional<std::vector<std::uint8_t>> AssetTable::get(std::string_view path) const {
  const auto it = files_.find(path);
  if (it == files_.end()) return std::nullopt;
  // Decompressed anew on every call with nothing cached; a damaged stream gives the same empty
  // result as an unknown path.
  return brotli_decompress(it->second);
}

std::vector<std::pair<std::string, std::vector<std::uint8_t>>> AssetTable::all() const {
  std::vector<std::pair<std::string, std::vector<std::uint8_t>>> out;
  // Files whose bytes fail to decompress are left out silently, so the result can be shorter than
  // files().
  for (const auto& [path, stored] : files_)
    if (auto bytes = brotli_decompress(stored))
      out.emplace_back(std::string(path), std::move(*bytes));
  return out;
}

std::vector<std::string> AssetTable::csp_hashes(std::string_view page) const {
  std::vector<std::string> out(global_csp_hashes_.begin(), global_csp_hashes_.end());
  if (const auto it = page_csp_hashes_.find(page); it != page_csp_hashes_.end())
    out.insert(out.end(), it->second.begin(), it->second.end());
  return out;
}

bool operator==(const AssetTable& a, const AssetTable& b) {
  const auto same_bytes = [](const auto& x, const auto& y) {
    // Compares the stored compressed bytes by value, not the spans' addresses.
    return x.first == y.first && std::ranges::equal(x.second, y.second);
  };
  return std::ranges::equal(a.files_, b.files_, same_bytes) &&
         a.global_csp_hashes_ == b.global_csp_hashes_ && a.page_csp_hashes_ == b.page_csp_hashes_;
}

AssetTable make_asset_table() {
  return AssetTable({{"/index.html", embedded::placeholder_page_brotli()}}, {}, {});
}

std::optional<std::vector<std::uint8_t>> brotli_decompress(std::span<const std::uint8_t> stored) {
  const std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> decoder(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!decoder) return std::nullopt;
  std::vector<std::uint8_t> out;
  const std::uint8_t* next_in = stored.data();
  std::size_t avail_in = stored.size();
  for (;;) {
    std::uint8_t chunk[4096];
    std::uint8_t* next_out = chunk;
    std::size_t avail_out = sizeof chunk;
    const auto result = BrotliDecoderDecompressStream(decoder.get(), &avail_in, &next_in,
                                                      &avail_out, &next_out, nullptr);
    // Keep what this round produced before judging the result; with NEEDS_MORE_OUTPUT the 4 KiB
    // chunk was filled and another round follows.
    out.insert(out.end(), chunk, next_out);
    if (result == BROTLI_DECODER_RESULT_SUCCESS)
      return avail_in == 0 ? std::optional(out) : std::nullopt;
    // The whole input was handed over at once, so NEEDS_MORE_INPUT means a truncated stream; it
    // and an error both give nothing.
    if (result != BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) return std::nullopt;
  }
}

}  // namespace norva::context
