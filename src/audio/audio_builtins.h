// The script-facing audio built-ins: thin wrappers that read their arguments, call one back
// end of the audio layer and store a real. Under "-noaudio" they return without touching
// their result.
#pragma once

void Sound_RegisterBuiltins();
