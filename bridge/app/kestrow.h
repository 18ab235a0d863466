/* The library's two entry points. A host hands over one JSON request object at a
   time and releases each reply with kestrow_free. */
#ifndef KESTROW_H
#define KESTROW_H

#include <stdint.h>

#if defined(__GNUC__)
#define KESTROW_EXPORT __attribute__((visibility("default")))
#else
#define KESTROW_EXPORT
#endif

#ifdef __cplusplus
#define KESTROW_NOEXCEPT noexcept
extern "C" {
#else
#define KESTROW_NOEXCEPT
#endif

/* Called from inside a running request, on the thread that made it. `message` is
   never null and is valid only during the call. Any answer but 0 asks the command
   to stop. A fraction that is not a number (NaN) tells no progress: the command
   only asks whether to stop before it has told any, and shows no bar. */
typedef int32_t (*kestrow_progress)(void* context, double fraction, const char* message);

/* Runs one request (a NUL-terminated UTF-8 JSON object text, or null) and answers
   a newly allocated NUL-terminated UTF-8 JSON reply; null only when the reply
   cannot be allocated. `progress` may be null; `context` is passed back to it
   unchanged. Safe to call from several threads: commands run one at a time. */
KESTROW_EXPORT char* kestrow_call(const char* request, kestrow_progress progress, void* context) KESTROW_NOEXCEPT;

/* Releases a reply of kestrow_call; null is ignored. */
KESTROW_EXPORT void kestrow_free(char* reply) KESTROW_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif
