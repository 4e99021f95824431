// A loadable module that exports something, but not QueryModule.
extern "C" __attribute__((visibility("default"))) int SomethingElse() { return 1; }
