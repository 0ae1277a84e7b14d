#pragma once
// Large answers written straight into their JSON text, row by row, without a JSON value per row
// first: the full synchronisation sends 100,000 products in one answer.
//
//   JsonStream out;
//   out.beginObject();
//   out.key("status").string("Success");
//   out.key("products").rows(query);  // every row as {"column": value, ...}
//   out.endObject();
//   return raw(200, out.take(), kJsonType);
#include <SQLiteCpp/Statement.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace qm::sandbox {

inline constexpr const char* kJsonType = "application/json; charset=utf-8";

class JsonStream {
 public:
  JsonStream& beginObject();
  JsonStream& endObject();
  JsonStream& beginArray();
  JsonStream& endArray();
  // A member of the open object; its value is whatever is written next.
  JsonStream& key(std::string_view name);
  JsonStream& string(std::string_view text);
  JsonStream& integer(std::int64_t number);
  JsonStream& null();
  // A small value built the usual way (fixed lists, one object).
  JsonStream& value(const nlohmann::json& value);
  // Every row the statement gives, as an array of objects named by column: INTEGER and REAL as
  // numbers, NULL as null, TEXT and BLOB as text (as rowJson does). Answers the number of rows.
  std::size_t rows(SQLite::Statement& query);
  // The first row as an object, or null when there is none. Answers whether there was one.
  bool row(SQLite::Statement& query);

  // The text written so far; the stream is empty afterwards.
  std::string take();

 private:
  void beforeValue();
  void writeRow(SQLite::Statement& query, const std::vector<std::string>& keys);
  std::vector<std::string> columnKeys(SQLite::Statement& query) const;

  std::string out_;
  std::vector<bool> empty_;  // per open object or array: nothing inside yet
  bool afterKey_ = false;
};

// `text` as a JSON string, quotes included; bytes that are not UTF-8 become U+FFFD, as the
// envelope answers do, so the answer always parses.
void appendJsonString(std::string& out, std::string_view text);

}  // namespace qm::sandbox
