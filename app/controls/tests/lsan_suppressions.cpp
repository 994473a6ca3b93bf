// Under LeakSanitizer: fontconfig keeps its caches until exit (text drawing loads them).
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig\n"; }
