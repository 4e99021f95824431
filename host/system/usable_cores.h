// How many processors this process may run on: the affinity mask, which a
// container's CPU set or taskset narrows, rather than the machine's count.
#pragma once

int UsableCores();
