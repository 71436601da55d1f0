#include "runner/pump_thread.h"

#include "util/signal_watch.h"

#include <condition_variable>
#include <mutex>
#include <exception>
#include <optional>
#include <system_error>
#include <unistd.h>

namespace runner {

struct PumpThread::State
{
  Fd source;
  std::unique_ptr<Sink> sink;
  PumpTargets targets;
  // Its read end becomes readable when the pump is to stop.
  Pipe stop;
  // Written by the pump thread before `finished` is set, read after.
  std::optional<util::Result<StreamTail>> result;
  mutable std::mutex mutex;
  mutable std::condition_variable ended;
  bool finished = false;
};

PumpThread::PumpThread(std::shared_ptr<State> state, std::thread thread)
  : m_state(std::move(state)), m_thread(std::move(thread))
{
}

util::Result<PumpThread> PumpThread::start(Fd source, std::unique_ptr<Sink> sink, std::size_t tail_limit)
{
  return start_pump(std::move(source), -1, true, std::move(sink), tail_limit, false);
}

util::Result<PumpThread> PumpThread::start(Fd source, int live, bool live_failure_ends, std::unique_ptr<Sink> sink,
                                           std::size_t tail_limit)
{
  return start_pump(std::move(source), live, live_failure_ends, std::move(sink), tail_limit, true);
}

util::Result<PumpThread> PumpThread::start_pump(Fd source, int live, bool live_failure_ends,
                                                std::unique_ptr<Sink> sink, std::size_t tail_limit, bool stoppable)
{
  auto state = std::make_shared<State>();
  state->source = std::move(source);
  state->sink = std::move(sink);
  state->targets.live = live;
  state->targets.live_failure_ends = live_failure_ends;
  state->targets.capture = state->sink.get();
  state->targets.tail_limit = tail_limit;
  if (stoppable) {
    util::Result<Pipe> stop = make_pipe();
    if (!stop) {
      return util::fail(stop.error(), stop.os_error());
    }
    state->stop = std::move(*stop);
    state->targets.stop = state->stop.read.get();
  }
  try {
    // The thread starts with the termination signals blocked, so their
    // handler runs on the main thread, whose waits it is meant to wake.
    util::TerminationSignalsBlocked blocked;
    std::thread thread([state] {
      try {
        state->result.emplace(pump_stream(state->source.get(), state->targets));
      } catch (...) {
        // Left empty: join reports the abnormal end.
      }
      state->source.reset();
      state->sink.reset();
      {
        std::lock_guard<std::mutex> lock(state->mutex);
        state->finished = true;
      }
      state->ended.notify_all();
    });
    return PumpThread(std::move(state), std::move(thread));
  } catch (const std::system_error& error) {
    return util::fail("could not start an output reader thread: " + std::string(error.what()));
  }
}

PumpThread::~PumpThread()
{
  if (!m_thread.joinable()) {
    return;
  }
  if (finished()) {
    m_thread.join();
  } else {
    m_thread.detach();
  }
}

bool PumpThread::finished() const
{
  std::lock_guard<std::mutex> lock(m_state->mutex);
  return m_state->finished;
}

bool PumpThread::wait_until(std::chrono::steady_clock::time_point deadline) const
{
  std::unique_lock<std::mutex> lock(m_state->mutex);
  return m_state->ended.wait_until(lock, deadline, [this] { return m_state->finished; });
}

void PumpThread::stop()
{
  if (m_state->stop.write.valid()) {
    // One byte is enough: it is never read, so the end stays readable.
    (void)::write(m_state->stop.write.get(), "", 1);
  }
}

util::Result<StreamTail> PumpThread::join(const std::string& abnormal_end_text)
{
  if (m_thread.joinable()) {
    m_thread.join();
  }
  if (!m_state->result) {
    return util::fail(abnormal_end_text);
  }
  return std::move(*m_state->result);
}

} // namespace runner
