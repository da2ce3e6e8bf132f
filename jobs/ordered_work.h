// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace tessary {

// Runs `produce(i)` for every i below costs.size() on `threads` threads and
// hands each result to `consume(i, result)` on the calling thread, in order
// of i. Memory stays bounded: at most `window` results are started and not
// yet consumed, and their costs add up to at most `budget` (the next result
// to be consumed always runs, whatever its cost). `consume` returning false
// stops the work; results already started are dropped.
template <class Result>
void RunInOrder(const std::vector<std::uint64_t>& costs, unsigned threads, std::size_t window, std::uint64_t budget,
                const std::function<Result(std::size_t)>& produce,
                const std::function<bool(std::size_t, Result&)>& consume) {
  const std::size_t count = costs.size();
  if (threads <= 1) {
    for (std::size_t i = 0; i < count; ++i) {
      Result result = produce(i);
      if (!consume(i, result)) return;
    }
    return;
  }
  std::mutex mutex;
  std::condition_variable changed;
  std::map<std::size_t, Result> done;
  std::size_t nextStart = 0, nextConsume = 0;
  std::uint64_t pendingCost = 0;
  bool stopped = false;

  auto mayStart = [&] {
    return nextStart == nextConsume ||
           (nextStart - nextConsume < window && pendingCost + costs[nextStart] <= budget);
  };
  auto work = [&] {
    std::unique_lock lock(mutex);
    for (;;) {
      changed.wait(lock, [&] { return stopped || nextStart == count || mayStart(); });
      if (stopped || nextStart == count) return;
      const std::size_t i = nextStart++;
      pendingCost += costs[i];
      lock.unlock();
      Result result = produce(i);
      lock.lock();
      done.emplace(i, std::move(result));
      changed.notify_all();
    }
  };
  std::vector<std::thread> workers;
  for (unsigned t = 0; t < threads; ++t) workers.emplace_back(work);

  for (std::size_t i = 0; i < count; ++i) {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return done.count(i) != 0; });
    Result result = std::move(done.at(i));
    done.erase(i);
    lock.unlock();
    const bool goOn = consume(i, result);
    lock.lock();
    pendingCost -= costs[i];
    ++nextConsume;
    stopped = !goOn;
    changed.notify_all();
    if (stopped) break;
  }
  for (auto& worker : workers) worker.join();
}

}  // namespace tessary
