// The Steam integration over a library loaded at run time.
#pragma once

void Steam_Shutdown();
