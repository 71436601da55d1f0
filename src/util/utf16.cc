/*
 * Turns UTF-16 bytes into UTF-8, or returns nothing when they do not look like UTF-16. A first
 * step settles the byte order and the offset of the first character, from a byte order mark or
 * from where the NULs lie. The second walks the 16-bit units from that offset, joins surrogate
 * pairs and appends one code point at a time. An odd byte at the end is dropped.
 */
#include "util/utf16.h"

#include "util/text.h"

#include <algorithm>

namespace util {

namespace {

enum class Order { little, big };

// Which byte order the text has, and where its characters start.
std::optional<std::pair<Order, std::size_t>> utf16_order(std::string_view bytes)
{
  if (bytes.size() >= 2) {
    const auto b0 = static_cast<unsigned char>(bytes[0]);
    const auto b1 = static_cast<unsigned char>(bytes[1]);
    if (b0 == 0xFF && b1 == 0xFE) {
      return std::make_pair(Order::little, std::size_t{2});
    }
    if (b0 == 0xFE && b1 == 0xFF) {
      return std::make_pair(Order::big, std::size_t{2});
    }
  }
  // Without a mark: ASCII text, each character beside a NUL, over the first
  // few hundred bytes.
  const std::size_t pairs = std::min<std::size_t>(bytes.size(), 512) / 2;
  // Fewer than 8 bytes are too few to judge by, so a short text without a mark is declined.
  if (pairs < 4) {
    return std::nullopt;
  }
  std::size_t little = 0;
  std::size_t big = 0;
  for (std::size_t i = 0; i < pairs; ++i) {
    const char first = bytes[2 * i];
    const char second = bytes[2 * i + 1];
    little += first != '\0' && second == '\0' && static_cast<unsigned char>(first) < 0x80 ? 1 : 0;
    big += first == '\0' && second != '\0' && static_cast<unsigned char>(second) < 0x80 ? 1 : 0;
  }
  // Nine pairs in ten suffice, so a few other characters do no harm: of 256 pairs, 231 pass (2310
  // >= 2304) and 230 do not.
  if (little * 10 >= pairs * 9) {
    return std::make_pair(Order::little, std::size_t{0});
  }
  if (big * 10 >= pairs * 9) {
    return std::make_pair(Order::big, std::size_t{0});
  }
  return std::nullopt;
}

} // namespace

std::optional<std::string> decode_utf16(std::string_view bytes)
{
  const auto order = utf16_order(bytes);
  if (!order) {
    return std::nullopt;
  }
  auto unit_at = [&](std::size_t pos) -> char32_t {
    const auto a = static_cast<unsigned char>(bytes[pos]);
    const auto b = static_cast<unsigned char>(bytes[pos + 1]);
    return order->first == Order::little ? static_cast<char32_t>(a | (b << 8)) : static_cast<char32_t>((a << 8) | b);
  };
  std::string out;
  out.reserve(bytes.size() / 2 + 16);
  std::size_t pos = order->second;
  while (pos + 1 < bytes.size()) {
    char32_t unit = unit_at(pos);
    pos += 2;
    // 0xD83D before 0xDE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. A following unit that is no
    // low surrogate is not consumed; the next turn decodes it.
    if (unit >= 0xD800 && unit <= 0xDBFF && pos + 1 < bytes.size()) {
      const char32_t low = unit_at(pos);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        pos += 2;
        append_utf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
        continue;
      }
    }
    append_utf8(out, unit >= 0xD800 && unit <= 0xDFFF ? char32_t{0xFFFD} : unit);
  }
  return out;
}

} // namespace util
