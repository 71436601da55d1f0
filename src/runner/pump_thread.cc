#include "runner/pump_thread.h"

#include "util/signal_watch.h"

#include <condition_variable>
#include <mutex>
#include <exception>
#include <optional>
#include <system_error>

namespace runner {

struct PumpThread::State
{
  Fd source;
  std::unique_ptr<Sink> sink;
  std::size_t tail_limit = 0;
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
  auto state = std::make_shared<State>();
  state->source = std::move(source);
  state->sink = std::move(sink);
  state->tail_limit = tail_limit;
  try {
    // The thread starts with the termination signals blocked, so their
    // handler runs on the main thread, whose waits it is meant to wake.
    util::TerminationSignalsBlocked blocked;
    std::thread thread([state] {
      try {
        state->result.emplace(pump_stream(state->source.get(), *state->sink, state->tail_limit));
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
