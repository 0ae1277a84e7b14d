#pragma once
// The asset set built into the executable: page files, images, fonts and templates,
// each stored brotli-compressed.
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace qm::assets {

struct EmbeddedEntry {
  const char* servedPath;   // "/assets/app-1a2b3c4d5e.js", or "tpl:core/layout" for templates
  const char* logicalPath;  // "/assets/app.js"
  const char* contentType;
  std::size_t offset;
  std::size_t packedSize;
  std::size_t size;
  const char* hash;
  bool hashed;
  bool isTemplate;
};

// Filled in by the generated index of the qm_assets library.
extern const EmbeddedEntry kEmbeddedEntries[];
extern const std::size_t kEmbeddedCount;
const char* embeddedBlob();

}  // namespace qm::assets

namespace qm {

struct Asset {
  std::string servedPath;
  std::string logicalPath;
  std::string contentType;
  std::string_view brotli;  // the stored body
  std::size_t size = 0;
  std::string etag;
  bool immutable = false;  // content-hashed name: cache for a year
};

class AssetSet {
 public:
  // The set linked into this executable.
  static const AssetSet& embedded();

  // For tests: a set built from plain bodies (compressed here).
  struct Source {
    std::string path;
    std::string body;
    bool hashed = false;
    bool isTemplate = false;
  };
  static AssetSet fromSources(const std::vector<Source>& sources);

  const Asset* find(std::string_view servedPath) const;
  // The served URL of a logical path ("/assets/app.js" -> "/assets/app-<hash>.js").
  std::string urlFor(std::string_view logicalPath) const;
  // The body decompressed (cached: only clients without brotli ask for it).
  const std::string& plain(const Asset& asset) const;
  // Template name -> source text ("core/layout" -> "<!doctype html>...").
  const std::unordered_map<std::string, std::string>& templates() const { return templates_; }
  std::vector<const Asset*> all() const;

 private:
  std::unordered_map<std::string, Asset> byServed_;
  std::unordered_map<std::string, std::string> logicalToServed_;
  std::unordered_map<std::string, std::string> templates_;
  std::vector<std::unique_ptr<std::string>> ownedBodies_;  // backing store of fromSources
  struct PlainCache {
    std::mutex mutex;
    std::unordered_map<std::string, std::unique_ptr<std::string>> bodies;
  };
  std::unique_ptr<PlainCache> plain_ = std::make_unique<PlainCache>();
};

std::optional<std::string> brotliDecompress(std::string_view packed, std::size_t expectedSize);
std::string brotliCompress(std::string_view data, int quality);

}  // namespace qm
