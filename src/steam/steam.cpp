#include "steam/steam.h"

void Steam_Shutdown() {}
