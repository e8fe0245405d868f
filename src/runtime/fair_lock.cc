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

FairLock::Ticket FairLock::reserve(std::uint32_t permits) {
  if (permits == 0 || permits > total_) {
    throw std::invalid_argument("permits outside the lock's range");
  }
  auto place = std::make_shared<Place>(permits);
  {
    std::lock_guard hold(mutex_);
    if (queue_.empty() && available_ >= permits) {
      available_ -= permits;
      place->state = PlaceState::Granted;
    } else {
      place->position = queue_.insert(queue_.end(), place);
    }
  }
  return Ticket(this, std::move(place));
}

asio::awaitable<FairLock::Guard> FairLock::acquire(std::uint32_t permits) {
  Ticket ticket = reserve(permits);
  co_return co_await ticket.wait();
}

std::uint32_t FairLock::Ticket::permits() const { return place_ ? place_->permits : 0; }

asio::awaitable<FairLock::Guard> FairLock::Ticket::wait() {
  if (!place_) throw std::logic_error("a ticket waited on twice");
  // Owns the place until its permits are in the guard: any other way out of
  // this coroutine (cancellation, an exception, the frame destroyed) drops it.
  Ticket held = std::move(*this);
  FairLock* lock = held.lock_;
  std::shared_ptr<Place> place = held.place_;
  if (lock->take_granted(*place)) {
    held.forget();
    co_return Guard(lock, place->permits);
  }
  co_await asio::async_initiate<const asio::use_awaitable_t<>&, void(std::error_code)>(
      [lock, place](auto handler) { lock->attach(place, std::move(handler)); }, asio::use_awaitable);
  // Nothing may suspend between the grant and the guard: the permits are
  // ours from the moment the wait succeeded.
  held.forget();
  co_return Guard(lock, place->permits);
}

void FairLock::Ticket::drop() {
  FairLock* lock = std::exchange(lock_, nullptr);
  std::shared_ptr<Place> place = std::move(place_);
  if (lock != nullptr && place) lock->drop(place);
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

bool FairLock::take_granted(Place& place) {
  std::lock_guard hold(mutex_);
  if (place.state != PlaceState::Granted) return false;
  place.state = PlaceState::Done;
  return true;
}

void FairLock::cancel(const std::shared_ptr<Place>& place) {
  std::vector<std::unique_ptr<Completion>> granted;
  std::unique_ptr<Completion> mine;
  {
    std::lock_guard hold(mutex_);
    // Granted already: the waiter resumes with its permits and its guard
    // returns them; refusing the grant here would lose them.
    if (place->state != PlaceState::Queued) return;
    place->state = PlaceState::Done;
    queue_.erase(place->position);
    mine = std::move(place->completion);
    // The place may have held back those behind it (a writer at the head).
    granted = grant_locked();
  }
  resume(granted);
  if (mine) mine->complete(asio::error::operation_aborted);
}

void FairLock::drop(const std::shared_ptr<Place>& place) {
  std::vector<std::unique_ptr<Completion>> granted;
  std::unique_ptr<Completion> mine;
  {
    std::lock_guard hold(mutex_);
    switch (place->state) {
      case PlaceState::Done: return;
      case PlaceState::Queued:
        queue_.erase(place->position);
        mine = std::move(place->completion);
        break;
      case PlaceState::Granted:
        // Granted but never taken into a guard: nobody else will return them.
        available_ += place->permits;
        assert(available_ <= total_);
        break;
    }
    place->state = PlaceState::Done;
    granted = grant_locked();
  }
  resume(granted);
  if (mine) mine->complete(asio::error::operation_aborted);
}

void FairLock::release(std::uint32_t permits) {
  std::vector<std::unique_ptr<Completion>> granted;
  {
    std::lock_guard hold(mutex_);
    available_ += permits;
    assert(available_ <= total_);
    granted = grant_locked();
  }
  resume(granted);
}

std::vector<std::unique_ptr<FairLock::Completion>> FairLock::grant_locked() {
  std::vector<std::unique_ptr<Completion>> granted;
  while (!queue_.empty() && queue_.front()->permits <= available_) {
    std::shared_ptr<Place> head = std::move(queue_.front());
    queue_.pop_front();
    available_ -= head->permits;
    head->state = PlaceState::Granted;
    // A place nobody waits on yet keeps its grant until its ticket is used.
    if (head->completion) granted.push_back(std::move(head->completion));
  }
  return granted;
}

void FairLock::resume(std::vector<std::unique_ptr<Completion>>& granted) {
  for (auto& next : granted) next->complete({});
}

asio::awaitable<FairLock::Guard> ReservedTurn::lock(std::uint32_t permits) {
  std::shared_ptr<FairLock> lock = lock_;
  FairLock::Ticket ticket;
  {
    std::lock_guard hold(mutex_);
    ticket = std::move(ticket_);
  }
  if (ticket.valid() && ticket.permits() >= permits) {
    FairLock::Guard guard = co_await ticket.wait();
    guard.keep(permits);
    co_return guard;
  }
  // A smaller place cannot serve this request: it is given up, and the request queues.
  ticket.drop();
  co_return co_await lock->acquire(permits);
}

}  // namespace vorn::runtime
