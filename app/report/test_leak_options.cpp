// Tests of this folder run Qt's platform plugins and fontconfig, which keep allocations until
// the process ends; the program's own suppression list covers them. Six frames, unwound the slow way
// (Qt has no frame pointers), reach every frame it names.
extern "C" const char* __lsan_default_options() {
    return "suppressions=" VDN_QT_LEAKS_SUPP ":fast_unwind_on_malloc=0:malloc_context_size=6";
}
