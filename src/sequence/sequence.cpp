#include "sequence/sequence.h"

void Sequence_FreeAll() {}
