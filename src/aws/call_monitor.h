#pragma once

// Client-side monitoring of a wrapped command: a listener on the loopback
// interface and the four variables that point the command's SDK at it, with
// a client ID of this run's own so that another process's datagrams sent to
// the same port are not taken for the command's.

#include "aws/monitored_call.h"
#include "runner/datagram_listener.h"
#include "util/result.h"

#include <memory>
#include <string>
#include <vector>

namespace aws {

// Whether the environment (NAME=value entries, null-terminated) sets any
// AWS_CSM_* variable: then the user monitors the command and this program
// neither listens nor changes the environment.
bool user_monitors(const char* const* environment);

class CallMonitor
{
public:
  // Listens on a port the kernel picks; an error when no socket or thread
  // could be had (the command then runs unmonitored).
  static util::Result<std::unique_ptr<CallMonitor>> start();

  // AWS_CSM_ENABLED, AWS_CSM_HOST, AWS_CSM_PORT and AWS_CSM_CLIENT_ID, as
  // NAME=value entries to add to the command's environment.
  std::vector<std::string> environment() const;

  // Stops listening once what has arrived is read.
  void stop();
  // The calls in the order they came, their texts masked (which takes a
  // while for many: only a failed command needs them); once.
  std::vector<MonitoredCall> take_calls();

private:
  explicit CallMonitor(std::string client_id);

  CallRecord m_record;
  std::string m_client_id;
  std::unique_ptr<runner::DatagramListener> m_listener;
};

} // namespace aws
