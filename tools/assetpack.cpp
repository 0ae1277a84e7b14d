// Packs the asset set into the executable: every body brotli-compressed into one
// blob (pulled in with .incbin, which compiles in no time), plus a small index.
//
// usage: qm_assetpack MANIFEST OUT_DIR
// Manifest lines: "<served path> <source file> [hashed] [template]"; blank lines and
// lines starting with '#' are skipped. A hashed entry is served under a name with
// its content hash ("/assets/app.js" -> "/assets/app-1a2b3c4d5e.js"); style sheets
// have the hashed names of the files they reference written into them.
#include <brotli/encode.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Entry {
  std::string path;  // as the manifest names it
  std::string source;
  bool hashed = false;
  bool isTemplate = false;
  std::string body;
  std::string servedPath;
  std::string hash;
};

std::string readFile(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    std::cerr << "assetpack: cannot read " << file << "\n";
    std::exit(1);
  }
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string fnvHex(const std::string& data) {
  std::uint64_t h = 1469598103934665603ULL;
  for (unsigned char c : data) {
    h ^= c;
    h *= 1099511628211ULL;
  }
  char buf[17];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(h));
  return std::string(buf, 10);
}

std::string withHash(const std::string& path, const std::string& hash) {
  auto slash = path.rfind('/');
  auto dot = path.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return path + "-" + hash;
  return path.substr(0, dot) + "-" + hash + path.substr(dot);
}

std::string contentType(const std::string& path) {
  auto ends = [&](const char* ext) {
    std::string e(ext);
    return path.size() >= e.size() && path.compare(path.size() - e.size(), e.size(), e) == 0;
  };
  if (ends(".html")) return "text/html; charset=utf-8";
  if (ends(".css")) return "text/css; charset=utf-8";
  if (ends(".js")) return "text/javascript; charset=utf-8";
  if (ends(".json")) return "application/json";
  if (ends(".png")) return "image/png";
  if (ends(".svg")) return "image/svg+xml";
  if (ends(".ico")) return "image/x-icon";
  if (ends(".woff2")) return "font/woff2";
  if (ends(".mustache")) return "text/plain; charset=utf-8";
  if (ends(".exe")) return "application/octet-stream";
  if (ends(".bin")) return "application/octet-stream";
  return "application/octet-stream";
}

bool isText(const std::string& path) {
  for (const char* ext : {".css", ".js", ".html", ".svg", ".json", ".mustache"}) {
    std::string e(ext);
    if (path.size() >= e.size() && path.compare(path.size() - e.size(), e.size(), e) == 0) return true;
  }
  return false;
}

std::string compress(const std::string& data, bool text) {
  size_t size = BrotliEncoderMaxCompressedSize(data.size());
  if (size == 0) size = data.size() + 1024;
  std::string out(size, '\0');
  int quality = text ? BROTLI_MAX_QUALITY : 5;  // binaries (fonts, images) are compressed already
  if (!BrotliEncoderCompress(quality, BROTLI_DEFAULT_WINDOW, text ? BROTLI_MODE_TEXT : BROTLI_MODE_GENERIC, data.size(),
                             reinterpret_cast<const uint8_t*>(data.data()), &size,
                             reinterpret_cast<uint8_t*>(out.data()))) {
    std::cerr << "assetpack: brotli failed\n";
    std::exit(1);
  }
  out.resize(size);
  return out;
}

std::string cString(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(c));
    } else if (c < 32 || c >= 127) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out += buf;
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out + "\"";
}

void replaceAll(std::string& text, const std::string& from, const std::string& to) {
  for (size_t pos = text.find(from); pos != std::string::npos; pos = text.find(from, pos + to.size())) {
    text.replace(pos, from.size(), to);
  }
}

void writeIfChanged(const std::string& file, const std::string& content) {
  std::ifstream in(file, std::ios::binary);
  if (in) {
    std::ostringstream ss;
    ss << in.rdbuf();
    if (ss.str() == content) return;
  }
  std::ofstream out(file, std::ios::binary);
  out << content;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: qm_assetpack MANIFEST OUT_DIR\n";
    return 2;
  }
  std::string outDir = argv[2];
  std::vector<Entry> entries;
  std::istringstream manifest(readFile(argv[1]));
  for (std::string line; std::getline(manifest, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    Entry e;
    words >> e.path >> e.source;
    for (std::string flag; words >> flag;) {
      if (flag == "hashed") e.hashed = true;
      if (flag == "template") e.isTemplate = true;
    }
    e.body = readFile(e.source);
    entries.push_back(std::move(e));
  }

  // Non-style entries first, so style sheets can point at their hashed names.
  auto finish = [](Entry& e) {
    e.hash = fnvHex(e.body);
    e.servedPath = e.hashed ? withHash(e.path, e.hash) : e.path;
  };
  for (auto& e : entries)
    if (e.path.find(".css") == std::string::npos) finish(e);
  for (auto& e : entries) {
    if (e.path.find(".css") == std::string::npos) continue;
    for (const auto& other : entries)
      if (other.hashed && other.path != e.path && !other.servedPath.empty())
        replaceAll(e.body, "url(" + other.path + ")", "url(" + other.servedPath + ")");
    finish(e);
  }

  std::string blob;
  std::ostringstream index;
  index << "// Generated by qm_assetpack. Do not edit.\n#include \"client/core/asset_set.hpp\"\n\n"
        << "extern \"C\" const char qm_assets_blob[];\n\nnamespace qm::assets {\n"
        << "const EmbeddedEntry kEmbeddedEntries[] = {\n";
  for (const auto& e : entries) {
    auto packed = compress(e.body, isText(e.path));
    index << "  {" << cString(e.servedPath) << ", " << cString(e.path) << ", " << cString(contentType(e.path)) << ", "
          << blob.size() << "u, " << packed.size() << "u, " << e.body.size() << "u, " << cString(e.hash) << ", "
          << (e.hashed ? "true" : "false") << ", " << (e.isTemplate ? "true" : "false") << "},\n";
    blob += packed;
  }
  index << "};\nconst std::size_t kEmbeddedCount = " << entries.size() << ";\n"
        << "const char* embeddedBlob() { return qm_assets_blob; }\n}  // namespace qm::assets\n";

  writeIfChanged(outDir + "/assets_blob.bin", blob);
  writeIfChanged(outDir + "/assets_index.cpp", index.str());
  writeIfChanged(outDir + "/assets_blob.S",
                 "  .section .rodata\n  .global qm_assets_blob\n  .balign 16\nqm_assets_blob:\n  .incbin \"" + outDir +
                     "/assets_blob.bin\"\n  .byte 0\n  .section .note.GNU-stack,\"\",@progbits\n");
  return 0;
}
