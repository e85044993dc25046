// The library's side of the stepping benchmark; with box2d_tree.cpp the only benchmark files
// that include its headers.
#include "physics/box2d_step.h"

#include <box2d/box2d.h>

namespace Box2DStep {

STEPSCENES_ENGINE(Library, SetTwoSided)

struct World {
  b2World world{b2Vec2(0.0f, -10.0f)};
};

World* New(StepScenes::Scene scene) {
  World* w = new World;
  StepScenes::Build<Library>(&w->world, scene);
  return w;
}

void Delete(World* world) { delete world; }
void Step(World* world) { world->world.Step(1.0f / 60.0f, 8, 3); }
int ContactCount(World* world) { return world->world.GetContactCount(); }

}  // namespace Box2DStep
