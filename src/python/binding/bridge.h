// Where asynchronous methods meet the runtime. An asynchronous method's
// wrapper matches and converts its arguments on the calling thread, builds an
// Operation (the task state: copies of its inputs, views of the large `bytes`
// objects it holds, and clones of the shared client handles) and hands it to
// spawn_operation, which returns the awaitable: a future of the event loop
// running in the calling thread. The body never uses the interpreter; its
// result, a value tree, becomes Python objects on the completion thread,
// which hands it to the loop's thread.
//
// What the calling thread pays, with the interpreter lock held:
// - Reading and checking the arguments.
// - Copying the byte arguments that are not held, a cost that grows with
//   their size. A `bytes` argument of kInlineStartInputLimit bytes or more is
//   held, not copied; a smaller one is copied. Any other byte argument is
//   copied as extract_byte_sequence reads it:
//   - copied whole, as fast as bytearray(view) copies it: cheapest into
//     memory the allocator reuses, dearer into new memory, whose pages are
//     touched for the first time;
//   - gathered, a buffer that is not C-contiguous, as bytearray(obj)
//     gathers it, at a cost that depends on its layout;
//   - item by item, by far the dearest: pass large content as bytes or a
//     buffer.
// - The start of the body up to its first wait, usually its request sent on
//   a connected channel: a small constant cost.
//
// What the calling thread never pays:
// - A wait: for the network, a client's lock or another call.
// - The hashing and measuring of content: the body does that.
// - Name resolution, connection or TLS set-up.
//
// A call starts on the runtime's workers (see runtime::continue_on_workers)
// when its arguments carry kInlineStartInputLimit bytes or more (its held and
// copied byte arguments included, wherever they sit), or when its channel is
// not connected.
//
// Held objects (held_references.h): the argument readers take the references
// with the interpreter attached, the Operation owns them until it is spawned,
// and the call's completion drops them with the interpreter attached after
// the body has ended, on every path (result, error, cancellation, a closed
// loop); once the interpreter has begun to exit they are leaked on purpose,
// as the call's other references are. An Operation that is never spawned
// drops them where it is destroyed, on the calling thread.
//
// Order: bodies need not reach their client's lock in the order their calls
// were made (a start may go to a worker, a body may first wait for something
// else), so a wrapper whose body locks a client takes the call's place in
// that lock's queue while it builds the Operation, on the calling thread (a
// client copy made by with_reserved_turn, see client_class.h): the calls of
// one client are then served in the order the Python code made them. The
// place lives in the Operation: when the Operation is dropped without having
// used it (the spawn failed, or the future was cancelled before the body's
// turn came) the place is given up, and the calls behind it go on.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include <asio/awaitable.hpp>

#include "python/binding/held_references.h"
#include "python/binding/lock_slices.h"
#include "python/binding/py_error.h"
#include "python/binding/py_ref.h"
#include "types/value.h"

namespace vorn::python {

// What a body ends with, built without the interpreter.
class OperationResult {
 public:
  // A value tree, turned into Python objects by result_to_python (records become
  // namespaces; None, numbers, text and bytes their Python values). Implicit:
  // a body co_returns the value itself.
  OperationResult(types::Value value) : result_(std::move(value)) {}  // NOLINT(google-explicit-constructor)

  // The one result that is no value tree, a new VornClient (the
  // constructor's): `make` runs on the completion thread with the interpreter
  // attached. Every other body returns a value tree.
  static OperationResult made_by(std::function<PyResult<PyRef>()> make) {
    OperationResult result{types::Value()};
    result.result_ = std::move(make);
    return result;
  }

  // Needs the interpreter. With `slices`, a value tree's conversion may hand
  // the interpreter lock over between objects (see result_to_python).
  PyResult<PyRef> to_python(LockSlices* slices = nullptr) const;

  // The value tree, else null (a result made by `make`).
  types::Value* value() { return std::get_if<types::Value>(&result_); }

  // The value when it is a bytes value, else null.
  types::Bytes* bytes() {
    types::Value* tree = value();
    return tree != nullptr ? std::get_if<types::Bytes>(&tree->v) : nullptr;
  }

