// How many processors this process may run on: the affinity mask, which a
// container's CPU set or taskset narrows, rather than the machine's count;
// inside a Slurm job, no more than the CPUs the job's task was granted.
#pragma once

int UsableCores();
