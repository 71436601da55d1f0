#include "permissions/service_reference.h"

#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>

// The documents are read with an event reader rather than a value tree: the
// tree would keep only the last of two equal keys, and the largest documents
// are mostly members that are never read.

namespace permissions {
namespace {

using json = nlohmann::json;

enum class Node {
  index,
  index_entry,
  document,
  actions,
  action,
  action_resources,
  action_resource,
  resources,
  resource,
  arn_formats,
  operations,
  operation,
  authorized_actions,
  authorized_action,
};

enum class Slot { text, list };

struct Member
{
  std::string_view key;
  Slot slot;
  Node list = Node::index; // the list node that a list member opens
  bool required = false;
};

// The members that each record reads; their position is their bit in Frame::seen.
struct Schema
{
  std::array<Member, 4> members;
  std::size_t count;
};

Schema schema_of(Node node)
{
  switch (node) {
  case Node::index_entry:
    return {{{{"service", Slot::text, Node::index, true}, {"url", Slot::text, Node::index, true}}}, 2};
  case Node::document:
    return {{{{"Name", Slot::text, Node::index, true},
              {"Actions", Slot::list, Node::actions, true},
              {"Resources", Slot::list, Node::resources, false},
              {"Operations", Slot::list, Node::operations, false}}},
            4};
  case Node::action:
    return {{{{"Name", Slot::text, Node::index, true}, {"Resources", Slot::list, Node::action_resources, false}}}, 2};
  case Node::action_resource:
    return {{{{"Name", Slot::text, Node::index, true}}}, 1};
  case Node::resource:
    return {{{{"Name", Slot::text, Node::index, true}, {"ARNFormats", Slot::list, Node::arn_formats, false}}}, 2};
  case Node::operation:
    return {{{{"Name", Slot::text, Node::index, true},
              {"AuthorizedActions", Slot::list, Node::authorized_actions, false}}},
            2};
  case Node::authorized_action:
    return {{{{"Name", Slot::text, Node::index, true}, {"Service", Slot::text, Node::index, true}}}, 2};
  default:
    return {{}, 0};
  }
}

// The record node that each element of a list node is; arn_formats holds text.
Node element_of(Node list)
{
  switch (list) {
  case Node::index:
    return Node::index_entry;
  case Node::actions:
    return Node::action;
  case Node::action_resources:
    return Node::action_resource;
  case Node::resources:
    return Node::resource;
  case Node::operations:
    return Node::operation;
  case Node::authorized_actions:
    return Node::authorized_action;
  default:
    return Node::arn_formats;
  }
}

class Reader
{
public:
  using string_t = json::string_t;
  using number_integer_t = json::number_integer_t;
  using number_unsigned_t = json::number_unsigned_t;
  using number_float_t = json::number_float_t;
  using binary_t = json::binary_t;

  explicit Reader(Node root) : m_root(root) {}

  std::vector<ServiceIndexEntry> index;
  ServiceReference document;

  bool null() { return scalar(); }
  bool boolean(bool) { return scalar(); }
  bool number_integer(number_integer_t) { return scalar(); }
  bool number_unsigned(number_unsigned_t) { return scalar(); }
  bool number_float(number_float_t, const string_t&) { return scalar(); }
  bool binary(binary_t&) { return scalar(); }

  bool string(string_t& value)
  {
    if (skipping()) {
      return true;
    }
    if (m_stack.empty()) {
      return false;
    }
    if (m_stack.back().node == Node::arn_formats) {
      document.Resources.back().ARNFormats.push_back(std::move(value));
      return true;
    }
    if (!m_member || m_member->slot != Slot::text) {
      return abandon_operations(0);
    }
    *text_of(m_stack.back().node) = std::move(value);
    m_member.reset();
    return true;
  }

  bool start_object(std::size_t)
  {
    if (skipping()) {
      ++m_skip_depth;
      return true;
    }
    Node node;
    if (m_stack.empty()) {
      if (m_root != Node::document) {
        return false;
      }
      node = Node::document;
    } else {
      const Node list = m_stack.back().node;
      if (!is_list(list) || list == Node::arn_formats) {
        return abandon_operations(1);
      }
      node = element_of(list);
      add_record(node);
    }
    m_stack.push_back({node, 0});
    return true;
  }

  bool key(string_t& name)
  {
    if (skipping()) {
      return true;
    }
    Frame& frame = m_stack.back();
    const Schema schema = schema_of(frame.node);
    for (std::size_t i = 0; i < schema.count; ++i) {
      if (schema.members[i].key == name) {
        const std::uint32_t bit = 1U << i;
        if ((frame.seen & bit) != 0) {
          return abandon_operations(0);
        }
        frame.seen |= bit;
        m_member = schema.members[i];
        return true;
      }
    }
    m_skip_next = true;
    return true;
  }

  bool end_object()
  {
    if (m_skip_depth > 0) {
      --m_skip_depth;
      return true;
    }
    const Frame frame = m_stack.back();
    const Schema schema = schema_of(frame.node);
    for (std::size_t i = 0; i < schema.count; ++i) {
      if (schema.members[i].required && (frame.seen & (1U << i)) == 0) {
        return abandon_operations(-1);
      }
    }
    m_stack.pop_back();
    return true;
  }

