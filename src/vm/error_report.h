// The error form that runtime error reports fill before they are shown.
#pragma once

void ErrorForm_Create();
