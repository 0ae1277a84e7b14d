/*
 * Keeps each asset's body brotli-compressed and indexes it two ways: by the path it is served at,
 * and from its logical path to that served path. Templates are kept apart as plain text keyed by
 * name. embedded() builds the set once from the linked blob. fromSources() compresses plain bodies
 * and keeps them alive in ownedBodies_ so each Asset's view stays valid. plain() decompresses on
 * demand and caches the result under a mutex.
 */
#include "client/core/asset_set.hpp"

#include <brotli/decode.h>
#include <brotli/encode.h>

#include <cstdint>

namespace qm {

std::optional<std::string> brotliDecompress(std::string_view packed, std::size_t expectedSize) {
  // The output is sized from the recorded plain size; any other decoded length, or a decoder
  // failure, yields nullopt rather than a truncated body.
  std::string out(expectedSize, '\0');
  size_t size = expectedSize;
  auto rc = BrotliDecoderDecompress(packed.size(), reinterpret_cast<const uint8_t*>(packed.data()), &size,
                                    reinterpret_cast<uint8_t*>(out.data()));
  if (rc != BROTLI_DECODER_RESULT_SUCCESS || size != expectedSize) return std::nullopt;
  return out;
}

std::string brotliCompress(std::string_view data, int quality) {
  size_t size = BrotliEncoderMaxCompressedSize(data.size());
  if (size == 0) size = data.size() + 1024;
  std::string out(size, '\0');
  BrotliEncoderCompress(quality, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, data.size(),
                        reinterpret_cast<const uint8_t*>(data.data()), &size, reinterpret_cast<uint8_t*>(out.data()));
  out.resize(size);
  return out;
}

const AssetSet& AssetSet::embedded() {
  static const AssetSet set = [] {
    AssetSet s;
    const char* blob = assets::embeddedBlob();
    for (std::size_t i = 0; i < assets::kEmbeddedCount; ++i) {
      const auto& e = assets::kEmbeddedEntries[i];
      std::string_view packed(blob + e.offset, e.packedSize);
      if (e.isTemplate) {
        // Templates are parsed once at start-up; keep their text, never serve them.
        std::string name = std::string(e.servedPath).substr(4);
        // The "tpl:" prefix is cut, so "tpl:core/layout" is stored as "core/layout"; a body that
        // fails to decompress becomes an empty template.
        s.templates_[name] = brotliDecompress(packed, e.size).value_or("");
        continue;
      }
      Asset a{e.servedPath, e.logicalPath, e.contentType, packed, e.size, std::string("\"") + e.hash + "\"", e.hashed};
      s.logicalToServed_[a.logicalPath] = a.servedPath;
      s.byServed_.emplace(a.servedPath, std::move(a));
    }
    return s;
  }();
  return set;
}

AssetSet AssetSet::fromSources(const std::vector<Source>& sources) {
  AssetSet s;
  for (const auto& src : sources) {
    if (src.isTemplate) {
      s.templates_[src.path] = src.body;
      continue;
    }
    s.ownedBodies_.push_back(std::make_unique<std::string>(brotliCompress(src.body, 5)));
    std::string served = src.path;
    // The tag is the body's std::hash reduced to at most eight decimal digits; it names the served
    // file and, quoted, becomes the ETag.
    std::string hash = std::to_string(std::hash<std::string>{}(src.body) % 100000000);
    if (src.hashed) {
      auto dot = served.rfind('.');
      // The tag goes before the last dot: "/assets/app.js" with tag 123 is served as
      // "/assets/app-123.js".
      served = served.substr(0, dot) + "-" + hash + served.substr(dot);
    }
    Asset a{served,
            src.path,
            src.path.ends_with(".css") ? "text/css; charset=utf-8" : "text/plain",
            *s.ownedBodies_.back(),
            src.body.size(),
            "\"" + hash + "\"",
            src.hashed};
    s.logicalToServed_[src.path] = served;
    s.byServed_.emplace(served, std::move(a));
  }
  return s;
}

const Asset* AssetSet::find(std::string_view servedPath) const {
  auto it = byServed_.find(std::string(servedPath));
  return it == byServed_.end() ? nullptr : &it->second;
}

std::string AssetSet::urlFor(std::string_view logicalPath) const {
  auto it = logicalToServed_.find(std::string(logicalPath));
  return it == logicalToServed_.end() ? std::string(logicalPath) : it->second;
}

const std::string& AssetSet::plain(const Asset& asset) const {
  std::lock_guard lock(plain_->mutex);
  auto& slot = plain_->bodies[asset.servedPath];
  // Each served path is decompressed at most once; later calls return the cached string, whose
  // address stays fixed because a unique_ptr holds it.
  if (!slot) slot = std::make_unique<std::string>(brotliDecompress(asset.brotli, asset.size).value_or(""));
  return *slot;
}

std::vector<const Asset*> AssetSet::all() const {
  std::vector<const Asset*> out;
  for (const auto& [_, a] : byServed_) out.push_back(&a);
  return out;
}

}  // namespace qm
