// Linked into test programs of sanitizer builds. fontconfig keeps its caches until exit once
// Qt has drawn text; those are not leaks of ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig\n"; }
