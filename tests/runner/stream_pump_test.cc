#include "runner/stream_pump.h"

#include "runner/fd.h"
#include "runner/tail_buffer.h"
#include "runner/test_support.h"
#include "util/output.h"

#include <gtest/gtest.h>

#include <random>
#include <thread>

namespace {

// A sink that remembers everything, or fails once it has seen `fail_after` bytes.
class RecordingSink : public runner::Sink
{
public:
  std::string written;
  std::size_t fail_after = std::string::npos;

  util::Status write(std::string_view bytes) override
  {
    if (written.size() + bytes.size() > fail_after) {
      return util::fail("disk full");
    }
    written.append(bytes);
    return util::Done{};
  }
};

std::string pattern(std::size_t size)
{
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) {
    bytes[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
  }
  return bytes;
}

// Pumps `input` through a real pipe, written in pieces of `piece` bytes.
util::Result<runner::StreamTail> pump(const std::string& input, std::size_t piece, RecordingSink& sink,
                                      std::size_t tail_limit)
{
  util::Result<runner::Pipe> pipe = runner::make_pipe();
  EXPECT_TRUE(pipe.ok());
  std::thread writer([&input, piece, fd = std::move(pipe->write)] {
    for (std::size_t at = 0; at < input.size(); at += piece) {
      if (!util::write_all(fd.get(), std::string_view(input).substr(at, piece))) {
        return;
      }
    }
  });
  util::Result<runner::StreamTail> result = runner::pump_stream(pipe->read.get(), sink, tail_limit);
  pipe->read.reset();
  writer.join();
  return result;
}

} // namespace

TEST(TailBuffer, KeepsTheLastBytesWhateverThePiecesAre)
{
  std::mt19937 random(12345);
  for (std::size_t limit : {std::size_t{1}, std::size_t{7}, std::size_t{1000}, std::size_t{20000}}) {
    for (int round = 0; round < 20; ++round) {
      SCOPED_TRACE("limit " + std::to_string(limit) + " round " + std::to_string(round));
      runner::TailBuffer tail(limit);
      std::string all;
      std::string input = pattern(std::uniform_int_distribution<std::size_t>(0, 3 * limit + 50)(random));
      std::size_t at = 0;
      while (at < input.size()) {
        std::size_t n = std::uniform_int_distribution<std::size_t>(0, limit + 10)(random);
        std::string piece = input.substr(at, n);
        tail.append(piece);
        all += piece;
        at += piece.size();
      }
      std::string expected = all.size() > limit ? all.substr(all.size() - limit) : all;
      EXPECT_EQ(tail.contents(), expected);
      EXPECT_EQ(tail.truncated(), all.size() > limit);
    }
  }
}

TEST(TailBuffer, LimitZeroKeepsNothing)
{
  runner::TailBuffer tail(0);
  tail.append("abc");
  EXPECT_EQ(tail.contents(), "");
  EXPECT_FALSE(tail.truncated());
}

TEST(PumpStream, CopiesEverythingAndKeepsTheTail)
{
  runner_test::ignore_sigpipe();
  struct Case
  {
    std::size_t size;
    std::size_t piece;
    std::size_t tail_limit;
  };
  const Case cases[] = {
    {0, 1, 100},
    {100, 100, 100},
    {101, 3, 100},
    {200000, 5000, 40000},
    {200000, 100000, 0},
    {1 << 20, 1 << 20, 1 << 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.size) + " bytes, tail " + std::to_string(c.tail_limit));
    std::string input = pattern(c.size);
    RecordingSink sink;
    util::Result<runner::StreamTail> result = pump(input, c.piece, sink, c.tail_limit);
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(sink.written, input);
    std::size_t kept = std::min(c.size, c.tail_limit);
    EXPECT_EQ(result->tail, input.substr(c.size - kept));
    EXPECT_EQ(result->truncated, c.tail_limit != 0 && c.size > c.tail_limit);
  }
}

TEST(PumpStream, EndsWithTheFirstSinkOrReadError)
{
  runner_test::ignore_sigpipe();
  RecordingSink sink;
  sink.fail_after = 1000;
  util::Result<runner::StreamTail> result = pump(pattern(500000), 4096, sink, 100);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "disk full");

  RecordingSink unused;
  util::Result<runner::StreamTail> unreadable = runner::pump_stream(-1, unused, 100);
  ASSERT_FALSE(unreadable.ok());
  EXPECT_EQ(unreadable.error(), "Bad file descriptor");
}

TEST(TailBuffer, TheCutLineIsLeftOutOfTheAnalysis)
{
  const std::pair<std::string, std::string> cases[] = {
    {"ON_TOKEN=IQoJ\nnext line\n", "next line\n"},
    // A value on the line after its name goes with the cut line.
    {"DEBUG - Signature:\nf48b50d7\nnext line\n", "next line\n"},
    {"x_key = \r\nwJalr\n", ""},
    // Cut just after a line feed: the line before may have named the value.
    {"\nf48b50d7\nnext line\n", "next line\n"},
    {" \r\nf48b50d7\nnext line\n", "next line\n"},
    {"\nDEBUG - Signature:\n\nf48b50d7\nnext line\n", "next line\n"},
    {"a\nb\n", "b\n"},
    // A secret's scheme word survives any cut within one line: all of it goes.
    {"rization: Basic dXNlcjpwYXNz and more", ""},
  };
  for (const auto& [tail, expected] : cases) {
    SCOPED_TRACE(tail);
    EXPECT_EQ(runner::without_cut_line(tail), expected);
  }
}
