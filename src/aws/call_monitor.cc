/*
 * Collects what an AWS SDK reports about its calls while a wrapped command runs.
 * CallMonitor::start() draws a client ID and starts a listener on the monitor's record;
 * environment() then gives the variables that lead the SDK to that listener's port. stop() belongs
 * before take_calls(), so that the record is complete when it is taken.
 */
#include "aws/call_monitor.h"

#include "util/text.h"

#include <array>
#include <cstdio>
#include <sys/random.h>

namespace aws {

namespace {

// 64 random bits in hex; another process cannot guess them before the
// command has ended.
std::string random_client_id()
{
  std::array<unsigned char, 8> bytes = {};
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    const ssize_t got = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (got <= 0) {
      break;
    }
    filled += static_cast<std::size_t>(got);
  }
  std::string id = "deniscope-";
  for (unsigned char byte : bytes) {
    constexpr const char* digits = "0123456789abcdef";
    id.push_back(digits[byte >> 4]);
    id.push_back(digits[byte & 0xF]);
  }
  return id;
}

} // namespace

bool user_monitors(const char* const* environment)
{
  for (const char* const* entry = environment; entry != nullptr && *entry != nullptr; ++entry) {
    if (util::starts_with(*entry, "AWS_CSM_")) {
      return true;
    }
  }
  return false;
}

util::Result<std::unique_ptr<CallMonitor>> CallMonitor::start()
{
  std::unique_ptr<CallMonitor> monitor(new CallMonitor(random_client_id()));
  util::Result<std::unique_ptr<runner::DatagramListener>> listener = runner::DatagramListener::start(monitor->m_record);
  if (!listener) {
    return util::fail(listener.error(), listener.os_error());
  }
  monitor->m_listener = std::move(*listener);
  return monitor;
}

// The record reads the ID first: members are initialized in the order of their declaration, and
// m_record stands before m_client_id, whose initializer moves the string away. m_listener,
// declared last, is destroyed before the record it was started with.
CallMonitor::CallMonitor(std::string client_id) : m_record(client_id), m_client_id(std::move(client_id)) {}

std::vector<std::string> CallMonitor::environment() const
{
  return {"AWS_CSM_ENABLED=true", "AWS_CSM_HOST=127.0.0.1", "AWS_CSM_PORT=" + std::to_string(m_listener->port()),
          "AWS_CSM_CLIENT_ID=" + m_client_id};
}

void CallMonitor::stop()
{
  m_listener->stop();
}

std::vector<MonitoredCall> CallMonitor::take_calls()
{
  return m_record.take();
}

} // namespace aws
