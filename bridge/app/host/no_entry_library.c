/* A shared library that loads but has neither entry point a host calls: what
   kestrow-cli meets when --lib names another project's library. */
int kestrow_no_entry_point(void);
int kestrow_no_entry_point(void) { return 0; }
