#pragma once

// A stream pump on its own thread. The thread owns its pipe end and its sink
// and closes both when it ends.

#include "runner/fd.h"
#include "runner/sink.h"
#include "runner/stream_pump.h"
#include "util/result.h"

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <thread>

namespace runner {

class PumpThread
{
public:
  // Starts draining `source` into `sink`. Fails when no thread can be created.
  static util::Result<PumpThread> start(Fd source, std::unique_ptr<Sink> sink, std::size_t tail_limit);
  // The same with a live descriptor (see PumpTargets) besides the optional
  // capture `sink` (may be null); such a pump can be told to stop.
  static util::Result<PumpThread> start(Fd source, int live, bool live_failure_ends, std::unique_ptr<Sink> sink,
                                        std::size_t tail_limit);

  PumpThread(PumpThread&&) noexcept = default;
  PumpThread& operator=(PumpThread&&) = delete;
  PumpThread(const PumpThread&) = delete;
  PumpThread& operator=(const PumpThread&) = delete;
  // Joins a finished thread; detaches one that still runs (its pipe is held
  // open by a process beyond reach), which is safe because it owns its state.
  ~PumpThread();

  // True once the pump has ended; joining will not block.
  bool finished() const;
  // Waits until the pump has ended or `deadline` has passed; true when ended.
  bool wait_until(std::chrono::steady_clock::time_point deadline) const;
  // Tells the pump to pass on what its pipe holds now and end, whoever
  // still holds the pipe's write end.
  void stop();
  // Waits for the pump and returns its result; `abnormal_end_text` is the
  // error when the thread ended by an unexpected exception.
  util::Result<StreamTail> join(const std::string& abnormal_end_text);

private:
  struct State;
  static util::Result<PumpThread> start_pump(Fd source, int live, bool live_failure_ends, std::unique_ptr<Sink> sink,
                                             std::size_t tail_limit, bool stoppable);
  PumpThread(std::shared_ptr<State> state, std::thread thread);

  std::shared_ptr<State> m_state;
  std::thread m_thread;
};

} // namespace runner
