// The script socket table: 64 slots.
#pragma once

void Socket_FreeAll();
