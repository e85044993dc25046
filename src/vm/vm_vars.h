// The built-in variables the interpreter owns: the running call's arguments and the last
// error caught by a try.
#pragma once

void VMVars_Register();
