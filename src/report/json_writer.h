#pragma once

// A streaming JSON writer in the layout of the reports: two-space
// indentation, one member or element per line, "[]" and "{}" when empty,
// strings as UTF-8 with only the quotation mark, the backslash and control
// characters escaped.

#include "util/sink.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace report {

// The version of every JSON object the program writes (diagnosis, permission
// report, doctor report). It goes up when a member that scripts may rely on
// changes meaning or goes away; new members do not change it.
inline constexpr std::int64_t kSchemaVersion = 1;

class JsonWriter
{
public:
  explicit JsonWriter(util::OutputSink& sink) : m_sink(sink) {}

  void begin_object();
  void end_object();
  void begin_array();
  void end_array();
  void key(std::string_view name);
  void string(std::string_view text);
  void integer(std::int64_t number);
  // A number as a JSON text already writes it (from a parsed document).
  void number_text(std::string_view number);
  void boolean(bool value);
  void null();
  // Ends the top-level value with a line feed.
  void finish();

  // A member of the current object.
  void member(std::string_view name, std::string_view text)
  {
    key(name);
    string(text);
  }

private:
  struct Level
  {
    bool is_array;
    bool empty;
  };

  void before_value();
  void indent();
  void end(char bracket);
  void escaped(std::string_view text);

  util::OutputSink& m_sink;
  std::vector<Level> m_levels;
  bool m_after_key = false;
};

} // namespace report
