// Running numbered jobs on several threads while their results are handed
// on in job order, each as soon as it and every job before it are done.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace decmach::tools {

// Starts a thread; throws std::system_error when none can be started (the
// default), which the pool takes as "no more threads".
using StartThread = std::function<std::thread(std::function<void()>)>;

inline std::thread startThread(std::function<void()> body) { return std::thread(std::move(body)); }

// No more results than this wait for an earlier slow job (unless the caller
// says how many): workers pause instead, so memory stays bounded whatever
// the number of jobs.
inline constexpr std::size_t kResultsAhead = 4096;

// Runs work(0) .. work(count - 1) on up to `threads` worker threads, each
// taking `chunk` consecutive jobs at a time (jobs that share a set-up), and calls
// deliver(i, result) on the calling thread, in order of i, then batchDone()
// once the results ready so far have all been delivered (before it waits for
// more). When threads cannot be started it goes on with those it has, down to
// the calling thread alone, which then calls batchDone() after each result.
// Returns the number of worker threads that ran.
template <typename Result>
unsigned runInOrder(std::size_t count, unsigned threads, const std::function<Result(std::size_t)>& work,
                    const std::function<void(std::size_t, Result&)>& deliver,
                    const std::function<void()>& batchDone, std::size_t chunk = 1,
                    const StartThread& start = startThread, std::size_t ahead = kResultsAhead) {
  chunk = std::max<std::size_t>(1, chunk);
  ahead = std::max<std::size_t>(1, ahead);
  threads = static_cast<unsigned>(std::min<std::size_t>(std::max(1u, threads), (count + chunk - 1) / chunk));
  std::mutex mutex;
  std::condition_variable resultReady, roomAhead;
  std::map<std::size_t, Result> done;
  std::size_t next = 0, delivered = 0;
  std::exception_ptr failure;  // what broke a worker (no memory for a result, say)
  const auto takeJobs = [&] {
    for (;;) {
      std::size_t first = 0, end = 0;
      {
        std::unique_lock lock(mutex);
        roomAhead.wait(lock, [&] { return next >= count || next < delivered + ahead; });
        if (next >= count) return;
        first = next;
        end = next = std::min(count, next + chunk);
      }
      for (std::size_t i = first; i < end; ++i) {
        Result r = work(i);
        bool awaited = false;
        {
          std::lock_guard lock(mutex);
          done.emplace(i, std::move(r));
          awaited = i == delivered;  // the one result the delivering thread waits for
        }
        if (awaited) resultReady.notify_one();
      }
    }
  };
  // A worker that fails stops every worker; the calling thread then throws
  // what it failed with.
  const auto worker = [&] {
    try {
      takeJobs();
    } catch (...) {
      {
        std::lock_guard lock(mutex);
        if (!failure) failure = std::current_exception();
        next = count;
      }
      resultReady.notify_all();
      roomAhead.notify_all();
    }
  };
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; ++t) {
    try {
      pool.push_back(start(worker));
    } catch (const std::exception&) {
      break;  // a process limit: go on with the threads there are
    }
  }
  if (pool.empty()) {
    for (std::size_t i = 0; i < count; ++i) {
      Result r = work(i);
      deliver(i, r);
      batchDone();
    }
    return 0;
  }
  // Stops the workers and waits for them, also when deliver throws.
  struct Joiner {
    std::vector<std::thread>& pool;
    std::mutex& mutex;
    std::size_t& next;
    std::size_t count;
    std::condition_variable& roomAhead;
    ~Joiner() {
      {
        std::lock_guard lock(mutex);
        next = count;
      }
      roomAhead.notify_all();
      for (std::thread& t : pool) t.join();
    }
  } joiner{pool, mutex, next, count, roomAhead};
  std::unique_lock lock(mutex);
  while (delivered < count) {
    resultReady.wait(lock, [&] { return failure || (!done.empty() && done.begin()->first == delivered); });
    if (failure) {
      lock.unlock();
      std::rethrow_exception(failure);  // once the workers are joined
    }
    // Everything ready in order is handed on outside the lock.
    std::vector<std::pair<std::size_t, Result>> ready;
    while (!done.empty() && done.begin()->first == delivered + ready.size()) {
      ready.emplace_back(done.begin()->first, std::move(done.begin()->second));
      done.erase(done.begin());
    }
    delivered += ready.size();
    lock.unlock();
    roomAhead.notify_all();
    for (auto& [i, r] : ready) deliver(i, r);
    batchDone();
    lock.lock();
  }
  lock.unlock();
  return static_cast<unsigned>(pool.size());
}

}  // namespace decmach::tools