 private:
  std::variant<types::Value, std::function<PyResult<PyRef>()>> result_;
};

// A body's value or its error. Errors made by a body are ValueError,
// RuntimeError or TaskPanic values (never an exception the interpreter raised).
using OperationOutcome = base::Result<OperationResult, PyError>;

// The task of one asynchronous call: a callable returning
// asio::awaitable<OperationOutcome>, holding copies of its inputs and views
// of the objects the Operation holds. It lives until its coroutine has
// ended, so a coroutine lambda may use its captures.
class Operation {
 public:
  template <class Body>
    requires std::is_invocable_r_v<asio::awaitable<OperationOutcome>, Body&>
  explicit Operation(Body body) : body_(std::make_unique<Holder<Body>>(std::move(body))) {}

  asio::awaitable<OperationOutcome> run() { return body_->run(); }

  // The objects whose views the body reads, kept until the body has ended.
  void hold(HeldReferences references) { held_.add(std::move(references)); }
  // For spawn_operation, which hands them to the completion.
  HeldReferences take_held() { return std::move(held_); }

 private:
  struct HolderBase {
    virtual ~HolderBase() = default;
    virtual asio::awaitable<OperationOutcome> run() = 0;
  };
  template <class Body>
  struct Holder final : HolderBase {
    explicit Holder(Body b) : body(std::move(b)) {}
    asio::awaitable<OperationOutcome> run() override { return body(); }
    Body body;
  };

  std::unique_ptr<HolderBase> body_;
  HeldReferences held_;
};

// The RuntimeError text of a call made once the interpreter has begun to exit.
inline constexpr std::string_view kShuttingDownText = "the interpreter is shutting down";

// Why a forked child cannot make asynchronous calls once its parent had
// started the runtime (its first asynchronous call made where an event loop
// runs does, even a constructor that fails): the parent's threads do not
// exist in the child.
inline constexpr std::string_view kForkedProcessText =
    "vorn_sdk cannot make network calls in a process forked after its parent's first call made "
    "where an event loop runs: fork before that call, or use multiprocessing's 'spawn' or "
    "'forkserver' start method";

// RuntimeError kForkedProcessText in a child forked after the runtime
// started. Every asynchronous method and the constructor ask first, before
// reading an argument or reserving a turn: the locks those take may have
// been held by one of the parent's threads at the fork, and in the child
// nobody would ever release them. Reading an argument can run Python code
// that forks (an int-like's __index__, a mapping's items), and the child
// then goes on with the call: the turn helpers of the client class
// (client_class.h) reserve nothing in a forked child, and spawn_operation,
// which every call passes through, asks again.
PyResult<base::Unit> refuse_in_forked_child();

// Input, in bytes of its arguments, from which a call starts on the
// runtime's workers rather than on the calling thread (its body's work before
// its first wait, decoding and encoding its input, then costs the calling
// thread nothing; below it, that work costs less than the hand-over).
inline constexpr std::size_t kInlineStartInputLimit = std::size_t{16} * 1024;

// Where a body starts: on the calling thread, running until its first wait,
// or on the runtime's workers.
enum class StartOn { calling_thread, workers };

// Takes the running event loop, starts the runtime (its threads, at the
// first call), takes a copy of the current context, creates a future on the
// loop with the done-callback that cancels the operation, then spawns
// `operation` on the runtime and returns the future: nothing starts when any
// of that fails. Without a running loop: asyncio's RuntimeError, and no
// thread is started. Cancelling the future cancels the operation at its next
// wait (a wait for the lock's turn included: the operation leaves the
// queue). In a forked child (kForkedProcessText, asked first, with
// refuse_in_forked_child), once the interpreter has begun to exit
// (kShuttingDownText), or when a thread of the runtime cannot be started
// (runtime::ThreadStartFailure's text): RuntimeError, and nothing starts.
PyResult<PyRef> spawn_operation(Operation operation, StartOn start = StartOn::calling_thread);

}  // namespace vorn::python
