// The physics_particle_ built-ins in a room with physics at scale 0.1: their rows, argument
// reading, group slots, data records in buffers and the quads the draw built-ins ask for.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/game_loop.h"
#include "buffer/buffer_table.h"
#include "ds/ds_list.h"
#include "graphics/gl/gl_texture.h"
#include "graphics/graphics.h"
#include "graphics/vertex_batch.h"
#include "linux/builtin_var_modules.h"
#include "physics/physics_assert.h"
#include "physics/physics_world.h"
#include "runner/game_run_support.h"
#include "runner/physics_hooks.h"
#include "sprite/page_sprite_support.h"
#include "support/gl_fake.h"
#include "texture/texture.h"
#include "value/builtin_rows_support.h"
#include "value/args.h"
#include "value/builtin_table.h"
#include "value/conversions.h"
#include "value/value_test_support.h"

namespace physics_particle_test {

namespace {

using namespace PhysicsEngine;
using namespace game_run_test;

// With gravity 0 and scale 0.1, particles in this room stay where they are put, and room pixels
// become engine units by a tenth: x 260 is 26 in the engine's buffers. Positions can therefore be
// checked after a step.
constexpr const char* kRoom = R"(.game name=t format=1
.object obj_none
.room r0 speed=60 physics=1 gravityx=0 gravityy=0 scale=0.1
)";

// Every request for vertices, answered from storage the test keeps.
struct Request {
  int primitive;
  CGLTexture* texture;
  int key;
  int n;
};
// Both lists are filled together by Record, so entry k of one belongs to entry k of the other
// until a test clears one of them alone.
std::vector<Request> g_requests;
std::vector<std::vector<VertexTexColourPos>> g_vertices;

// Returns storage for n vertices and keeps it for later checks. Growing g_vertices moves the inner
// vectors without moving their elements, so a pointer handed out for an earlier chunk stays valid
// while the next chunk is requested.
void* Record(int primitive, CGLTexture* texture, int key, int n) {
  g_requests.push_back({primitive, texture, key, n});
  g_vertices.emplace_back((size_t)n);
  return g_vertices.back().data();
}

// SetUp starts the room, then redirects vertex requests to Record. Tests act through Call and look
// at the result through World(), g_requests and g_vertices. The sprite and fake GL exist just in
// tests that call MakeSprite.
class PhysicsParticles : public GameRun {
 protected:
  void SetUp() override {
    GameRun::SetUp();
    BuiltinVarModules_Init();
    // The lookup comes first so that the rows are registered once, even if the table already holds
    // them from an earlier test in the same process.
    if (Id("physics_particle_create") < 0) Physics_RegisterBuiltins();
    Physics_InstallRunnerHooks();
    ASSERT_TRUE(Load(kRoom));
    Run_Start();
    // The lists are globals and outlive a test, so leftovers from the test before must go before
    // the first request is counted.
    g_requests.clear();
    g_vertices.clear();
    PhysicsParticles_SetVertexSource(Record);
  }
  void TearDown() override {
    // Record is detached first, and the physics hooks are reset after GameRun::TearDown, so the
    // game still ends with its hooks in place. The fake GL goes last because Texture_Shutdown runs
    // before it.
    PhysicsParticles_SetVertexSource(nullptr);
    GameRun::TearDown();
    Runner_SetPhysicsHooks(RunnerPhysicsHooks());
    Buffer_FreeAll();
    DsList_FreeAll();
    SpriteTable_Clear();
    if (m_Fake) {
      Texture_Shutdown();
      delete m_Fake;
    }
  }

  // Gives -1 for an unknown name. SetUp relies on that to tell whether the rows are registered
  // yet.
  static int32_t Id(const char* name) {
    int32_t id = -1;
    return FunctionId_FromName(name, &id) ? id : -1;
  }
  static CPhysicsWorld* World() { return g_RunRoom->physicsWorld; }

