// CRC-32 in the runner's uninverted form.
#pragma once

void CRC32_BuildTable();
