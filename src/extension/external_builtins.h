// The external-call built-ins: external_define, external_call and external_free (left out in
// the platform flag's mode), and extension_get_string, which reads an extension's option
// from the game's options.ini.
#pragma once

// Registered where the miscellaneous family places them.
void External_RegisterBuiltins();
void External_RegisterOptionBuiltins();