  // Runs the built-in with as many arguments as given; its real result (-99 for none) and
  // the text of what it raised in *error (checked empty when error is null).
  static double Call(const char* name, std::vector<RValue> args, std::string* error = nullptr) {
    BuiltinRecord* record = nullptr;
    BuiltinRoutine f = nullptr;
    int32_t n = 0;
    BuiltinTable_Get(Id(name), &record, &f, &n);
    EXPECT_NE(f, nullptr) << name;
    if (!f) return -99;
    RValue r;
    // The result is preset to -99, so a built-in that leaves it untouched and one that returns
    // something other than a real both read as -99. Zero cannot serve as this mark because several
    // getters answer 0.
    RValue_SetReal(&r, -99);
    std::string message = RaisedMessage([&] {
      BuiltinCallScope scope(name, (int32_t)args.size(), args.data());
      f(r, nullptr, nullptr, (int32_t)args.size(), args.data());
    });
    // Call takes the values over and releases them once the built-in has run, so a caller must not
    // release strings it passed in.
    for (RValue& a : args) RValue_Release(&a);
    if (error)
      *error = message;
    else
      EXPECT_EQ(message, "") << name;
    return RValue_Kind(&r) == VALUE_REAL ? r.real : -99;
  }
  // A braced list of numbers selects this form, an empty one included, and {} therefore passes no
  // arguments at all. The count the built-in sees is the length of the list, not the count in its
  // row.
  static double Call(const char* name, std::initializer_list<double> values, std::string* error = nullptr) {
    std::vector<RValue> args;
    for (double v : values) args.push_back(Real(v));
    return Call(name, std::move(args), error);
  }

  // One particle: flags, x, y, colour 0xBBGGRR, alpha and category.
  static double Particle(double x, double y, double flags = 0, double colour = 0xFFFFFF, double alpha = 1,
                         double category = 0) {
    // Returns what the built-in returns, the new particle's index: 0 for the first one. The two
    // zeros sit between y and colour and are the same for each particle made here.
    return Call("physics_particle_create", {flags, x, y, 0, 0, colour, alpha, category});
  }
  static double Begin(double x, double y, double angle = 0, double category = 0) {
    // Fills in the pending group; no slot is taken until physics_particle_group_end. The category
    // is the last of the twelve arguments.
    return Call("physics_particle_group_begin", {0, 0, x, y, angle, 0, 0, 0, 0xFFFFFF, 1, 1, category});
  }

  // A 16 x 12 image stored at (8, 4) of a 64 x 32 page, 2 and 3 in from the corner of its
  // 20 x 16 frame; the sprite's origin is (10, 8).
  CSprite* MakeSprite() {
    // Call this at most once in a test, since TearDown deletes the one scope that m_Fake points
    // to. The fake must exist before the page texture is created.
    m_Fake = new GLFakeScope();
    m_Page = TextureTable_AddTexture(CreateBlankTexture(64, 32, 1, 0, 6), 64, 32);
    CSprite* s = MakePageSprite(0, "spr_drop", m_Page, 1, 16);
    *s->pageEntries[0] = {8, 4, 16, 12, 2, 3, 16, 12, 20, 16, (int16_t)m_Page};
    // The origin counts from the corner of the whole frame, not of the stored image. At scale 1
    // the quad's corner therefore lies (2 - 10, 3 - 8) = (-8, -5) from the particle.
    s->originX = 10, s->originY = 8;
    return s;
  }

