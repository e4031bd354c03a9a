/*
 * Passes values between threads through a mutex-guarded queue that both ends share by shared_ptr.
 * make_channel builds the two ends; copies of the Sender keep a count that try_recv reads to tell
 * a quiet channel from a finished one.
 */
#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace qf {

// Unbounded many-sender, one-receiver channel. A send fails once the receiver
// is gone; try_recv never blocks.
namespace detail {
template <class T>
struct ChannelState {
  std::mutex mutex;
  std::deque<T> queue;
  bool receiver_alive = true;
  // Live Sender objects, changed only under the mutex.
  std::size_t senders = 0;
};
}  // namespace detail

enum class RecvStatus { Value, Empty, Closed };

template <class T>
class Sender {
 public:
  explicit Sender(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {
    std::lock_guard lock(state_->mutex);
    ++state_->senders;
  }
  Sender(const Sender& other) : Sender(other.state_) {}
  // The state pointer moves along with its place in the count, so the count stays the same.
  Sender(Sender&& other) noexcept = default;
  // Taking `other` by value counts a copy before the swap; the old state leaves with the
  // parameter, whose destructor counts it down.
  Sender& operator=(Sender other) noexcept {
    std::swap(state_, other.state_);
    return *this;
  }
  ~Sender() {
    // A moved-from sender has no state and nothing to count down.
    if (state_) {
      std::lock_guard lock(state_->mutex);
      --state_->senders;
    }
  }

  // False when the receiving end has been dropped; the value is discarded then.
  [[nodiscard]] bool send(T value) const {
    std::lock_guard lock(state_->mutex);
    if (!state_->receiver_alive) return false;
    state_->queue.push_back(std::move(value));
    return true;
  }

 private:
  std::shared_ptr<detail::ChannelState<T>> state_;
};

template <class T>
class Receiver {
 public:
  explicit Receiver(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;
  Receiver(Receiver&& other) noexcept = default;
  Receiver& operator=(Receiver&& other) noexcept {
    if (this != &other) {
      // Closes the channel held so far, so its senders see their sends fail.
      release();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  ~Receiver() { release(); }

  // The next waiting value, or Empty / Closed (every sender gone and nothing left).
  [[nodiscard]] std::pair<RecvStatus, std::optional<T>> try_recv() {
    std::lock_guard lock(state_->mutex);
    // Waiting values come before the sender count: after two sends and the last sender's end, the
    // calls give Value, Value, Closed.
    if (!state_->queue.empty()) {
      std::optional<T> value(std::move(state_->queue.front()));
      state_->queue.pop_front();
      return {RecvStatus::Value, std::move(value)};
    }
    return {state_->senders == 0 ? RecvStatus::Closed : RecvStatus::Empty, std::nullopt};
  }

 private:
  void release() noexcept {
    if (state_) {
      std::lock_guard lock(state_->mutex);
      state_->receiver_alive = false;
      // Drops unread values now, as remaining senders may keep the state alive for long.
      state_->queue.clear();
    }
  }
  std::shared_ptr<detail::ChannelState<T>> state_;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel() {
  auto state = std::make_shared<detail::ChannelState<T>>();
  // Counted before the Receiver exists, so a first try_recv gives Empty and not Closed while this
  // sender lives.
  Sender<T> sender(state);
  return {std::move(sender), Receiver<T>(std::move(state))};
}

}  // namespace qf
