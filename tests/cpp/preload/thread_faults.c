// Faults on purpose, for tests that preload this library into a process of
// their own and drive it through ctypes. Nothing happens until a test arms it.
//
// Thread starts: vorn_fail_thread_starts(prefix, skip, count) lets the next
// `skip` starts made by threads whose name begins with `prefix` through, then
// fails the `count` after them with EAGAIN, as a process at its thread limit
// sees it. vorn_fail_std_thread_starts does the same counting only the starts
// of std::thread, as the module starts each of its own threads (gRPC and
// libcurl start theirs with pthread_create itself): its next start of one of
// its own threads can then be failed whatever the libraries start meanwhile.
//
// Slow thread starts of a library: vorn_slow_library_thread_starts(part,
// skip, create_ms, run_ms) lets the next `skip` starts of a thread whose body
// lies in a library whose path contains `part` (gRPC starts its threads
// through libgpr) through, then makes every later one wait `create_ms`
// before the thread is created, on the starting thread, and the new thread
// wait `run_ms` before its body runs, as a slow or stopped process would.
// vorn_slow_library_thread_starts_seen() counts the starts made slow.
//
// A log of thread starts: vorn_thread_start_log(out, size) copies a letter
// for each start so far (at most 4096), in the order made: 'g' a start of
// gRPC's (a body in libgpr), 'c' a thread whose body lies in the vorn_sdk
// module itself (its check of room for gRPC's threads), 's' a std::thread,
// 'o' any other.
//
// A lock held across a fork: vorn_hold_at_fork() records the first mutex that
// the calling thread then locks from within the vorn_sdk module (a call's
// first lock: its client's queue). The first other thread that locks that
// mutex from within the module keeps it until the process forks (the
// parent's side of the fork lets it go on) or for 5 seconds at most: a child
// forked meanwhile inherits the mutex locked, with nobody to unlock it.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <execinfo.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <pthread.h>
#include <stdatomic.h>
#include <string.h>
#include <time.h>

typedef int (*create_fn)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
typedef int (*lock_fn)(pthread_mutex_t*);

static create_fn real_create;
static lock_fn real_lock;

static char start_prefix[16];
static atomic_int starts_to_skip;
static atomic_int starts_to_fail;
static atomic_int std_threads_only;

static char slow_library[64];
static atomic_int slow_armed;
static atomic_int slow_skip;
static atomic_int slow_create_ms;
static atomic_int slow_run_ms;
static atomic_int slow_seen;

static char start_log[4096];
static atomic_int start_log_length;

static atomic_int holding_armed;     // 1 while the armed thread's first lock is awaited, 2 after
static pthread_t holding_armer;      // written before holding_armed is set
static _Atomic(void*) held_mutex;    // the mutex a thread is to keep
static atomic_int holders;           // threads keeping it now
static atomic_int holders_at_fork;   // as the last fork found them
static atomic_uint fork_generation;  // counts forks, in the parent

static void resolve(void) {
  if (real_create == NULL) real_create = (create_fn)dlsym(RTLD_NEXT, "pthread_create");
  if (real_lock == NULL) real_lock = (lock_fn)dlsym(RTLD_NEXT, "pthread_mutex_lock");
}

static int called_from_module(void* address) {
  Dl_info info;
  return dladdr(address, &info) != 0 && info.dli_fname != NULL && strstr(info.dli_fname, "vorn_sdk") != NULL;
}

// Whether the start under way is a std::thread's: the first caller outside
// this library and a sanitizer's runtime (whose interceptor may come between)
// is libstdc++.
static int starting_std_thread(void) {
  void* frames[8];
  int count = backtrace(frames, 8);
  for (int i = 1; i < count; ++i) {
    Dl_info info;
    if (dladdr(frames[i], &info) == 0 || info.dli_fname == NULL) return 0;
    if (strstr(info.dli_fname, "vorn_thread_faults") != NULL || strstr(info.dli_fname, "libclang_rt") != NULL) continue;
    return strstr(info.dli_fname, "libstdc++") != NULL;
  }
  return 0;
}

static void arm_start_faults(const char* prefix, int skip, int count, int std_only) {
  strncpy(start_prefix, prefix, sizeof start_prefix - 1);
  atomic_store(&std_threads_only, std_only);
  atomic_store(&starts_to_skip, skip);
  atomic_store(&starts_to_fail, count);
}

void vorn_fail_thread_starts(const char* prefix, int skip, int count) { arm_start_faults(prefix, skip, count, 0); }

void vorn_fail_std_thread_starts(const char* prefix, int skip, int count) { arm_start_faults(prefix, skip, count, 1); }

int vorn_thread_starts_left_to_fail(void) { return atomic_load(&starts_to_fail); }

static void sleep_ms(int ms) {
  struct timespec pause = {ms / 1000, (long)(ms % 1000) * 1000000};
  while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
  }
}

void vorn_slow_library_thread_starts(const char* part, int skip, int create_ms, int run_ms) {
  strncpy(slow_library, part, sizeof slow_library - 1);
  atomic_store(&slow_skip, skip);
  atomic_store(&slow_create_ms, create_ms);
  atomic_store(&slow_run_ms, run_ms);
  atomic_store(&slow_armed, 1);
}

int vorn_slow_library_thread_starts_seen(void) { return atomic_load(&slow_seen); }

// The starts made slow, each handed to its thread in a slot of its own: the
// new thread runs before a sanitizer's runtime has set it up (a sanitizer's
// pthread_create calls this one with a start of its own), so it neither
// allocates nor calls an intercepted function before `start`.
struct slow_start {
  void* (*start)(void*);
  void* arg;
  int run_ms;
};
static struct slow_start slow_starts[512];
static atomic_int slow_starts_used;

