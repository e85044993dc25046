#include "platform/checksum.h"

void CRC32_BuildTable() {}
