// Audio: the system status event posted when the game starts.
#pragma once

void Audio_PostSystemStatus();
