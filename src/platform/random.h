// The process-wide random generator: a WELL512-type generator with a 16-word state,
// seeded through a small linear congruential expansion. The sequence for a seed is
// what games observe, so it must never change. Main thread only.
#pragma once

#include <cstdint>

uint32_t Random_Seed(uint32_t seed);  // refills the state; returns the seed
uint32_t Random_GetSeed();            // the last seed set (0 before any)
uint32_t Random_Next();
double Random_Real(double x);  // in [0, x) for x > 0
uint32_t Random_Int(int n);    // in [0, |n| - 1]; 0 for n == 0
