/*
 * Base64 encoding and strict decoding with the standard alphabet. A compile-time table maps every
 * byte to its 6-bit value, or to kPad for "=", or to kInvalid. Decoding checks, in this order, for
 * invalid bytes, then length, then padding layout. It then accumulates six bits per symbol and
 * emits a byte whenever eight are available. Finally it requires the leftover bits to be zero.
 * Encoding packs three bytes into 24 bits and emits four symbols, padding a short last group with
 * "=".
 */
#include "client/shared/base64.hpp"

#include <array>
#include <cstdint>

#include <fmt/format.h>

namespace qm {
namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Both markers are negative, so they can never collide with the symbol values 0 to 63.
constexpr std::int8_t kPad = -2;
constexpr std::int8_t kInvalid = -1;

// Being constexpr, the table is built at compile time.
constexpr std::array<std::int8_t, 256> makeDecodeTable() {
  std::array<std::int8_t, 256> table{};
  table.fill(kInvalid);
  for (std::size_t i = 0; i < kAlphabet.size(); ++i) {
    table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
  }
  table[static_cast<unsigned char>('=')] = kPad;
  return table;
}

constexpr auto kDecode = makeDecodeTable();

std::int8_t symbolValue(char c) {
  return kDecode[static_cast<unsigned char>(c)];
}

}  // namespace

std::string base64Encode(std::string_view bytes) {
  std::string out;
  // Each started group of three bytes yields four characters: 5 bytes need (5 + 2) / 3 * 4 = 8.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t n = (std::uint32_t{static_cast<unsigned char>(bytes[i])} << 16) |
                            (std::uint32_t{static_cast<unsigned char>(bytes[i + 1])} << 8) |
                            std::uint32_t{static_cast<unsigned char>(bytes[i + 2])};
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += kAlphabet[(n >> 6) & 63];
    out += kAlphabet[n & 63];
  }
  const std::size_t rest = bytes.size() - i;
  // One leftover byte gives 8 bits, which is two symbols (the low four bits zero) plus "==". For
  // example, "f" becomes "Zg==".
  if (rest == 1) {
    const std::uint32_t n = std::uint32_t{static_cast<unsigned char>(bytes[i])} << 16;
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += "==";
  } else if (rest == 2) {
    const std::uint32_t n = (std::uint32_t{static_cast<unsigned char>(bytes[i])} << 16) |
                            (std::uint32_t{static_cast<unsigned char>(bytes[i + 1])} << 8);
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += kAlphabet[(n >> 6) & 63];
    out += '=';
  }
  return out;
}

std::expected<std::string, std::string> base64Decode(std::string_view text) {
  // A stray character is the most useful thing to report, so it wins over
  // length and padding faults.
  for (std::size_t i = 0; i < text.size(); ++i) {
    // "=" maps to kPad rather than kInvalid, so it passes this scan and is checked below.
    if (symbolValue(text[i]) == kInvalid) {
      return std::unexpected(fmt::format("carácter no válido en la posición {}", i));
    }
  }
  if (text.size() % 4 != 0) {
    return std::unexpected(std::string("longitud no válida"));
  }

  std::size_t padding = 0;
  // The padding is everything from the first "=" to the end. "Zg==" gives 2 and is accepted.
  // "Z===" gives 3 and "Zg=a" has a non-"=" character after the pad, so both are rejected.
  if (const auto firstPad = text.find('='); firstPad != std::string_view::npos) {
    padding = text.size() - firstPad;
    const bool onlyPadAfter = text.find_first_not_of('=', firstPad) == std::string_view::npos;
    if (padding > 2 || !onlyPadAfter) {
      return std::unexpected(std::string("relleno no válido"));
    }
  }

  std::string out;
  out.reserve(text.size() / 4 * 3);
  const std::size_t symbols = text.size() - padding;
  std::uint32_t acc = 0;
  int bits = 0;
  for (std::size_t i = 0; i < symbols; ++i) {
    // Only the low bits + 8 bits of acc are ever read, so older bits shifting out of the 32-bit
    // value do not matter.
    acc = (acc << 6) | static_cast<std::uint32_t>(symbolValue(text[i]));
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((acc >> bits) & 0xFF);
    }
  }
  // Leftover bits of the last symbol must be zero, or two texts would decode
  // to the same bytes.
  if (bits > 0 && (acc & ((1U << bits) - 1)) != 0) {
    // The position reported is that of the last symbol before the padding.
    return std::unexpected(fmt::format("carácter no válido en la posición {}", symbols - 1));
  }
  return out;
}

}  // namespace qm
