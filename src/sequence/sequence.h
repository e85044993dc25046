// Sequences and animation curves.
#pragma once

void Sequence_FreeAll();  // the sequence manager and every animation curve
