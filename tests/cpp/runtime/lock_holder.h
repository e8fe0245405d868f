// What the fair-lock tests share: a holder of the lock, started as an operation,
// that keeps its permits until told to leave.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <string>
#include <utility>

#include <asio/awaitable.hpp>
#include <gtest/gtest.h>

#include "runtime/fair_lock.h"
#include "runtime/operation.h"
#include "wait.h"

namespace vorn::runtime::testing {

// An operation that waits on its ticket (or, without one, acquires `permits`),
// writes its name in the journal and keeps the permits until `leave` is set, then
// lets them go. Its outcome lands in `ended`.
struct Holder {
  std::string name;
  FairLock::Ticket ticket;
  std::uint32_t permits = 0;
  std::atomic<bool> leave{false};
  std::promise<Outcome<void>> ended;
  std::shared_ptr<Operation> op;

  Holder(std::string n, FairLock::Ticket t) : name(std::move(n)), ticket(std::move(t)) {}
  Holder(std::string n, std::uint32_t p) : name(std::move(n)), permits(p) {}

  void start(FairLock& lock, Journal& journal) {
    op = spawn(
        [this, &lock, &journal]() -> asio::awaitable<void> {
          using namespace std::chrono_literals;
          FairLock::Guard guard;
          if (ticket.valid()) {
            guard = co_await ticket.wait();
          } else {
            guard = co_await lock.acquire(permits);
          }
          journal.add(name);
          while (!leave.load()) co_await sleep_for(200us);
        },
        [this](Outcome<void> outcome) { ended.set_value(std::move(outcome)); });
  }

  // The outcome, once the operation has ended (a failure if it does not end in time).
  Outcome<void> wait() {
    auto f = ended.get_future();
    if (f.wait_for(kPatience) != std::future_status::ready) {
      ADD_FAILURE() << name << " never ended";
      return {};
    }
    return f.get();
  }
};

}  // namespace vorn::runtime::testing
