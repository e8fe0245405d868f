// This thread's flags. Each is reached through a function defined in
// thread_flags.cc, never inline: a coroutine body that goes on on another
// thread calls it again there and gets that thread's flag. Read inline, the
// compiler may keep the first thread's address in the coroutine frame and
// use it after the body moved (docs/development.md, "Thread-locals in
// coroutines").
#pragma once

namespace vorn::runtime::detail {

bool& inline_strands_allowed();  // strand dispatches run at once here (inline_start.h)
bool& on_worker();               // this is one of the I/O context's workers (runtime.h)

}  // namespace vorn::runtime::detail
