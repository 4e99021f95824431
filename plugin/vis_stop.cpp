// Stop ends nothing and frees nothing: a later start works on the state as
// it was left.
#include "plugin/plugin.h"

extern "C" int32_t VisStop() { return 1; }
