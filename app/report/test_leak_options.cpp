// Tests of this folder run Qt's platform plugins and fontconfig, which keep allocations until
// the process ends; the program's own suppression list covers them.
extern "C" const char* __lsan_default_options() {
    return "suppressions=" VDN_QT_LEAKS_SUPP ":fast_unwind_on_malloc=0";
}
