// Reading the published physics baselines (tests/data/physics/*.txt): their path and
// the fields several files share.
#pragma once

#include <sstream>
#include <string>

#include "test_paths.h"
#include "physics/engine/engine_math.h"

inline std::string PhysicsBaselinePath(const char* name) {
  return std::string(RUNNER_TEST_DATA) + "/physics/" + name;
}

// "<tag> px py s c": a transform given by position and the rotation's sine and cosine.
inline bool ReadTransform(std::istringstream& in, const char* tag, PhysicsEngine::b2Transform* xf) {
  std::string t;
  in >> t >> xf->p.x >> xf->p.y >> xf->q.s >> xf->q.c;
  return t == tag && static_cast<bool>(in);
}
