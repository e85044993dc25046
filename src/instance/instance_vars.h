// The built-in variables of an instance's own fields: position and motion, identity and
// state, bounding box, image, paths and timelines, sequences.
#pragma once

void InstanceVars_Register();
