#include "runner/datagram_listener.h"

#include "util/output.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace runner {

namespace {

// A burst of datagrams waits here while the thread is busy; the kernel caps
// the value at its own limit.
constexpr int receive_buffer_bytes = 4 * 1024 * 1024;

util::Result<Fd> bound_loopback_socket(std::uint16_t& port)
{
  Fd created(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!created.valid()) {
    return util::fail(std::string("could not create the monitoring socket: ") + util::error_text(errno), errno);
  }
  // A standard descriptor that was closed stays closed for the command.
  util::Result<Fd> moved = above_standard_descriptors(std::move(created));
  if (!moved) {
    return util::fail(moved.error(), moved.os_error());
  }
  Fd socket = std::move(*moved);
  (void)::setsockopt(socket.get(), SOL_SOCKET, SO_RCVBUF, &receive_buffer_bytes, sizeof receive_buffer_bytes);
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  if (::bind(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    return util::fail(std::string("could not bind the monitoring socket: ") + util::error_text(errno), errno);
  }
  socklen_t length = sizeof address;
  if (::getsockname(socket.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    return util::fail(std::string("could not read the monitoring socket's port: ") + util::error_text(errno), errno);
  }
  port = ntohs(address.sin_port);
  return socket;
}

} // namespace

util::Result<std::unique_ptr<DatagramListener>> DatagramListener::start(DatagramReceiver& receiver)
{
  std::uint16_t port = 0;
  util::Result<Fd> socket = bound_loopback_socket(port);
  if (!socket) {
    return util::fail(socket.error(), socket.os_error());
  }
  util::Result<Pipe> wake = make_pipe();
  if (!wake) {
    return util::fail(wake.error(), wake.os_error());
  }
  std::unique_ptr<DatagramListener> listener(
      new DatagramListener(std::move(*socket), std::move(*wake), port, receiver));
  try {
    listener->m_thread = std::thread([raw = listener.get()] { raw->drain(); });
  } catch (const std::system_error& error) {
    return util::fail(std::string("could not start the monitoring thread: ") + error.what());
  }
  return listener;
}

DatagramListener::DatagramListener(Fd socket, Pipe wake, std::uint16_t port, DatagramReceiver& receiver)
    : m_socket(std::move(socket)), m_wake(std::move(wake)), m_port(port), m_receiver(receiver)
{
}

DatagramListener::~DatagramListener()
{
  stop();
}

void DatagramListener::stop()
{
  if (!m_thread.joinable()) {
    return;
  }
  const char byte = 0;
  while (::write(m_wake.write.get(), &byte, 1) < 0 && errno == EINTR) {
  }
  m_thread.join();
  m_socket.reset();
}

// Reads every datagram waiting, then sleeps until more come or stop() wakes
// it; after the wake-up, what the socket holds still is read before the end.
void DatagramListener::drain()
{
  // One byte more than the limit tells a datagram that was too long.
  std::vector<char> buffer(datagram_limit + 1);
  bool stopping = false;
  while (true) {
    while (true) {
      const ssize_t size = ::recv(m_socket.get(), buffer.data(), buffer.size(), MSG_TRUNC);
      if (size < 0) {
        if (errno == EINTR) {
          continue;
        }
        break;
      }
      if (static_cast<std::size_t>(size) <= datagram_limit) {
        try {
          m_receiver.receive(std::string_view(buffer.data(), static_cast<std::size_t>(size)));
        } catch (const std::exception&) {
          // A datagram that could not be kept is one lost datagram.
        }
      }
    }
    if (stopping) {
      return;
    }
    pollfd waits[2] = {{m_socket.get(), POLLIN, 0}, {m_wake.read.get(), POLLIN, 0}};
    if (::poll(waits, 2, -1) < 0 && errno != EINTR) {
      return;
    }
    stopping = (waits[1].revents & (POLLIN | POLLHUP)) != 0;
  }
}

} // namespace runner
