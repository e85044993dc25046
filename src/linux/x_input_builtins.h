// The platform's keyboard and mouse built-ins.
#pragma once

// Registers them (the "Interaction.." family).
void XInput_RegisterBuiltins();
