#include "runner/datagram_listener.h"
#include "runner/fd.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <mutex>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <vector>

namespace {

class Collected final : public runner::DatagramReceiver
{
public:
  void receive(std::string_view datagram) override
  {
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_datagrams.emplace_back(datagram);
  }
  std::vector<std::string> datagrams()
  {
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_datagrams;
  }

private:
  std::mutex m_mutex;
  std::vector<std::string> m_datagrams;
};

void send_to(std::uint16_t port, const std::string& datagram)
{
  runner::Fd sender(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  ASSERT_TRUE(sender.valid());
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  ASSERT_EQ(::sendto(sender.get(), datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&address),
                     sizeof address),
            static_cast<ssize_t>(datagram.size()));
}

TEST(DatagramListener, PassesOnEveryDatagramSentBeforeTheStopAndDropsLongOnes)
{
  Collected collected;
  util::Result<std::unique_ptr<runner::DatagramListener>> listener = runner::DatagramListener::start(collected);
  ASSERT_TRUE(listener) << listener.error();
  const std::uint16_t port = (*listener)->port();
  ASSERT_NE(port, 0);
  std::vector<std::string> expected;
  for (int i = 0; i < 200; ++i) {
    expected.push_back("{\"n\":" + std::to_string(i) + "}");
    send_to(port, expected.back());
  }
  send_to(port, std::string(runner::datagram_limit + 1, 'x'));
  send_to(port, std::string(runner::datagram_limit, 'y'));
  expected.push_back(std::string(runner::datagram_limit, 'y'));
  send_to(port, "");
  expected.emplace_back();
  (*listener)->stop();
  EXPECT_EQ(collected.datagrams(), expected);
  (*listener)->stop();
}

} // namespace
