#include "report/json_writer.h"

#include <cstdint>
#include <cstring>
#include <string>

namespace report {

void JsonWriter::indent()
{
  static constexpr std::string_view spaces = "                                                                ";
  std::size_t count = m_levels.size() * 2;
  while (count > 0) {
    const std::size_t piece = std::min(count, spaces.size());
    m_sink.write(spaces.substr(0, piece));
    count -= piece;
  }
}

void JsonWriter::before_value()
{
  if (m_after_key) {
    m_after_key = false;
    return;
  }
  if (!m_levels.empty()) {
    Level& level = m_levels.back();
    m_sink.write(level.empty ? "\n" : ",\n");
    level.empty = false;
    indent();
  }
}

void JsonWriter::key(std::string_view name)
{
  Level& level = m_levels.back();
  m_sink.write(level.empty ? "\n" : ",\n");
  level.empty = false;
  indent();
  escaped(name);
  m_sink.write(": ");
  m_after_key = true;
}

void JsonWriter::begin_object()
{
  before_value();
  m_sink.write("{");
  m_levels.push_back(Level{false, true});
}

void JsonWriter::begin_array()
{
  before_value();
  m_sink.write("[");
  m_levels.push_back(Level{true, true});
}

void JsonWriter::end(char bracket)
{
  const bool empty = m_levels.back().empty;
  m_levels.pop_back();
  if (!empty) {
    m_sink.write("\n");
    indent();
  }
  m_sink.write(std::string_view(&bracket, 1));
}

void JsonWriter::end_object()
{
  end('}');
}

void JsonWriter::end_array()
{
  end(']');
}

void JsonWriter::string(std::string_view text)
{
  before_value();
  escaped(text);
}

void JsonWriter::integer(std::int64_t number)
{
  before_value();
  m_sink.write(std::to_string(number));
}

void JsonWriter::number_text(std::string_view number)
{
  before_value();
  m_sink.write(number);
}

void JsonWriter::boolean(bool value)
{
  before_value();
  m_sink.write(value ? "true" : "false");
}

void JsonWriter::null()
{
  before_value();
  m_sink.write("null");
}

void JsonWriter::finish()
{
  m_sink.write("\n");
}

namespace {

// Whether none of 16 bytes needs an escape: no control character, quote or backslash.
bool plain_block(const char* at)
{
  using Bytes = unsigned char __attribute__((vector_size(16)));
  using Lanes = std::uint64_t[2];
  Bytes bytes;
  std::memcpy(&bytes, at, sizeof bytes);
  const auto special = (bytes < 0x20) | (bytes == '"') | (bytes == '\\');
  Lanes lanes;
  std::memcpy(&lanes, &special, sizeof lanes);
  return (lanes[0] | lanes[1]) == 0;
}

} // namespace

void JsonWriter::escaped(std::string_view text)
{
  static constexpr char hex[] = "0123456789abcdef";
  m_sink.write("\"");
  std::size_t run_start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Sixteen bytes at a time past those that need no escape.
    while (i + 16 <= text.size() && plain_block(text.data() + i)) {
      i += 16;
    }
    if (i == text.size()) {
      break;
    }
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != '"' && c != '\\') {
      continue;
    }
    m_sink.write(text.substr(run_start, i - run_start));
    run_start = i + 1;
    switch (c) {
    case '"': m_sink.write("\\\""); break;
    case '\\': m_sink.write("\\\\"); break;
    case '\n': m_sink.write("\\n"); break;
    case '\r': m_sink.write("\\r"); break;
    case '\t': m_sink.write("\\t"); break;
    case '\b': m_sink.write("\\b"); break;
    case '\f': m_sink.write("\\f"); break;
    default: {
      const char unicode[] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 0xF]};
      m_sink.write(std::string_view(unicode, sizeof unicode));
    }
    }
  }
  m_sink.write(text.substr(run_start));
  m_sink.write("\"");
}

} // namespace report
