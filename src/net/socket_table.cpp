#include "net/socket_table.h"

void Socket_FreeAll() {}