  bool start_array(std::size_t)
  {
    if (skipping()) {
      ++m_skip_depth;
      return true;
    }
    Node node;
    if (m_stack.empty()) {
      if (m_root != Node::index) {
        return false;
      }
      node = Node::index;
    } else {
      if (!m_member || m_member->slot != Slot::list) {
        return abandon_operations(1);
      }
      node = m_member->list;
      m_member.reset();
    }
    m_stack.push_back({node, 0});
    return true;
  }

  bool end_array()
  {
    if (m_skip_depth > 0) {
      --m_skip_depth;
      return true;
    }
    m_stack.pop_back();
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

private:
  struct Frame
  {
    Node node;
    std::uint32_t seen;
  };

  static bool is_list(Node node)
  {
    return node == Node::index || node == Node::actions || node == Node::action_resources || node == Node::resources ||
           node == Node::arn_formats || node == Node::operations || node == Node::authorized_actions;
  }

  // Whether the current value belongs to a member that is not read. Consumes
  // the mark set by key(), so a skipped container counts its own depth.
  bool skipping()
  {
    if (m_skip_depth > 0) {
      return true;
    }
    if (m_skip_next) {
      m_skip_next = false;
      return true;
    }
    return false;
  }

  // A number, boolean or null is never a value that we read.
  bool scalar() { return skipping() || abandon_operations(0); }

  // --- operations: a list of a shape of its own is dropped whole, and the
  // document is read without it (older readers ignored the member).
  // `opened` is what the refused event does to the nesting: +1 for the
  // start of a container, -1 for its end, 0 otherwise. False outside the list.
  bool abandon_operations(int opened)
  {
    std::size_t at = 0;
    while (at < m_stack.size() && m_stack[at].node != Node::operations) {
      ++at;
    }
    if (at == m_stack.size()) {
      // The value of the member itself is not a list.
      if (!m_member || m_member->list != Node::operations) {
        return false;
      }
      m_member.reset();
      m_skip_depth = opened > 0 ? 1 : 0;
      return true;
    }
    const std::size_t inside = m_stack.size() - at;
    m_stack.resize(at);
    m_member.reset();
    m_skip_next = false;
    m_skip_depth = static_cast<std::size_t>(static_cast<long>(inside) + opened);
    document.Operations.clear();
    return true;
  }

  void add_record(Node node)
  {
    switch (node) {
    case Node::index_entry:
      index.emplace_back();
      break;
    case Node::action:
      document.Actions.emplace_back();
      break;
    case Node::action_resource:
      document.Actions.back().Resources.emplace_back();
      break;
    case Node::resource:
      document.Resources.emplace_back();
      break;
    case Node::operation:
      document.Operations.emplace_back();
      break;
    case Node::authorized_action:
      document.Operations.back().AuthorizedActions.emplace_back();
      break;
    default:
      break;
    }
  }

  // The text member that the pending key names in the record being read.
  std::string* text_of(Node node)
  {
    const std::string_view key = m_member->key;
    switch (node) {
    case Node::index_entry:
      return key == "service" ? &index.back().service : &index.back().url;
    case Node::document:
      return &document.Name;
    case Node::action:
      return &document.Actions.back().Name;
    case Node::action_resource:
      return &document.Actions.back().Resources.back().Name;
    case Node::operation:
      return &document.Operations.back().Name;
    case Node::authorized_action: {
      AuthorizedAction& action = document.Operations.back().AuthorizedActions.back();
      return key == "Name" ? &action.Name : &action.Service;
    }
    default:
      return &document.Resources.back().Name;
    }
  }

  Node m_root;
  std::vector<Frame> m_stack;
  std::optional<Member> m_member; // the member whose value comes next
  bool m_skip_next = false;
  std::size_t m_skip_depth = 0;
};

bool read(std::string_view text, Reader& reader)
{
  try {
    return json::sax_parse(text, &reader);
  } catch (const json::exception&) {
    return false;
  }
}

} // namespace

std::optional<std::vector<ServiceIndexEntry>> read_service_index(std::string_view text)
{
  Reader reader(Node::index);
  if (!read(text, reader)) {
    return std::nullopt;
  }
  return std::move(reader.index);
}

std::optional<ServiceReference> read_service_reference(std::string_view text)
{
  Reader reader(Node::document);
  if (!read(text, reader)) {
    return std::nullopt;
  }
  return std::move(reader.document);
}

std::optional<std::string> authorized_action(const ServiceReference& reference, std::string_view operation)
{
  for (const ServiceOperation& entry : reference.Operations) {
    if (entry.Name != operation || entry.AuthorizedActions.empty()) {
      continue;
    }
    const AuthorizedAction* chosen = &entry.AuthorizedActions.front();
    for (const AuthorizedAction& action : entry.AuthorizedActions) {
      if (action.Service == reference.Name) {
        chosen = &action;
        break;
      }
    }
    return chosen->Service + ":" + chosen->Name;
  }
  return std::nullopt;
}

} // namespace permissions
