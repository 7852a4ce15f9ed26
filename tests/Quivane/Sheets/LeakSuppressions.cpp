// Fontconfig keeps a cache for the life of the process, and GLib's type
// system and the Secret Service proxy keep theirs; the leak checker reports
// them at exit, but they are the libraries', not ours.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\nleak:libglib-2.0.so\nleak:libgobject-2.0.so\nleak:libgio-2.0.so\nleak:"
           "libsecret-1.so\n";
}
