// Start-up and shut-down of the input layer.
#pragma once

// IO_Clear, the remap table's identity, the touch table, the record or playback file, the
// virtual-button table.
void IO_Init();
// Closes the record file and frees the virtual-button table.
void IO_Shutdown();
