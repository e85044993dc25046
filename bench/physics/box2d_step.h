// The library's worlds for the stepping benchmark behind plain calls: this header names
// neither engine.
#pragma once

#include "physics/step_scenes.h"

namespace Box2DStep {

struct World;

World* New(StepScenes::Scene scene);
void Delete(World* world);
void Step(World* world);
int ContactCount(World* world);

}  // namespace Box2DStep
