// Every test program that reads pictures as librsvg draws them takes this
// file. librsvg's fonts come from fontconfig, whose caches live as long as the
// program and are never freed by design, so LeakSanitizer would otherwise
// report them at exit.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
