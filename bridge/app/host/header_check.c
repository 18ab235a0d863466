/* The public header compiles as C99 on its own, and its declarations have the
   types a C host expects (checked without taking any address, so that nothing
   here needs the library at link time). */
#include "app/kestrow.h"

int kestrow_header_check(void);

int kestrow_header_check(void) {
  kestrow_progress progress = 0;
  char* (*call)(const char*, kestrow_progress, void*) = 0;
  void (*release)(char*) = 0;
  return (int)(sizeof(call = kestrow_call) + sizeof(release = kestrow_free)) + (progress == 0);
}
