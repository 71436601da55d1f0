#pragma once

// A small bounded pool for tasks that must behave as if run one after
// another: tasks start in index order, at most a given number at once, and
// once one has failed no further task starts. The caller reads the results
// in index order, so what it reports does not depend on which task ended
// first.

#include <cstddef>
#include <functional>
#include <optional>

namespace util {

// What a running task may ask of its pool.
class TaskControl
{
public:
  virtual ~TaskControl() = default;
  // A task earlier in index order has failed: this one's result no longer
  // matters, and it should not start anything new (a retry, say).
  virtual bool abandoned() const = 0;
  // The far side asked us to slow down: fewer tasks run at once from now on
  // (down to one).
  virtual void slow_down() = 0;
  // A task went through: the number allowed at once grows back by one,
  // up to the pool's own limit.
  virtual void went_through() = 0;
};

// Called after each task ends, with the number of tasks ended so far; calls
// never overlap.
using TaskProgress = std::function<void(std::size_t ended)>;

// Runs task(0) .. task(count - 1), at most `jobs` at once (the calling thread
// is one of them; `jobs` <= 1 runs them one after another on it). A task
// returns false when it failed. Returns the lowest index of a failed task, or
// nothing when all succeeded. Tasks after a failure in index order may not
// have run at all.
std::optional<std::size_t> run_in_order(std::size_t count, unsigned jobs,
                                        const std::function<bool(std::size_t, TaskControl&)>& task,
                                        const TaskProgress& progress = {});

} // namespace util
