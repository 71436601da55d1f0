#pragma once

// A UDP socket on 127.0.0.1, at a port the kernel picks, drained on a thread
// of its own while a command runs: the command's sends never wait for this
// program, and what arrives is handed to a receiver that keeps it or not.

#include "runner/fd.h"
#include "util/result.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <thread>

namespace runner {

// The largest datagram passed on; a larger one is dropped whole.
inline constexpr std::size_t datagram_limit = 8 * 1024;

// Takes the datagrams, one call at a time, on the listener's thread.
class DatagramReceiver
{
public:
  virtual ~DatagramReceiver() = default;
  virtual void receive(std::string_view datagram) = 0;
};

class DatagramListener
{
public:
  // Binds the socket and starts its thread; `receiver` must outlive the
  // listener (or its stop()).
  static util::Result<std::unique_ptr<DatagramListener>> start(DatagramReceiver& receiver);

  DatagramListener(const DatagramListener&) = delete;
  DatagramListener& operator=(const DatagramListener&) = delete;
  // Stops the thread, as stop() does.
  ~DatagramListener();

  std::uint16_t port() const { return m_port; }

  // Passes on what has arrived already, then ends the thread; the socket is
  // closed. Safe to call more than once.
  void stop();

private:
  DatagramListener(Fd socket, Pipe wake, std::uint16_t port, DatagramReceiver& receiver);
  void drain();

  Fd m_socket;
  Pipe m_wake;
  std::uint16_t m_port;
  DatagramReceiver& m_receiver;
  std::thread m_thread;
};

} // namespace runner
