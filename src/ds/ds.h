// The ds_* containers. Only lists exist so far (ds/ds_list.h).
#pragma once

// Destroys every container (shutdown).
void DS_FreeAll();
// Registers the container built-ins and gives the runner core its result lists.
void DS_RegisterBuiltins();
