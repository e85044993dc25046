// Writes the runner's wire constants as a Python module for the test clients, so that a
// client speaks exactly what the runner defines: debug_protocol_py OUT.py
#include <cstdio>

#include "debugger/debug_reply.h"
#include "debugger/debug_view.h"
#include "net/script_server.h"
#include "net/script_socket.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: debug_protocol_py OUT.py\n");
    return 2;
  }
  FILE* out = fopen(argv[1], "w");
  if (!out) return 1;
  fprintf(out, "# Written by debug_protocol_py from the runner's definitions.\n");
  fprintf(out, "GREETING = b\"%s\\x00\"\n", kHandshakeGreeting);
  fprintf(out, "ANSWER_WORDS = (0x%08X, 0x%08X)\n", kHandshakeAnswerWords[0], kHandshakeAnswerWords[1]);
  fprintf(out, "ANSWER_SIZE = %d\n", kHandshakeAnswerSize);
  fprintf(out, "CONFIRM_WORDS = (0x%08X, 0x%08X)\n", kHandshakeConfirmWords[0], kHandshakeConfirmWords[1]);
  fprintf(out, "CONFIRM_SIZE = %d\n", kHandshakeConfirmSize);
  fprintf(out, "REFUSAL = b\"%s\"\n", kServerRefusal);
  fprintf(out, "PACKET_MAGIC = 0x%08X\n", kPacketMagic);
  fprintf(out, "DEBUG_MAGIC = 0x%08X\n", kDebugMagic);
  fprintf(out, "DEBUG_HEADER = %u\n", kDebugPacketHeaderSize);
  fprintf(out, "DS_WINDOW = %d\n", kDebugViewWindow);
  return fclose(out) == 0 ? 0 : 1;
}
