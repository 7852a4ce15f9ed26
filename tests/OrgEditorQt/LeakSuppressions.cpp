// Fontconfig keeps a cache for the life of the process that the leak checker
// reports at exit, and JavaScriptCore (the formula typesetter's machine, kept
// for the life of the process) keeps memory its collector owns; both are the
// libraries', not ours.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\nleak:libjavascriptcoregtk-4.1.so\n";
}
