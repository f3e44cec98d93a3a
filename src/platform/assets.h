#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace wirelet::platform {

// One file of the page as compiled into the executable, Brotli-compressed.
struct EmbeddedAsset {
  const char* path;  // "index.html", "app.js", ...
  const char* mime;
  const unsigned char* data;
  std::size_t size;
  std::size_t originalSize;
};

// The table the asset embedder generates at build time.
extern const EmbeddedAsset kEmbeddedAssets[];
extern const std::size_t kEmbeddedAssetCount;

struct Asset {
  std::string mime;
  std::string bytes;
};

// The asset at `path` ("/index.html" or "index.html"), expanded; none when there is no such file
// or it does not expand to its recorded size.
std::optional<Asset> loadAsset(std::string_view path);

}  // namespace wirelet::platform
