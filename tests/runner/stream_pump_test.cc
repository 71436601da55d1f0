#include "runner/stream_pump.h"

#include "runner/fd.h"
#include "runner/tail_buffer.h"
#include "runner/test_support.h"
#include "util/output.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <random>
#include <span>
#include <thread>
#include <unistd.h>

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
    {"a\nb c\n", "b c\n"},
    // A secret wrapped by the terminal: its rest goes with the cut line.
    {"KEY=wJalrXUtnFEMI/K7MDENG/bPxRfi\nCYEXAMPLEKEY\r\nMORE+/=\nnext line\n", "next line\n"},
    // A secret's scheme word survives any cut within one line: all of it goes.
    {"rization: Basic dXNlcjpwYXNz and more", ""},
  };
  for (const auto& [tail, expected] : cases) {
    SCOPED_TRACE(tail);
    EXPECT_EQ(runner::without_cut_line(tail), expected);
  }
}

TEST(TailBuffer, ReadsInPlaceKeepTheSameTailAsAppends)
{
  // Bytes read into the ring where it has room, and appended, in any mix.
  std::mt19937 random(7);
  const std::size_t limit = 1000;
  for (int round = 0; round < 50; ++round) {
    SCOPED_TRACE(round);
    runner::TailBuffer tail(limit);
    std::string all;
    for (int piece = 0; piece < 20; ++piece) {
      std::string bytes = pattern(std::uniform_int_distribution<std::size_t>(0, 700)(random));
      if (piece % 2 == 0) {
        tail.append(bytes);
        all += bytes;
        continue;
      }
      std::span<char> room = tail.space();
      const std::size_t n = std::min(room.size(), bytes.size());
      std::copy_n(bytes.data(), n, room.data());
      tail.commit(n);
      all += bytes.substr(0, n);
    }
    EXPECT_EQ(tail.contents(), all.size() > limit ? all.substr(all.size() - limit) : all);
    EXPECT_EQ(tail.truncated(), all.size() > limit);
  }
}

namespace {

// Pumps `input` to a live descriptor and a capture; the live end is a pipe
// (bytes passed on by tee) or a file (by write).
struct LiveRun
{
  util::Result<runner::StreamTail> result = util::fail("not run");
  std::string live;
};

LiveRun pump_live(const std::string& input, bool live_is_pipe, RecordingSink& capture, std::size_t tail_limit)
{
  LiveRun run;
  util::Result<runner::Pipe> source = runner::make_pipe();
  EXPECT_TRUE(source.ok());
  runner_test::TempDir dir;
  runner::Fd live_read;
  runner::Fd live_write;
  if (live_is_pipe) {
    util::Result<runner::Pipe> live = runner::make_pipe();
    EXPECT_TRUE(live.ok());
    live_read = std::move(live->read);
    live_write = std::move(live->write);
  } else {
    live_write.reset(::open(dir.file("live").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  }
  std::thread writer([&input, fd = std::move(source->write)] { (void)util::write_all(fd.get(), input); });
  std::thread reader;
  if (live_is_pipe) {
    reader = std::thread([&run, fd = live_read.get()] {
      char buffer[65536];
      ssize_t got;
      while ((got = ::read(fd, buffer, sizeof buffer)) > 0) {
        run.live.append(buffer, static_cast<std::size_t>(got));
      }
    });
  }
  runner::PumpTargets targets;
  targets.live = live_write.get();
  targets.capture = &capture;
  targets.tail_limit = tail_limit;
  run.result = runner::pump_stream(source->read.get(), targets);
  writer.join();
  live_write.reset();
  if (live_is_pipe) {
    reader.join();
  } else {
    run.live = runner_test::read_file(dir.file("live"));
  }
  return run;
}

} // namespace

TEST(PumpStream, PassesEveryByteLiveToAPipeOrAFileAndKeepsCaptureAndTail)
{
  runner_test::ignore_sigpipe();
  for (bool live_is_pipe : {true, false}) {
    for (std::size_t size : {std::size_t{0}, std::size_t{5000}, std::size_t{3} << 20}) {
      SCOPED_TRACE(std::string(live_is_pipe ? "pipe " : "file ") + std::to_string(size));
      const std::string input = pattern(size);
      RecordingSink capture;
      LiveRun run = pump_live(input, live_is_pipe, capture, 1 << 20);
      ASSERT_TRUE(run.result.ok()) << run.result.error();
      EXPECT_TRUE(run.live == input);
      EXPECT_TRUE(capture.written == input);
      const std::size_t kept = std::min<std::size_t>(size, 1 << 20);
      EXPECT_TRUE(run.result->tail == input.substr(size - kept));
      EXPECT_EQ(run.result->truncated, size > kept);
    }
  }
}

TEST(PumpStream, StopsWithWhatThePipeHoldsWhileAWriterRemains)
{
  util::Result<runner::Pipe> source = runner::make_pipe();
  ASSERT_TRUE(source.ok());
  util::Result<runner::Pipe> stop = runner::make_pipe();
  ASSERT_TRUE(stop.ok());
  ASSERT_TRUE(util::write_all(source->write.get(), "already written\n").ok());
  RecordingSink capture;
  runner::PumpTargets targets;
  targets.capture = &capture;
  targets.tail_limit = 100;
  targets.stop = stop->read.get();
  ASSERT_TRUE(util::write_all(stop->write.get(), "x").ok());
  // The write end stays open here: only the stop ends the pump.
  util::Result<runner::StreamTail> result = runner::pump_stream(source->read.get(), targets);
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(capture.written, "already written\n");
  EXPECT_EQ(result->tail, "already written\n");
}
