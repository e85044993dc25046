#include "io/files.h"

void File_Shutdown() {}
void HttpShutdown() {}
