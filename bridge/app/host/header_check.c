/* The public header compiles as C99 on its own. */
#include "app/kestrow.h"

int kestrow_header_check(void);

int kestrow_header_check(void) {
  kestrow_progress progress = 0;
  char* (*call)(const char*, kestrow_progress, void*) = kestrow_call;
  void (*release)(char*) = kestrow_free;
  return progress == 0 && call != 0 && release != 0;
}
