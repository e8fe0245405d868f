// This thread's random generator, reached through a function defined in
// thread_random.cc, never inline: a coroutine body that goes on on another
// thread calls it again there and gets that thread's generator. Read inline,
// the compiler may keep the first thread's address in the coroutine frame and
// use it after the body moved (docs/development.md, "Thread-locals in
// coroutines").
#pragma once

#include <random>

namespace vorn::sdk {

// Seeded from std::random_device on a thread's first use.
std::mt19937_64& thread_random();

}  // namespace vorn::sdk
