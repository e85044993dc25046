// The stepping benchmark's scenes, written once for both engines: E names one engine's types
// (World, BodyDef, FixtureDef, Polygon, Circle, Edge, Vec2), its dynamic body type and how it
// sets a two-sided edge. Each side makes its E with STEPSCENES_ENGINE where its own engine's
// names are in scope; this header names neither engine.
#pragma once

namespace StepScenes {

enum Scene { kPyramid20 = 0, kVerticalStack = 1, kCircles1000 = 2, kPyramid100 = 3 };

// The b2 names are unqualified, so they bind to whichever engine is in scope where the macro is
// expanded. edgeSetter is pasted in as a member function's name, which lets each engine use its
// own call for a two-sided edge.
#define STEPSCENES_ENGINE(Name, edgeSetter)                                                    \
  struct Name {                                                                                \
    using World = b2World;                                                                     \
    using BodyDef = b2BodyDef;                                                                 \
    using FixtureDef = b2FixtureDef;                                                           \
    using Polygon = b2PolygonShape;                                                            \
    using Circle = b2CircleShape;                                                              \
    using Edge = b2EdgeShape;                                                                  \
    using Vec2 = b2Vec2;                                                                       \
    static constexpr b2BodyType kDynamic = b2_dynamicBody;                                     \
    static void SetEdge(b2EdgeShape* e, const b2Vec2& a, const b2Vec2& b) { e->edgeSetter(a, b); } \
  };

template <class E>
void AddEdge(typename E::World* world, float x1, float y1, float x2, float y2) {
  typename E::BodyDef def;
  typename E::Edge edge;
  E::SetEdge(&edge, typename E::Vec2(x1, y1), typename E::Vec2(x2, y2));
  // A default body definition is static, so the edge never moves. CreateFixture clones the shape,
  // which is why a local one will do here and in the scenes below.
  world->CreateBody(&def)->CreateFixture(&edge, 0.0f);
}

template <class E>
void AddPyramid(typename E::World* world, int rows) {
  using Vec2 = typename E::Vec2;
  AddEdge<E>(world, -400.0f, 0.0f, 400.0f, 0.0f);
  typename E::Polygon box;
  box.SetAsBox(0.5f, 0.5f);
  // Row i holds rows - i boxes and starts half a spacing further right, so each box sits over the
  // gap between two below. With 20 rows the bottom one starts at x = -11.25 and the total is 210
  // boxes; 100 rows make 5,050.
  Vec2 x(-0.5625f * rows, 0.75f);
  for (int i = 0; i < rows; ++i) {
    Vec2 y = x;
    for (int j = i; j < rows; ++j) {
      typename E::BodyDef def;
      def.type = E::kDynamic;
      def.position = y;
      world->CreateBody(&def)->CreateFixture(&box, 5.0f);
      y.x += 1.125f;
    }
    x.x += 0.5625f;
    x.y += 1.25f;
  }
}

template <class E>
void Build(typename E::World* world, Scene scene) {
  using Vec2 = typename E::Vec2;
  // This static body has no fixture, so nothing collides with it, but it is in every scene's body
  // count.
  typename E::BodyDef testbedGround;
  world->CreateBody(&testbedGround);
  switch (scene) {
    case kPyramid20:
      AddPyramid<E>(world, 20);
      break;
    case kPyramid100:
      AddPyramid<E>(world, 100);
      break;
    case kVerticalStack: {
      AddEdge<E>(world, -40.0f, 0.0f, 40.0f, 0.0f);
      AddEdge<E>(world, 20.0f, 0.0f, 20.0f, 20.0f);
      const float xs[5] = {0.0f, -10.0f, -5.0f, 5.0f, 10.0f};
      typename E::Polygon box;
      box.SetAsBox(0.5f, 0.5f);
      typename E::FixtureDef fd;
      fd.shape = &box;
      fd.density = 1.0f;
      fd.friction = 0.3f;
      for (int j = 0; j < 5; ++j)
        for (int i = 0; i < 16; ++i) {
          typename E::BodyDef def;
          def.type = E::kDynamic;
          // Box i starts 1.54 above the one below; the boxes are 1 high, so each falls through a
          // gap of 0.54 before the stack closes up.
          def.position = Vec2(xs[j], 0.752f + 1.54f * i);
          world->CreateBody(&def)->CreateFixture(&fd);
        }
      break;
    }
    case kCircles1000: {
      AddEdge<E>(world, -20.0f, 0.0f, 20.0f, 0.0f);
      AddEdge<E>(world, -20.0f, 0.0f, -20.0f, 60.0f);
      AddEdge<E>(world, 20.0f, 0.0f, 20.0f, 60.0f);
      typename E::Circle circle;
      circle.m_radius = 0.4f;
      for (int i = 0; i < 1000; ++i) {
        typename E::BodyDef def;
        def.type = E::kDynamic;
        // Forty circles a row make 25 rows, odd rows shifted by 0.1. Circle 41 is column 1 of row
        // 1, at (-17.0, 1.9). The 0.9 pitch exceeds the 0.8 diameter, so none overlap at the
        // start.
        def.position = Vec2(-18.0f + 0.9f * (i % 40) + 0.1f * ((i / 40) % 2), 1.0f + 0.9f * (i / 40));
        world->CreateBody(&def)->CreateFixture(&circle, 1.0f);
      }
      break;
    }
  }
}

}  // namespace StepScenes
