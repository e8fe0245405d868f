// A small logging facade: code emits events (level, target, message) and whoever embeds the
// library may install one sink that receives them. With no sink installed, which is how the
// Python module runs, events are dropped and their messages are never built.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

namespace vorn::base::log {

enum class Level { Error, Warn, Info, Debug, Trace };

struct Event {
  Level level;
  std::string_view target;   // the emitting module, e.g. "sdk::proxy_client"
  std::string_view message;  // the event's `message` field
};

using Sink = std::function<void(const Event&)>;

namespace detail {
struct SinkSlot {
  std::mutex mutex;
  std::shared_ptr<const Sink> sink;
};
// Leaked on purpose: threads that outlive static destruction may still emit.
inline SinkSlot& slot() {
  static auto* s = new SinkSlot;
  return *s;
}
inline std::shared_ptr<const Sink> current_sink() {
  auto& s = slot();
  std::lock_guard lock(s.mutex);
  return s.sink;
}
}  // namespace detail

// Installs `sink` (an empty function removes it) and returns the previous one.
inline Sink set_sink(Sink sink) {
  auto& s = detail::slot();
  std::shared_ptr<const Sink> next;
  if (sink) next = std::make_shared<const Sink>(std::move(sink));
  std::lock_guard lock(s.mutex);
  auto previous = std::exchange(s.sink, std::move(next));
  return previous ? *previous : Sink{};
}

// True when a sink is installed.
inline bool enabled() { return detail::current_sink() != nullptr; }

inline void emit(Level level, std::string_view target, std::string_view message) {
  if (auto sink = detail::current_sink()) (*sink)(Event{level, target, message});
}

// Builds the message only when a sink will receive it.
template <class MakeMessage>
void emit_lazy(Level level, std::string_view target, MakeMessage&& make_message) {
  if (auto sink = detail::current_sink()) {
    const std::string message = std::forward<MakeMessage>(make_message)();
    (*sink)(Event{level, target, message});
  }
}

}  // namespace vorn::base::log
