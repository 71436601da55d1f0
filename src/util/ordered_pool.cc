#include "util/ordered_pool.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace util {

namespace {

class AlwaysOn final : public TaskControl
{
public:
  bool abandoned() const override { return false; }
  void slow_down() override {}
  void went_through() override {}
};

class Pool
{
public:
  Pool(std::size_t count, unsigned jobs, const std::function<bool(std::size_t, TaskControl&)>& task,
       const TaskProgress& progress)
    : m_count(count), m_jobs(jobs), m_limit(jobs), m_task(task), m_progress(progress)
  {
  }

  std::optional<std::size_t> run()
  {
    std::vector<std::jthread> threads;
    const std::size_t helpers = std::min<std::size_t>(m_jobs, m_count) - 1;
    for (std::size_t i = 0; i < helpers; ++i) {
      try {
        threads.emplace_back([this] { work(); });
      } catch (const std::system_error&) {
        // Fewer threads only make it slower; this one always works.
        break;
      }
    }
    work();
    threads.clear();
    return m_first_failed;
  }

private:
  class Control final : public TaskControl
  {
  public:
    Control(Pool& pool, std::size_t index) : m_pool(pool), m_index(index) {}
    bool abandoned() const override
    {
      std::lock_guard lock(m_pool.m_mutex);
      return m_pool.m_first_failed && *m_pool.m_first_failed < m_index;
    }
    void slow_down() override
    {
      std::lock_guard lock(m_pool.m_mutex);
      m_pool.m_limit = std::max(1u, m_pool.m_limit / 2);
    }
    void went_through() override
    {
      {
        std::lock_guard lock(m_pool.m_mutex);
        m_pool.m_limit = std::min(m_pool.m_jobs, m_pool.m_limit + 1);
      }
      m_pool.m_changed.notify_all();
    }

  private:
    Pool& m_pool;
    std::size_t m_index;
  };

  void work()
  {
    std::unique_lock lock(m_mutex);
    while (true) {
      m_changed.wait(lock, [this] { return m_first_failed || m_next >= m_count || m_running < m_limit; });
      if (m_first_failed || m_next >= m_count) {
        return;
      }
      const std::size_t index = m_next++;
      ++m_running;
      lock.unlock();
      Control control(*this, index);
      bool succeeded = false;
      try {
        succeeded = m_task(index, control);
      } catch (...) {
        succeeded = false;
      }
      lock.lock();
      --m_running;
      ++m_ended;
      if (!succeeded && (!m_first_failed || index < *m_first_failed)) {
        m_first_failed = index;
      }
      if (m_progress) {
        m_progress(m_ended);
      }
      m_changed.notify_all();
    }
  }

  const std::size_t m_count;
  const unsigned m_jobs;
  unsigned m_limit;
  const std::function<bool(std::size_t, TaskControl&)>& m_task;
  const TaskProgress& m_progress;

  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::size_t m_next = 0;
  std::size_t m_running = 0;
  std::size_t m_ended = 0;
  std::optional<std::size_t> m_first_failed;
};

} // namespace

std::optional<std::size_t> run_in_order(std::size_t count, unsigned jobs,
                                        const std::function<bool(std::size_t, TaskControl&)>& task,
                                        const TaskProgress& progress)
{
  if (count == 0) {
    return std::nullopt;
  }
  if (jobs <= 1 || count == 1) {
    AlwaysOn control;
    for (std::size_t index = 0; index < count; ++index) {
      const bool succeeded = task(index, control);
      if (progress) {
        progress(index + 1);
      }
      if (!succeeded) {
        return index;
      }
    }
    return std::nullopt;
  }
  return Pool(count, jobs, task, progress).run();
}

} // namespace util
