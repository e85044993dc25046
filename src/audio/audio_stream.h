// Streams: sounds made at run time from an Ogg Vorbis file of the save area or the bundle
// folder, played like file-streamed sounds. Stream i has the id 300000 + i.
// - A destroyed stream is invisible to every audio routine at once, but keeps its slot until
//   no decoding channel (of a voice or a sync group) can still read its record; the Ogg
//   player's per-frame update frees it then, and its id can be taken again.
#pragma once

// The new stream's id, or -1 when the file is in neither place (the file is not opened here).
int Audio_CreateStream(const char* name);
// 1, or -1 for an id that names no stream.
int Audio_DestroyStream(int id);
// Frees the destroyed streams no channel plays any more (each frame, from the Ogg player).
void Audio_FreeDestroyedStreams();
// Frees every stream (audio shutdown).
void Audio_FreeStreams();
