// The sequence and animation-curve rows of the resource family (entered by
// Resource_RegisterBuiltins).
#pragma once

void Sequence_AddResourceRows();