  GLFakeScope* m_Fake = nullptr;
  int32_t m_Page = -1;
};

TEST_F(PhysicsParticles, TheRowsFollowTheWorldBuiltinsInOrder) {
  static const std::pair<const char*, int32_t> kRows[] = {
      {"physics_particle_create", 8},
      {"physics_particle_delete", 1},
      {"physics_particle_delete_region_circle", 3},
      {"physics_particle_delete_region_box", 4},
      {"physics_particle_delete_region_poly", 1},
      {"physics_particle_set_flags", 2},
      {"physics_particle_set_category_flags", 2},
      {"physics_particle_set_group_flags", 2},
      {"physics_particle_get_group_flags", 1},
      {"physics_particle_group_begin", 12},
      {"physics_particle_group_circle", 2},
      {"physics_particle_group_box", 3},
      {"physics_particle_group_polygon", 1},
      {"physics_particle_group_add_point", 3},
      {"physics_particle_group_end", 0},
      {"physics_particle_group_join", 2},
      {"physics_particle_group_delete", 1},
      {"physics_particle_draw", 4},
      {"physics_particle_draw_ext", 9},
      {"physics_particle_count", 0},
      {"physics_particle_get_data", 2},
      {"physics_particle_get_data_particle", 2},
      {"physics_particle_group_count", 1},
      {"physics_particle_group_get_data", 3},
      {"physics_particle_group_get_mass", 1},
      {"physics_particle_group_get_inertia", 1},
      {"physics_particle_group_get_centre_x", 1},
      {"physics_particle_group_get_centre_y", 1},
      {"physics_particle_group_get_vel_x", 1},
      {"physics_particle_group_get_vel_y", 1},
      {"physics_particle_group_get_ang_vel", 1},
      {"physics_particle_group_get_x", 1},
      {"physics_particle_group_get_y", 1},
      {"physics_particle_group_get_angle", 1},
      {"physics_particle_get_max_count", 0},
      {"physics_particle_get_radius", 0},
      {"physics_particle_get_density", 0},
      {"physics_particle_get_damping", 0},
      {"physics_particle_get_gravity_scale", 0},
      {"physics_particle_set_max_count", 1},
      {"physics_particle_set_radius", 1},
      {"physics_particle_set_density", 1},
      {"physics_particle_set_damping", 1},
      {"physics_particle_set_gravity_scale", 1},
  };
  // The start is found from the name of the row before, so rows added earlier in the table do not
  // disturb the check. Within the block the order matters: a new row has to be entered in kRows at
  // its own place.
  ExpectRowsFrom(Id("physics_joint_delete") + 1, kRows);
}

TEST_F(PhysicsParticles, ArgumentsAreReadOnlyWhenPassedAndWrongKindsAreNamed) {
  // The counts games pass where the registered count differs, and no arguments at all.
  Call("physics_particle_group_circle", {20});
  // The row says 3 arguments and 2 are passed. Call expects an empty message here, so a complaint
  // about the absent argument would fail the test.
  Call("physics_particle_group_box", {20, 10});
  Call("physics_particle_group_polygon", {});
  Call("physics_particle_group_add_point", {1, 2});
  EXPECT_EQ(Call("physics_particle_create", {}), 0);  // flags 0 at (0, 0)
  EXPECT_EQ(Call("physics_particle_count", {}), 1);
  const int32_t buffer = Buffer_Create(16, BUFFER_GROW, 1);
  // Mask 2 asks for the position, two floats of 4 bytes, hence a used size of 8. The result is -1
  // although data was written, so it is no sign of failure.
  EXPECT_EQ(Call("physics_particle_get_data_particle", {0, (double)buffer, 2}), -1);
  EXPECT_EQ(Buffer_GetByIndex(buffer)->m_usedSize, 8);
  EXPECT_EQ(Call("physics_particle_get_data_particle", {0, (double)buffer}), -1);  // no fields: nothing

  struct Case {
    const char* name;
    std::vector<RValue> args;
    const char* raised;
  };
  // The messages count arguments from 1: the string in args[1] is reported as argument 2. The
  // bracketed name differs with the type the built-in reads, so each kind of number has a case.
  std::vector<Case> cases;
  cases.push_back({"physics_particle_create", {Real(0), Str("x"), Real(0)},
                   "physics_particle_create argument 2 incorrect type (string) expecting a Number (KXGF)"});
  cases.push_back({"physics_particle_set_flags", {Real(0), Kind(VALUE_UNDEFINED)},
                   "physics_particle_set_flags argument 2 incorrect type (undefined) expecting a Number (KXGU32)"});
  cases.push_back({"physics_particle_group_join", {Str("a"), Real(0)},
                   "physics_particle_group_join argument 1 incorrect type (string) expecting a Number (KXGI32)"});
  cases.push_back({"physics_particle_get_data", {Real(99), Real(1)}, "Illegal Buffer Index 99"});
  cases.push_back({"physics_particle_group_get_data", {Real(0), Real(-1), Real(1)}, "Illegal Buffer Index -1"});
  cases.push_back({"physics_particle_delete_region_poly", {Real(7)}, "Data structure with index does not exist."});
  for (Case& c : cases) {
    std::string raised;
    // The arguments are moved out, which leaves the case's name and expected text intact for the
    // check below. A substring is enough, as the raised text may carry more around it.
    Call(c.name, std::move(c.args), &raised);
    EXPECT_NE(raised.find(c.raised), std::string::npos) << c.name << ": " << raised;
  }
}

TEST_F(PhysicsParticles, GroupEndsFillTheFirstEmptySlotAndTheTableGrowsByHalf) {
  // The capacities checked below fit the number of slots needed times 3/2, rounded down: 1 gives
  // 1, 2 gives 3 and 4 gives 6.
  EXPECT_EQ(Call("physics_particle_group_end", {}), 0);  // no shape: an empty group
  EXPECT_EQ(World()->groupCapacity, 1);
  EXPECT_EQ(Call("physics_particle_group_count", {0}), 0);
  EXPECT_EQ(Call("physics_particle_group_end", {}), 1);
  EXPECT_EQ(World()->groupCapacity, 3);
  EXPECT_EQ(Call("physics_particle_group_end", {}), 2);
  EXPECT_EQ(Call("physics_particle_group_end", {}), 3);
  EXPECT_EQ(World()->groupCapacity, 6);
  Call("physics_particle_group_delete", {1});
  // Slot 4 is free as well, but the search starts from the front, so the deleted slot 1 is used
  // again.
  EXPECT_EQ(Call("physics_particle_group_end", {}), 1);
  // Slots out of range or empty: getters answer 0, setters and deletes do nothing.
  for (double slot : {-1.0, 4.0, 6.0, 1e10}) {
    // The four values cover an index below the table, one inside its capacity of 6 but empty, the
    // first past its end, and a number too large for 32 bits.
    EXPECT_EQ(Call("physics_particle_group_get_x", {slot}), 0) << slot;
    EXPECT_EQ(Call("physics_particle_get_group_flags", {slot}), 0) << slot;
    Call("physics_particle_set_group_flags", {slot, 1});
    Call("physics_particle_group_delete", {slot});
  }
}

TEST_F(PhysicsParticles, ABoxGroupKeepsItsPlaceAngleAndCategoryAndTwoEndsMakeTwo) {
  Begin(200, 100, 90, 5);
  // Angles change sign on their way into the engine: 90 degrees becomes -pi/2. The getter turns
  // the engine's angle into degrees without changing the sign back, so -90 is read below.
  EXPECT_FLOAT_EQ(World()->pendingGroup.angle, -3.1415927f / 2);
  Call("physics_particle_group_box", {20, 10});
  // The second end has no begin of its own, so it repeats the pending group. The declarators run
  // from left to right, which is why a gets slot 0 and b slot 1.
  const double a = Call("physics_particle_group_end", {}), b = Call("physics_particle_group_end", {});
  EXPECT_EQ(a, 0);
  EXPECT_EQ(b, 1);
  const double n = Call("physics_particle_group_count", {a});
  // How many particles fill a box depends on the particle radius, so the count has just a lower
  // bound here and is then reused as n.
  EXPECT_GT(n, 10);
  EXPECT_EQ(Call("physics_particle_group_count", {b}), n);
  for (double slot : {a, b}) {
    EXPECT_NEAR(Call("physics_particle_group_get_x", {slot}), 200, 1e-3);
    EXPECT_NEAR(Call("physics_particle_group_get_y", {slot}), 100, 1e-3);
    EXPECT_NEAR(Call("physics_particle_group_get_angle", {slot}), -90, 1e-3);
  }
  // The centre follows from where the particles lie, not from the position given to begin, hence a
  // tolerance of 1 pixel in place of 1e-3.
  EXPECT_NEAR(Call("physics_particle_group_get_centre_x", {a}), 200, 1);
  // Category 5 reaches every particle of both groups; the others keep their flags.
  Particle(0, 0, 0, 0xFFFFFF, 1, 6);
  Call("physics_particle_set_category_flags", {5, 4});
  // The buffer is fetched after the last particle was added, since adding particles can move it.
  // The single particle of category 6 came last and is expected at index count - 1.
  const uint32_t* flags = World()->world->GetParticleFlagsBuffer();
  const int32_t count = World()->world->GetParticleCount();
  ASSERT_EQ(count, 2 * n + 1);
  for (int32_t i = 0; i < count - 1; ++i) EXPECT_EQ(flags[i], 4u) << i;
  EXPECT_EQ(flags[count - 1], 0u);
  // Category 0 reaches particles of each category. The new flags replace the old ones: adding 32
  // to the 4 set above would have given 36.
  Call("physics_particle_set_category_flags", {0, 32});
  for (int32_t i = 0; i < count; ++i) EXPECT_EQ(flags[i], 32u) << i;
}

TEST_F(PhysicsParticles, AGroupWithoutAShapeIsEmptyAtTheOriginUnturned) {
  // A position and angle are given on purpose: without a shape neither reaches the group, and both
  // read back as 0.
  Begin(200, 100, 90);
  EXPECT_EQ(Call("physics_particle_group_end", {}), 0);
  EXPECT_EQ(Call("physics_particle_group_count", {0}), 0);
  EXPECT_EQ(Call("physics_particle_group_get_angle", {0}), 0);
  EXPECT_EQ(Call("physics_particle_group_get_x", {0}), 0);
}

TEST_F(PhysicsParticles, JoiningEmptiesTheSourceSlotAndASlotNeverJoinsItself) {
  Begin(100, 100);
  Call("physics_particle_group_circle", {15});
  Call("physics_particle_group_end", {});
  Begin(200, 100);
  Call("physics_particle_group_end", {});
  // Both counts are read before the join, because slot 1 is empty afterwards and would answer 0.
  const double n0 = Call("physics_particle_group_count", {0}), n1 = Call("physics_particle_group_count", {1});
  ASSERT_GT(n0, 0);
  // Taken as a real join, this would empty the slot it had just filled. The count and the engine's
  // two groups must stay as they are.
  Call("physics_particle_group_join", {0, 0});
  EXPECT_EQ(Call("physics_particle_group_count", {0}), n0);
  EXPECT_EQ(World()->world->GetParticleGroupCount(), 2);
  // The first argument is the slot that receives the particles, the second the one that is
  // emptied.
  Call("physics_particle_group_join", {0, 1});
  EXPECT_EQ(Call("physics_particle_group_count", {0}), n0 + n1);
  EXPECT_EQ(World()->groups[1], nullptr);
  EXPECT_EQ(World()->world->GetParticleGroupCount(), 1);
  Call("physics_particle_group_join", {0, 1});  // an empty source: nothing
  EXPECT_EQ(Call("physics_particle_group_count", {0}), n0 + n1);
}

TEST_F(PhysicsParticles, AGroupTheEngineDestroysLeavesItsSlotEmpty) {
  Begin(100, 100);
  Call("physics_particle_group_box", {10, 10});
  Call("physics_particle_group_end", {});
  ASSERT_GT(Call("physics_particle_group_count", {0}), 0);
  // The circle covers the whole 10 x 10 box. The group's particles are found although no step has
  // run since they were made.
  Call("physics_particle_delete_region_circle", {100, 100, 50});
  // The step carries out the deletion. With its last particle gone the group ends too, and its
  // slot must become null, or later calls would use a freed group. The end below then gets slot 0
  // again.
  PhysicsWorld_Step(World(), 60, false);
  EXPECT_EQ(World()->world->GetParticleCount(), 0);
  EXPECT_EQ(World()->groups[0], nullptr);
  EXPECT_EQ(Call("physics_particle_group_count", {0}), 0);
  EXPECT_EQ(Call("physics_particle_group_end", {}), 0);
}

TEST_F(PhysicsParticles, DeletionByIndexAndRegionMarksOnlyWhatItNames) {
  for (int k = 0; k < 5; ++k) Particle(100 + 40 * k, 100);  // x 100, 140, 180, 220, 260
  PhysicsWorld_Step(World(), 60, false);  // region searches find particles from their last step on
  // With five particles the valid indices are 0 to 4, so 5 and -1 must be ignored.
  Call("physics_particle_delete", {5});
  Call("physics_particle_delete", {-1});
  Call("physics_particle_delete", {0});
  Call("physics_particle_delete_region_box", {140, 100, 5, 5});
  Call("physics_particle_delete_region_circle", {180, 100, 5});
  const int32_t list = DsList_Create();
  // The list holds x and y in turn: a square from (215, 95) to (225, 105) around the particle at x
  // 220.
  for (double v : {215.0, 95.0, 225.0, 95.0, 225.0, 105.0, 215.0, 105.0, 999.0}) {  // the odd last value is ignored
    RValue r = Real(v);
    DsList_GetChecked(list)->Add(&r);
  }
  Call("physics_particle_delete_region_poly", {(double)list});
  Call("physics_particle_delete_region_poly", {(double)DsList_Create()});  // empty: nothing
  PhysicsWorld_Step(World(), 60, false);
  // Index 0 took x 100, the box 140, the circle 180 and the polygon 220. What is left is x 260,
  // which is 26 in engine units.
  ASSERT_EQ(World()->world->GetParticleCount(), 1);
  EXPECT_NEAR(World()->world->GetParticlePositionBuffer()[0].x, 26.0f, 1e-4);
}

TEST_F(PhysicsParticles, APolygonOfFewerThanThreePointsFailsTheEngineCheck) {
  // The handler is a global of the engine, so it is saved here and put back below for the tests
  // that follow.
  const b2AssertHandler saved = b2_assertHandler;
  PhysicsAssert_InstallHandler();
  const int32_t list = DsList_Create();
  // Four values make two points, one fewer than a polygon needs.
  for (double v : {1.0, 2.0, 3.0, 4.0}) {
    RValue r = Real(v);
    DsList_GetChecked(list)->Add(&r);
  }
  std::string raised;
  Call("physics_particle_delete_region_poly", {(double)list}, &raised);
  EXPECT_NE(raised.find("3 <= count"), std::string::npos) << raised;
  Call("physics_particle_group_polygon", {});
  Call("physics_particle_group_add_point", {0, 0});
  Call("physics_particle_group_end", {}, &raised);
  EXPECT_NE(raised.find("3 <= count"), std::string::npos) << raised;
  // The single point is still pending. With the handler gone the next end raises nothing, and it
  // gets slot 0, which the failed end left empty.
  b2_assertHandler = saved;
  // Unchecked, the polygon is the 2 x 2 box.
  EXPECT_EQ(Call("physics_particle_group_end", {}), 0);
  EXPECT_GT(Call("physics_particle_group_count", {0}), 0);
}

TEST_F(PhysicsParticles, DataRecordsHoldTheAskedFieldsAlignedAndThePositionComesBack) {
  Particle(100, 50, 8, 0x3020FF, 0.5, -7);
  Particle(30, 40, 0, 0x000001, 1, 2);
  const int32_t id = Buffer_Create(4, BUFFER_GROW, 4);
  IBuffer* b = Buffer_GetByIndex(id);
  // From position 3 the first record moves up to offset 4, the buffer's alignment. A record takes
  // 28 bytes, so two end at 60: flags at 4, x at 8, y at 12, colour at 24 and category at 28, then
  // the second record from 32.
  b->Seek(BUFFER_SEEK_START, 3);
  EXPECT_EQ(Call("physics_particle_get_data", {(double)id, 0x1F}), -1);
  EXPECT_EQ(b->m_position, 3);
  EXPECT_EQ(b->m_usedSize, 4 + 2 * 28);
  auto at = [&](int32_t offset, int32_t type) {
    RValue v;
    b->Peek(offset, type, &v);
    return RValue_AsReal(&v);
  };
  EXPECT_EQ(at(4, BUFFER_U32), 8);
  EXPECT_NEAR(at(8, BUFFER_F32), 100, 1e-4);
  EXPECT_NEAR(at(12, BUFFER_F32), 50, 1e-4);
  EXPECT_EQ(at(16, BUFFER_F32), 0);
  // The colour 0x3020FF has b 0x30, g 0x20 and r 0xFF. Alpha 0.5 gives 127, or 0x7F, and red and
  // blue change places in the record.
  EXPECT_EQ(at(24, BUFFER_U32), (double)0x7FFF2030u);  // a << 24 | r << 16 | g << 8 | b
  EXPECT_EQ(at(28, BUFFER_S32), -7);
  EXPECT_NEAR(at(32 + 4, BUFFER_F32), 30, 1e-4);
  EXPECT_EQ(at(32 + 24, BUFFER_S32), 2);

  // One field of one particle; ranges outside the particles write nothing.
  const int32_t one = Buffer_Create(4, BUFFER_GROW, 1);
  IBuffer* o = Buffer_GetByIndex(one);
  EXPECT_EQ(Call("physics_particle_get_data_particle", {1, (double)one, 0x2}), -1);
  EXPECT_EQ(o->m_usedSize, 8);
  // The indices are one below the range, the first past two particles, and one too large for 32
  // bits. The size is compared after each, so a stray write is traced to its index.
  for (double index : {-1.0, 2.0, 1e10}) {
    EXPECT_EQ(Call("physics_particle_get_data_particle", {index, (double)one, 0x1F}), -1);
    EXPECT_EQ(o->m_usedSize, 8) << index;
  }
  // No group was made in this test, so slot 0 is empty.
  EXPECT_EQ(Call("physics_particle_group_get_data", {0, (double)one, 0x1F}), -1);
  EXPECT_EQ(o->m_usedSize, 8);
}

TEST_F(PhysicsParticles, SelectionTakesFlagsAndCategory) {
  struct Case {
    uint32_t flags;
    int32_t particleCategory;
    uint32_t mask;
    int32_t category;
    bool drawn;
  };
  // One shared bit is enough for a particle with flags: 4 | 8 passes mask 8, but 4 does not. A
  // particle without flags passes mask 0. Category 0 in the request takes any particle, so 7
  // passes, while a request for 5 refuses a particle of category 0.
  const Case cases[] = {
      {0, 0, 0, 0, true},   {4, 0, 0, 0, false},  {4, 0, 4, 0, true},  {4 | 8, 0, 8, 0, true},
      {0, 3, 0, 3, true},   {0, 2, 0, 3, false},  {0, 0, 0, 5, false}, {0, -1, 0, -1, true},
      {4, 3, 8, 3, false},  {0, 7, 0, 0, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(PhysicsParticles_Selected(c.flags, PhysicsParticles_Category(c.particleCategory), c.mask, c.category),
              c.drawn)
        << c.flags << " " << c.particleCategory << " " << c.mask << " " << c.category;
}

TEST_F(PhysicsParticles, ThreeThousandParticlesAreAskedForInTwoChunks) {
  MakeSprite();
  // The division is on integers, so the particles form 30 rows of 100, and k = 2999 lands at (99,
  // 29).
  for (int k = 0; k < 3000; ++k) Particle(k % 100, k / 100);
  Particle(0, 0, 4);  // a wall particle the mask leaves out
  Call("physics_particle_draw", {1, 0, 0, 0});
  ASSERT_EQ(g_requests.size(), 2u);
  // Six vertices a particle make 18000 in all. The first chunk holds 2730 whole quads, 16380
  // vertices, and the other 270 need 1620. A quad must not be split between two requests.
  EXPECT_EQ(g_requests[0].n, 16380);
  EXPECT_EQ(g_requests[1].n, 1620);
  for (const Request& r : g_requests) {
    EXPECT_EQ(r.primitive, PRIM_TRIANGLE_LIST);
    EXPECT_EQ(r.key, kKeyTexColourPos);
    EXPECT_EQ(r.texture, TextureTable_GetGPUTexture(m_Page));
  }
  EXPECT_NEAR(g_vertices[1].back().x, 99 + 2 - 10, 1e-3);  // the last particle, (99, 29)
  // The vertices are kept here, so from now on an index into g_requests no longer matches one into
  // g_vertices.
  g_requests.clear();
  Call("physics_particle_draw_ext", {1, 0, 0, 0, 1, 1, 0, 0xFFFFFF, 1});
  ASSERT_EQ(g_requests.size(), 2u);
  EXPECT_EQ(g_requests[1].n, 1620);
}

TEST_F(PhysicsParticles, AQuadHasTheFramesCornersCoordinatesColourAndDepth) {
  MakeSprite();
  Particle(100, 50, 0, 0x00FF80, 0.5);
  Call("physics_particle_draw", {0, 0, 0, 3});  // subimage 3 of one frame: frame 0
  ASSERT_EQ(g_requests.size(), 1u);
  const std::vector<VertexTexColourPos>& v = g_vertices[0];
  const TextureSlot* slot = TextureTable_GetSlot(m_Page);
  // Texture coordinates come from the image's place on the page, x 8 to 24 and y 4 to 16, times
  // the slot's scale. The frame's margins and the origin do not enter into them.
  const float uL = 8 * slot->uScale, uR = 24 * slot->uScale, vT = 4 * slot->vScale, vB = 16 * slot->vScale;
  // Left 100 + 2 - 10, top 50 + 3 - 8, 16 x 12.
  const float want[6][4] = {{92, 45, uL, vT}, {108, 45, uR, vT}, {108, 57, uR, vB},
                            {108, 57, uR, vB}, {92, 57, uL, vB}, {92, 45, uL, vT}};
  for (int k = 0; k < 6; ++k) {
    EXPECT_NEAR(v[k].x, want[k][0], 1e-3) << k;
    EXPECT_NEAR(v[k].y, want[k][1], 1e-3) << k;
    EXPECT_FLOAT_EQ(v[k].u, want[k][2]) << k;
    EXPECT_FLOAT_EQ(v[k].v, want[k][3]) << k;
    // The vertex keeps the b, g, r order in which the colour was given, unlike the data record,
    // which swaps red and blue.
    EXPECT_EQ(v[k].colour, 0x7F00FF80u) << k;  // alpha 127, then b, g, r
    EXPECT_EQ(v[k].z, GR_GetDrawDepth()) << k;
  }
  // Turned 90 degrees, twice as wide, in one colour: the left edge goes to the bottom.
  Call("physics_particle_draw_ext", {0, 0, 0, 0, 2, 1, 90, 0x123456, 2});
  ASSERT_EQ(g_requests.size(), 2u);
  const VertexTexColourPos& topLeft = g_vertices[1][0];
  // Scaling comes before turning: (2 - 10) * 2 is -16 and 3 - 8 is -5. The turn then takes (x, y)
  // to (y, -x), as y points down.
  EXPECT_NEAR(topLeft.x, 100 - 5, 1e-3);  // offset (-16, -5) becomes (-5, 16)
  EXPECT_NEAR(topLeft.y, 50 + 16, 1e-3);
  // An alpha of 2 is held to 0xFF, and the given colour replaces the particle's own. The corner
  // keeps its texture coordinate, so the image turns with the quad.
  EXPECT_EQ(topLeft.colour, 0xFF123456u);
  EXPECT_FLOAT_EQ(topLeft.u, uL);
}

TEST_F(PhysicsParticles, AFrameWithoutSizeDrawsOnePixelAndAMissingImageNothing) {
  CSprite* s = MakeSprite();
  Particle(100, 50);
  s->pageEntries[0]->targetWidth = 0;
  Call("physics_particle_draw", {0, 0, 0, 0});
  ASSERT_EQ(g_requests.size(), 1u);
  // The width of 1 is written back to the sprite's own page entry, so it lasts beyond this draw.
  EXPECT_EQ(s->pageEntries[0]->targetWidth, 1);
  EXPECT_NEAR(g_vertices[0][1].x - g_vertices[0][0].x, 1, 1e-4);
  g_requests.clear();
  Call("physics_particle_draw", {0, 0, 7, 0});  // no such sprite
  s->frameCount = 0;
  Call("physics_particle_draw", {0, 0, 0, 0});
  // Each fault is undone before the next is set up, so that every draw below has one reason to ask
  // for nothing.
  s->frameCount = 1;
  s->pageEntries[0]->page = 99;  // a page that is not valid
  Call("physics_particle_draw_ext", {0, 0, 0, 0, 1, 1, 0, 0, 1});
  s->pageEntries[0]->page = (int16_t)m_Page;
  Call("physics_particle_draw", {0, 5, 0, 0});  // a category no particle has
  EXPECT_TRUE(g_requests.empty());
}

TEST_F(PhysicsParticles, SettingsConvertWithTheScale) {
  Call("physics_particle_set_radius", {8});
  // Lengths are multiplied by the scale on the way in, 8 * 0.1 = 0.8, and divided by it when read.
  EXPECT_NEAR(World()->world->GetParticleRadius(), 0.8f, 1e-6);
  EXPECT_NEAR(Call("physics_particle_get_radius", {}), 8, 1e-5);
  // These four settings do not involve the scale. The values are exact as floats, so they can be
  // compared for equality.
  Call("physics_particle_set_max_count", {50});
  Call("physics_particle_set_density", {2});
  Call("physics_particle_set_damping", {0.5});
  Call("physics_particle_set_gravity_scale", {3});
  EXPECT_EQ(Call("physics_particle_get_max_count", {}), 50);
  EXPECT_EQ(Call("physics_particle_get_density", {}), 2);
  EXPECT_EQ(Call("physics_particle_get_damping", {}), 0.5);
  EXPECT_EQ(Call("physics_particle_get_gravity_scale", {}), 3);
}

}  // namespace

}  // namespace physics_particle_test
