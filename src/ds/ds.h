// The ds_* containers.
#pragma once

void DS_FreeAll();