// Not instrumented by a sanitizer either: it runs before the runtime knows
// the thread.
__attribute__((disable_sanitizer_instrumentation)) static void* run_slowly(void* argument) {
  struct slow_start* slow = argument;
  struct timespec pause = {slow->run_ms / 1000, (long)(slow->run_ms % 1000) * 1000000};
  while (syscall(SYS_nanosleep, &pause, &pause) != 0 && errno == EINTR) {
  }
  return slow->start(slow->arg);
}

// The path of the library that asked for the thread start under way: the
// first caller outside this library and a sanitizer's runtime (whose
// interceptor may come between, with a start routine of its own), or "".
static const char* starting_library(void) {
  void* frames[8];
  int count = backtrace(frames, 8);
  for (int i = 1; i < count; ++i) {
    Dl_info info;
    if (dladdr(frames[i], &info) == 0 || info.dli_fname == NULL) return "";
    if (strstr(info.dli_fname, "vorn_thread_faults") != NULL || strstr(info.dli_fname, "libclang_rt") != NULL) continue;
    return info.dli_fname;
  }
  return "";
}

static int in_slow_library(void) {
  return atomic_load(&slow_armed) && strstr(starting_library(), slow_library) != NULL;
}

static char start_kind(void) {
  const char* library = starting_library();
  if (strstr(library, "libgpr") != NULL) return 'g';
  if (strstr(library, "libstdc++") != NULL) return 's';
  if (strstr(library, "vorn_sdk") != NULL) return 'c';
  return 'o';
}

int vorn_thread_start_log(char* out, int size) {
  int length = atomic_load(&start_log_length);
  if (length > (int)sizeof start_log) length = sizeof start_log;
  if (length > size) length = size;
  memcpy(out, start_log, (size_t)length);
  return length;
}

int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*), void* arg) {
  resolve();
  int entry = atomic_fetch_add(&start_log_length, 1);
  if (entry < (int)sizeof start_log) start_log[entry] = start_kind();
  if (atomic_load(&starts_to_fail) > 0) {
    char name[16] = {0};
    pthread_getname_np(pthread_self(), name, sizeof name);
    if (strncmp(name, start_prefix, strlen(start_prefix)) == 0 &&
        (atomic_load(&std_threads_only) == 0 || starting_std_thread())) {
      if (atomic_load(&starts_to_skip) > 0) {
        atomic_fetch_sub(&starts_to_skip, 1);
      } else if (atomic_fetch_sub(&starts_to_fail, 1) > 0) {
        return EAGAIN;
      }
    }
  }
  if (in_slow_library() && atomic_fetch_sub(&slow_skip, 1) <= 0) {
    atomic_fetch_add(&slow_seen, 1);
    sleep_ms(atomic_load(&slow_create_ms));
    int slot = atomic_load(&slow_run_ms) > 0 ? atomic_fetch_add(&slow_starts_used, 1) : -1;
    if (slot >= 0 && slot < (int)(sizeof slow_starts / sizeof slow_starts[0])) {
      slow_starts[slot] = (struct slow_start){start, arg, atomic_load(&slow_run_ms)};
      return real_create(thread, attr, run_slowly, &slow_starts[slot]);
    }
  }
  return real_create(thread, attr, start, arg);
}

void vorn_hold_at_fork(void) {
  atomic_store(&held_mutex, NULL);
  holding_armer = pthread_self();
  atomic_store(&holding_armed, 1);
}

// 1 once a thread keeps the recorded mutex, 0 when none did within `ms`.
int vorn_wait_until_held(int ms) {
  for (int waited = 0; waited < ms; ++waited) {
    if (atomic_load(&holders) > 0) return 1;
    struct timespec pause = {0, 1000000};
    nanosleep(&pause, NULL);
  }
  return 0;
}

int vorn_holders_at_last_fork(void) { return atomic_load(&holders_at_fork); }

int pthread_mutex_lock(pthread_mutex_t* mutex) {
  resolve();
  int result = real_lock(mutex);
  int armed = atomic_load(&holding_armed);
  if (armed == 0 || result != 0) return result;
  void* caller = __builtin_return_address(0);
  if (armed == 1 && pthread_equal(pthread_self(), holding_armer)) {
    if (called_from_module(caller)) {
      atomic_store(&held_mutex, mutex);
      atomic_store(&holding_armed, 2);
    }
  } else if (armed == 2 && atomic_load(&held_mutex) == mutex && !pthread_equal(pthread_self(), holding_armer) &&
             called_from_module(caller)) {
    int expected = 2;
    if (atomic_compare_exchange_strong(&holding_armed, &expected, 0)) {
      unsigned generation = atomic_load(&fork_generation);
      atomic_fetch_add(&holders, 1);
      for (int waited = 0; waited < 5000 && atomic_load(&fork_generation) == generation; ++waited) {
        struct timespec pause = {0, 1000000};
        nanosleep(&pause, NULL);
      }
      atomic_fetch_sub(&holders, 1);
    }
  }
  return result;
}

static void before_fork(void) { atomic_store(&holders_at_fork, atomic_load(&holders)); }
static void after_fork_in_parent(void) { atomic_fetch_add(&fork_generation, 1); }

__attribute__((constructor)) static void set_up(void) {
  resolve();
  pthread_atfork(before_fork, after_fork_in_parent, NULL);
}
