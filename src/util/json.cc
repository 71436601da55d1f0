#include "util/json.h"

namespace util {

namespace {

using Json = nlohmann::json;

// nlohmann's own tree builder, with every event counted against the budget
// first. Returning false stops the parse at once.
class BoundedDomReader
{
public:
  BoundedDomReader(Json& result, JsonBudget budget) : m_dom(result, false), m_budget(budget) {}

  bool null() { return spend() && m_dom.null(); }
  bool boolean(bool value) { return spend() && m_dom.boolean(value); }
  bool number_integer(Json::number_integer_t value) { return spend() && m_dom.number_integer(value); }
  bool number_unsigned(Json::number_unsigned_t value) { return spend() && m_dom.number_unsigned(value); }
  bool number_float(Json::number_float_t value, const Json::string_t& text)
  {
    return spend() && m_dom.number_float(value, text);
  }
  bool string(Json::string_t& value) { return spend() && m_dom.string(value); }
  bool binary(Json::binary_t& value) { return spend() && m_dom.binary(value); }
  bool key(Json::string_t& value) { return spend() && m_dom.key(value); }
  bool start_object(std::size_t size) { return enter() && m_dom.start_object(size); }
  bool end_object()
  {
    --m_depth;
    return m_dom.end_object();
  }
  bool start_array(std::size_t size) { return enter() && m_dom.start_array(size); }
  bool end_array()
  {
    --m_depth;
    return m_dom.end_array();
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

private:
  bool spend()
  {
    if (m_budget.values == 0) {
      return false;
    }
    --m_budget.values;
    return true;
  }

  bool enter()
  {
    if (!spend() || m_depth == m_budget.depth) {
      return false;
    }
    ++m_depth;
    return true;
  }

  nlohmann::detail::json_sax_dom_parser<Json> m_dom;
  JsonBudget m_budget;
  std::size_t m_depth = 0;
};

} // namespace

nlohmann::json read_bounded_json(std::string_view text, JsonBudget budget)
{
  Json result;
  BoundedDomReader reader(result, budget);
  const bool complete = Json::sax_parse(text.begin(), text.end(), &reader, nlohmann::detail::input_format_t::json,
                                        /*strict=*/true, /*ignore_comments=*/false);
  if (!complete) {
    return Json(Json::value_t::discarded);
  }
  return result;
}

} // namespace util
