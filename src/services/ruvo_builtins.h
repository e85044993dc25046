// The platform-service built-ins: device and operating-system queries, URLs, the GUI size,
// advertising, ratings and social stubs, digests, achievements, cloud, analytics, the
// Windows Phone tiles and other platforms' names. On this platform most services have
// nothing to talk to: those built-ins check their arguments and answer a fixed value.
#pragma once

#include <cstdint>

// Once per built-in table: the queues' locks, the achievement cache, the achievement layer
// (unavailable here), every row, then the compiler's helper built-ins.
void Ruvo_RegisterBuiltins();
