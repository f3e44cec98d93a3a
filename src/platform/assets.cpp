/*
 * Finds an embedded file by exact path, ignoring one leading slash, and unpacks it with Brotli
 * into memory; an unknown path gives none.
 */
#include "platform/assets.h"

#include <brotli/decode.h>

namespace wirelet::platform {

std::optional<Asset> loadAsset(std::string_view path) {
  if (path.starts_with('/')) path.remove_prefix(1);
  for (std::size_t i = 0; i < kEmbeddedAssetCount; ++i) {
    const EmbeddedAsset& asset = kEmbeddedAssets[i];
    if (path != asset.path) continue;
    Asset out{asset.mime, std::string(asset.originalSize, '\0')};
    std::size_t decoded = out.bytes.size();
    const auto result = BrotliDecoderDecompress(asset.size, asset.data, &decoded,
                                                reinterpret_cast<std::uint8_t*>(out.bytes.data()));
    // The recorded size must match too, or a short result would end in zero bytes.
    if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded != asset.originalSize)
      return std::nullopt;
    return out;
  }
  return std::nullopt;
}

}  // namespace wirelet::platform
