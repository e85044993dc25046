// Scripts.
#pragma once

void Script_FreeAll();
