// The built-in variables of the current room's legacy backgrounds and views, and an
// instance's layer.
#pragma once

void LayerVars_Register();
