#include "sandbox/core/json_stream.hpp"

#include <SQLiteCpp/Column.h>
#include <sqlite3.h>

#include <charconv>
#include <cmath>

namespace qm::sandbox {

namespace {

// Length of the well-formed UTF-8 sequence starting at `at`; 0 when it is not one (stray
// continuation bytes, overlong forms, surrogates, beyond U+10FFFF, cut short).
std::size_t sequenceLength(std::string_view text, std::size_t at) {
  auto byte = [&](std::size_t k) -> unsigned char {
    if (at + k >= text.size()) return 0;
    return static_cast<unsigned char>(text[at + k]);
  };
  auto continuation = [](unsigned char b) { return (b & 0xC0) == 0x80; };
  unsigned char lead = byte(0);
  unsigned char second = byte(1);
  if (lead >= 0xC2 && lead <= 0xDF) return continuation(second) ? 2 : 0;
  if (lead >= 0xE0 && lead <= 0xEF) {
    bool fine = lead == 0xE0   ? second >= 0xA0 && second <= 0xBF
                : lead == 0xED ? second >= 0x80 && second <= 0x9F
                               : continuation(second);
    return fine && continuation(byte(2)) ? 3 : 0;
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    bool fine = lead == 0xF0   ? second >= 0x90 && second <= 0xBF
                : lead == 0xF4 ? second >= 0x80 && second <= 0x8F
                               : continuation(second);
    return fine && continuation(byte(2)) && continuation(byte(3)) ? 4 : 0;
  }
  return 0;
}

void appendNumber(std::string& out, std::int64_t number) {
  char buffer[24];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, number);
  out.append(buffer, end);
}

void appendNumber(std::string& out, double number) {
  if (!std::isfinite(number)) {
    out += "null";
    return;
  }
  char buffer[32];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, number);
  out.append(buffer, end);
}

}  // namespace

void appendJsonString(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  std::size_t i = 0;
  while (i < text.size()) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      auto length = sequenceLength(text, i);
      if (length == 0) {
        out += "\xEF\xBF\xBD";
        ++i;
      } else {
        out.append(text.substr(i, length));
        i += length;
      }
      continue;
    }
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out.push_back(kHex[c >> 4]);
          out.push_back(kHex[c & 0x0F]);
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
    ++i;
  }
  out.push_back('"');
}

void JsonStream::beforeValue() {
  if (afterKey_) {
    afterKey_ = false;
    return;
  }
  if (empty_.empty()) return;
  if (!empty_.back()) out_.push_back(',');
  empty_.back() = false;
}

JsonStream& JsonStream::beginObject() {
  beforeValue();
  out_.push_back('{');
  empty_.push_back(true);
  return *this;
}

JsonStream& JsonStream::endObject() {
  out_.push_back('}');
  empty_.pop_back();
  return *this;
}

JsonStream& JsonStream::beginArray() {
  beforeValue();
  out_.push_back('[');
  empty_.push_back(true);
  return *this;
}

JsonStream& JsonStream::endArray() {
  out_.push_back(']');
  empty_.pop_back();
  return *this;
}

JsonStream& JsonStream::key(std::string_view name) {
  beforeValue();
  appendJsonString(out_, name);
  out_.push_back(':');
  afterKey_ = true;
  return *this;
}

JsonStream& JsonStream::string(std::string_view text) {
  beforeValue();
  appendJsonString(out_, text);
  return *this;
}

JsonStream& JsonStream::integer(std::int64_t number) {
  beforeValue();
  appendNumber(out_, number);
  return *this;
}

JsonStream& JsonStream::null() {
  beforeValue();
  out_ += "null";
  return *this;
}

JsonStream& JsonStream::value(const nlohmann::json& value) {
  beforeValue();
  out_ += value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  return *this;
}

std::vector<std::string> JsonStream::columnKeys(SQLite::Statement& query) const {
  std::vector<std::string> keys;
  for (int i = 0; i < query.getColumnCount(); ++i) {
    std::string key;
    appendJsonString(key, query.getColumnName(i));
    key.push_back(':');
    keys.push_back(std::move(key));
  }
  return keys;
}

void JsonStream::writeRow(SQLite::Statement& query, const std::vector<std::string>& keys) {
  beforeValue();
  out_.push_back('{');
  for (int i = 0; i < static_cast<int>(keys.size()); ++i) {
    if (i > 0) out_.push_back(',');
    out_ += keys[static_cast<std::size_t>(i)];
    auto column = query.getColumn(i);
    switch (column.getType()) {
      case SQLITE_INTEGER:
        appendNumber(out_, column.getInt64());
        break;
      case SQLITE_FLOAT:
        appendNumber(out_, column.getDouble());
        break;
      case SQLITE_NULL:
        out_ += "null";
        break;
      default: {
        // Text first, then its length in bytes (SQLite's order for a column read as text).
        const char* text = column.getText();
        appendJsonString(out_, std::string_view(text, static_cast<std::size_t>(column.getBytes())));
      }
    }
  }
  out_.push_back('}');
}

std::size_t JsonStream::rows(SQLite::Statement& query) {
  beginArray();
  auto keys = columnKeys(query);
  std::size_t count = 0;
  while (query.executeStep()) {
    writeRow(query, keys);
    ++count;
  }
  endArray();
  return count;
}

bool JsonStream::row(SQLite::Statement& query) {
  if (!query.executeStep()) {
    null();
    return false;
  }
  writeRow(query, columnKeys(query));
  return true;
}

std::string JsonStream::take() {
  std::string out = std::move(out_);
  out_.clear();
  empty_.clear();
  afterKey_ = false;
  return out;
}

}  // namespace qm::sandbox
