// The reachability report of the test suite, asked for by RUNNER_REACH in the environment
// and printed on standard output: after start-up, each slot of the hook tables that the
// subsystems install and that is still empty ("reach: hook RunnerAudioHooks slot 3 of 10 is not
// installed", else "reach: every hook installed"); at the process's end, each routine of
// platform/reach.h that ran ("reach: NAME").
#pragma once

void ReachReport_Hooks();
void ReachReport_Routines();
