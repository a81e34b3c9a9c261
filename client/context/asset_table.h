// The client's embedded front end: one placeholder page, stored compressed,
// served by the shell at its own address (no window of the client loads it).
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string_view>
#include <vector>

#include "trellis/context.h"

namespace norva::context {

// Refers to constant data of the program; copying it copies only references.
class AssetTable final : public trellis::AssetProvider {
 public:
  using Files = std::map<std::string_view, std::span<const std::uint8_t>>;  // path -> Brotli
  using Hashes = std::vector<std::string_view>;

  AssetTable(Files files, Hashes global_csp_hashes,
             std::map<std::string_view, Hashes> page_csp_hashes);

  // Decompressed bytes of `path` (exact match); nothing for an unknown path or
  // bytes that do not decompress.
  std::optional<std::vector<std::uint8_t>> get(std::string_view path) const override;
  // Every path with its decompressed bytes, in path order.
  std::vector<std::pair<std::string, std::vector<std::uint8_t>>> all() const override;
  // The hashes for every page, then those of `page` itself.
  std::vector<std::string> csp_hashes(std::string_view page) const override;

  const Files& files() const { return files_; }
  // Same paths, same stored bytes, same hashes.
  friend bool operator==(const AssetTable& a, const AssetTable& b);

 private:
  Files files_;
  Hashes global_csp_hashes_;
  std::map<std::string_view, Hashes> page_csp_hashes_;
};

// The client's table: "/index.html" only, no hashes.
AssetTable make_asset_table();

// Brotli stream to bytes; nothing when the stream is damaged or incomplete.
std::optional<std::vector<std::uint8_t>> brotli_decompress(std::span<const std::uint8_t> stored);

}  // namespace norva::context
