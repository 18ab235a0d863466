#include "toolkit/library_lifetime.h"

#include <pthread.h>

#include <atomic>
#include <cstddef>

namespace kestrow::toolkit {
namespace {

// Plain storage without a destructor: it is read by the finaliser whether or
// not the statics around it are gone.
struct Entry {
  void* object;
  void (*release)(void*);
  bool first;
};
constexpr std::size_t kMostHeld = 64;
Entry entries[kMostHeld];
std::size_t count = 0;
pthread_mutex_t entriesLock = PTHREAD_MUTEX_INITIALIZER;

// Set when the library's statics are destroyed. On unloading, the loader runs
// the finaliser first and destroys the statics after; at the process's exit it
// destroys them first.
std::atomic<bool> staticsDestroyed{false};
struct StaticsWatch {
  ~StaticsWatch() { staticsDestroyed.store(true); }
} watch;

}  // namespace

void LibraryLifetime::hold(void* object, void (*release)(void*), bool first) {
  pthread_mutex_lock(&entriesLock);
  // Beyond the capacity an object simply stays for the process.
  if (count < kMostHeld) entries[count++] = Entry{object, release, first};
  pthread_mutex_unlock(&entriesLock);
}

void LibraryLifetime::releaseAtUnload() {
  if (staticsDestroyed.load()) return;
  Entry releasing[kMostHeld];
  pthread_mutex_lock(&entriesLock);
  const std::size_t n = count;
  for (std::size_t i = 0; i < n; ++i) releasing[i] = entries[i];
  count = 0;
  pthread_mutex_unlock(&entriesLock);
  // Newest first, as statics are destroyed: an object another one needed to
  // be made outlives it. An object made while these are released (none is)
  // stays for the process.
  for (const bool first : {true, false}) {
    for (std::size_t i = n; i-- > 0;) {
      if (releasing[i].first == first) releasing[i].release(releasing[i].object);
    }
  }
}

}  // namespace kestrow::toolkit
