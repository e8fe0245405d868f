#include "runtime/fair_lock.h"

#include <cassert>
#include <stdexcept>

namespace vorn::runtime {

FairLock::FairLock(std::uint32_t permits) : total_(permits), available_(permits) {
  if (permits == 0 || permits > kWriterPermits) {
    throw std::invalid_argument("a lock holds 1 to 536870911 permits");
  }
}

FairLock::~FairLock() { assert(queue_.empty()); }

asio::awaitable<FairLock::Guard> FairLock::acquire(std::uint32_t permits) {
  if (permits == 0 || permits > total_) {
    throw std::invalid_argument("permits outside the lock's range");
  }
  if (auto guard = try_acquire(permits)) co_return std::move(*guard);
  co_await asio::async_initiate<const asio::use_awaitable_t<>&, void(std::error_code)>(
      [this, permits](auto handler) { enqueue(permits, std::move(handler)); },
      asio::use_awaitable);
  // Nothing may suspend between the grant and the guard: the permits are
  // ours from the moment the wait succeeded.
  co_return Guard(this, permits);
}

std::optional<FairLock::Guard> FairLock::try_acquire(std::uint32_t permits) {
  std::lock_guard hold(mutex_);
  if (!queue_.empty() || available_ < permits) return std::nullopt;
  available_ -= permits;
  return Guard(this, permits);
}

std::uint32_t FairLock::available() const {
  std::lock_guard hold(mutex_);
  return available_;
}

std::size_t FairLock::waiting() const {
  std::lock_guard hold(mutex_);
  return queue_.size();
}

void FairLock::admit(const std::shared_ptr<Waiter>& waiter) {
  bool granted = false;
  {
    std::lock_guard hold(mutex_);
    // Permits may have come back since try_acquire looked.
    if (queue_.empty() && available_ >= waiter->permits) {
      available_ -= waiter->permits;
      waiter->state = WaiterState::Granted;
      granted = true;
    } else {
      waiter->position = queue_.insert(queue_.end(), waiter);
    }
  }
  if (granted) waiter->complete({});
}

void FairLock::cancel(const std::shared_ptr<Waiter>& waiter) {
  std::vector<std::shared_ptr<Waiter>> granted;
  {
    std::lock_guard hold(mutex_);
    // Granted already: the waiter resumes with its permits and its guard
    // returns them; refusing the grant here would lose them.
    if (waiter->state != WaiterState::Queued) return;
    waiter->state = WaiterState::Cancelled;
    queue_.erase(waiter->position);
    // The waiter may have held back those behind it (a writer at the head).
    granted = grant_locked();
  }
  for (auto& next : granted) next->complete({});
  waiter->complete(asio::error::operation_aborted);
}

void FairLock::release(std::uint32_t permits) {
  std::vector<std::shared_ptr<Waiter>> granted;
  {
    std::lock_guard hold(mutex_);
    available_ += permits;
    assert(available_ <= total_);
    granted = grant_locked();
  }
  for (auto& next : granted) next->complete({});
}

std::vector<std::shared_ptr<FairLock::Waiter>> FairLock::grant_locked() {
  std::vector<std::shared_ptr<Waiter>> granted;
  while (!queue_.empty() && queue_.front()->permits <= available_) {
    auto head = std::move(queue_.front());
    queue_.pop_front();
    available_ -= head->permits;
    head->state = WaiterState::Granted;
    granted.push_back(std::move(head));
  }
  return granted;
}

}  // namespace vorn::runtime
