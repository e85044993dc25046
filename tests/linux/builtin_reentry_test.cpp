// Every built-in that takes a resource, walked from the registry: each built-in whose name
// says it destroys, deletes, frees or closes something names a kind of resource, described
// below by how one is made; the built-ins of each kind's families (the destroyer's stem unless
// the kind names them) are called with one in front and, in turn, each other argument a struct
// whose valueOf and toString destroy the resource, shrink it, destroy a second one the call was
// given, or destroy it and make a new one (which may take its id). The call goes through the
// interpreter's callv, as a game makes it, directly or from inside script_execute; under the
// sanitizers a read of freed memory fails the test, and the resource made in the conversion
// must come out as it was made. A destroying built-in whose kind is not described fails the
// test, so a kind added later is walked once it is described here.
//
// And every built-in, with each argument in turn a struct whose valueOf and toString throw.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "audio/audio.h"
#include "audio/emitter.h"
#include "buffer/buffer_table.h"
#include "ds/ds.h"
#include "ds/ds_grid.h"
#include "ds/ds_list.h"
#include "ds/ds_map.h"
#include "ds/ds_priority.h"
#include "ds/ds_queue.h"
#include "ds/ds_stack.h"
#include "font/font.h"
#include "graphics/camera.h"
#include "graphics/fake_gl_fixture.h"
#include "graphics/gl/gl_texture.h"
#include "graphics/surface.h"
#include "graphics/vertex_batch.h"
#include "graphics/vertex_buffer.h"
#include "graphics/vertex_format.h"
#include "instance/instance_lists.h"
#include "io/file_builtins.h"
#include "lang/js_property.h"
#include "lang/method.h"
#include "linux/startup.h"
#include "particle/particle_system.h"
#include "particle/particle_type.h"
#include "physics/engine/body.h"
#include "physics/engine/distance_rope_weld_joint.h"
#include "physics/engine/world.h"
#include "physics/physics_world.h"
#include "runner/commands.h"
#include "runner/event.h"
#include "runner/motion_grid.h"
#include "runner/path.h"
#include "runner/room.h"
#include "runner/run.h"
#include "runner/timeline.h"
#include "sequence/anim_curve.h"
#include "sprite/page_sprite_support.h"
#include "sprite/sprite.h"
#include "support/temp_dir.h"
#include "test_paths.h"
#include "texture/texture.h"
#include "value/builtin_call_support.h"
#include "value/constants.h"
#include "value/game_header.h"
#include "value/late_binding.h"
#include "vm/registry_test_support.h"
#include "vm/vm_test_support.h"

namespace builtin_reentry_test {

namespace {

// The leading arguments that name one resource: its id, or a system and an emitter of it.
using Lead = std::vector<RValue>;

// A resource kind: the built-in that destroys one, how the walk makes one, shrinks it, and
// what of it a write would change.
struct ResourceKind {
  const char* name;
  const char* destroyer;  // as the registry names it; null: nothing destroys the kind (arrays)
  // Name prefixes of the built-ins taking it first ("*text": names holding text); none: the
  // destroyer's name up to its destroying word.
  std::vector<const char*> families;
  std::function<Lead()> make;
  std::vector<std::function<void(const Lead&)>> shrinks;
  std::function<std::string(const Lead&)> print;
  std::function<void(const Lead&)> destroy = nullptr;  // null: the destroyer called with the lead
  std::function<void(const Lead&)> dispose = nullptr;  // what a case leaves; null: destroy
};

// What each word of a built-in's name may free (words split at "_" and at a capital).
const std::set<std::string> kDestroyingWords = {"destroy", "delete", "free", "close", "remove", "unload"};

// Destroying built-ins that take no resource of a kind of their own, and what they take.
const std::map<std::string, const char*> kNoKind = {
    {"array_delete", "elements: the array's shrink"},
    {"Ruvo_DeleteVirtualKey", "a virtual key, as virtual_key_delete"},
    // Audio records made only with a mixer; every audio built-in reads all its arguments
    // before it looks an id up.
    {"audio_free_buffer_sound", "a buffer sound"},
    {"audio_free_play_queue", "a play queue"},
    {"audio_destroy_sync_group", "a sync group"},
    {"audio_destroy_stream", "a stream, which is freed once no voice reads it"},
    {"asset_remove_tags", "tags of an asset"},
    {"audio_group_unload", "the sample data of a loaded group, which no built-in holds across a conversion"},
    {"clickable_delete", "nothing on this platform"},
    {"directory_destroy", "a folder on disk"},
    {"ds_list_delete", "an element"},
    {"ds_map_delete", "a key"},
    {"ds_priority_delete_max", "an element"},
    {"ds_priority_delete_min", "an element"},
    {"ds_priority_delete_value", "an element"},
    {"external_free", "an extension's library, whose calls hold nothing"},
    {"file_delete", "a file on disk"},
    {"file_find_close", "the one search, named by no id"},
    {"gamepad_remove_mapping", "a pad's mapping"},
    {"ini_close", "the one open ini file, named by no id"},
    {"ini_key_delete", "a key of the ini file"},
    {"ini_section_delete", "a section of the ini file"},
    {"instance_destroy", "instances, which a destroy only marks"},
    {"layer_destroy_instances", "instances, which a destroy only marks"},
    {"object_delete", "objects, kept apart"},
    {"part_emitter_destroy_all", "every emitter of a system: the particle emitter's"},
    {"path_delete_point", "a point: the path's shrink"},
    {"physics_particle_delete", "a particle of the world, by index"},
    {"physics_particle_group_delete", "a group of particles, which the world frees at its next step"},
    {"physics_particle_delete_region_box", "particles of the world"},
    {"physics_particle_delete_region_circle", "particles of the world"},
    {"physics_particle_delete_region_poly", "particles of the world"},
    {"physics_remove_fixture", "a fixture bound to an instance"},
    {"place_free", "nothing: a question"},
    {"position_destroy", "instances, which a destroy only marks"},
    {"steam_file_delete", "a file of the cloud"},
    {"steam_get_quota_free", "nothing: a question"},
    {"string_delete", "characters of a text"},
    {"switch_accounts_close_user", "nothing on this platform"},
    {"variable_struct_remove", "a member"},
    {"video_close", "the one video, named by no id"},
    {"xboxone_stats_delete_stat", "nothing on this platform"},
    {"uwp_appbar_remove_element", "nothing on this platform"},
    {"uwp_secondarytile_delete", "nothing on this platform"},
    {"win8_appbar_remove_element", "nothing on this platform"},
    {"win8_secondarytile_delete", "nothing on this platform"},
    {"win8_settingscharm_remove_entry", "nothing on this platform"},
};

bool Destroys(const char* name) {
  std::string word;
  auto ends = [&] {
    bool found = kDestroyingWords.count(word) != 0;
    word.clear();
    return found;
  };
  for (const char* c = name; *c; ++c) {
    if (*c == '_' || (isupper((unsigned char)*c) && !word.empty())) {
      if (ends()) return true;
      if (*c == '_') continue;
    }
    word += (char)tolower((unsigned char)*c);
  }
  return ends();
}

// Calls a built-in by name, whatever it raises.
RValue Call(const char* name, std::vector<RValue> args) {
  RValue result;
  RValue_SetUndefined(&result);
  CallBuiltinCatching(name, std::move(args), &result);
  return result;
}
RValue Copy(const RValue& v) {
  RValue c;
  RValue_SetUndefined(&c);
  RValue_CopyShared(&c, &v);
  return c;
}
std::vector<RValue> Copies(const Lead& lead, std::initializer_list<double> extra = {}) {
  std::vector<RValue> args;
  for (const RValue& v : lead) args.push_back(Copy(v));
  for (double d : extra) args.push_back(Real(d));
  return args;
}
void Release(Lead* lead) {
  for (RValue& v : *lead) RValue_Release(&v);
  lead->clear();
}
double Number(const RValue& v) { return RValue_Kind(&v) == VALUE_REAL ? v.real : -1; }
void Do(const char* name, std::vector<RValue> args) {
  RValue r = Call(name, std::move(args));
  RValue_Release(&r);
}
// The getters' answers for a lead, each after its extra arguments.
std::string Print(const Lead& lead, std::initializer_list<std::pair<const char*, std::vector<double>>> getters) {
  std::string out;
  for (const auto& [name, extra] : getters) {
    std::vector<RValue> args = Copies(lead);
    for (double d : extra) args.push_back(Real(d));
    RValue r = Call(name, std::move(args));
    out += std::string(name) + "=" + ValueText(r) + " ";
    RValue_Release(&r);
  }
  return out;
}
std::function<void(const Lead&)> By(const char* name, std::initializer_list<double> extra = {}) {
  std::vector<double> more = extra;
  return [name, more](const Lead& lead) {
    std::vector<RValue> args = Copies(lead);
    for (double d : more) args.push_back(Real(d));
    Do(name, std::move(args));
  };
}
std::function<Lead()> Made(const char* create, std::vector<double> args, std::function<void(const Lead&)> fill) {
  return [=] {
    std::vector<RValue> a;
    for (double d : args) a.push_back(Real(d));
    Lead lead;
    lead.push_back(Call(create, std::move(a)));
    if (fill) fill(lead);
    return lead;
  };
}

int32_t s_Page = -1;  // the texture page the sprites are cut from
std::map<double, double> s_FormatOf;  // a vertex buffer's format, by the buffer's id
std::map<double, double> s_LayerOf;   // a layer element's layer, by the element's id
CRoom* s_Room = nullptr;  // the room whose physics world holds the joints
PhysicsEngine::b2Body* s_Bodies[2] = {};

// A page sprite in the first free slot.
double PageSprite(int32_t frames) {
  int32_t index = 0;
  while (SpriteTable_Has(index)) ++index;
  MakePageSprite(index, "spr_made", s_Page, frames, 16);
  return index;
}

// One four-frame sprite the fonts and layer elements are made of, made once.
double s_Shared = -1;
double SharedSprite() {
  if (s_Shared < 0 || !SpriteTable_Has((int32_t)s_Shared)) s_Shared = PageSprite(4);
  return s_Shared;
}

std::vector<ResourceKind> Kinds() {
  std::vector<ResourceKind> kinds;
  kinds.push_back({"sprite", "sprite_delete", {"sprite_", "draw_sprite"},
                   [] {  // offsets and speed of its own
                     Lead lead{Real(PageSprite(4))};
                     Do("sprite_set_offset", Copies(lead, {7, 9}));
                     Do("sprite_set_speed", Copies(lead, {13, 1}));
                     return lead;
                   },
                   {[](const Lead& lead) {  // one frame in place of four
                      double one = PageSprite(1);
                      Do("sprite_assign", Copies(lead, {one}));
                      Do("sprite_delete", {Real(one)});
                    },
                    [](const Lead& lead) {  // one frame of a file
                      std::vector<RValue> args = Copies(lead);
                      args.push_back(Str("shrink.png"));
                      for (double d : {1, 0, 0, 0, 0}) args.push_back(Real(d));
                      Do("sprite_replace", std::move(args));
                    }},
                   [](const Lead& lead) {
                     return Print(lead, {{"sprite_get_xoffset", {}}, {"sprite_get_yoffset", {}}, {"sprite_get_speed", {}},
                                         {"sprite_get_number", {}}, {"sprite_get_bbox_left", {}},
                                         {"sprite_get_bbox_mode", {}}, {"sprite_get_width", {}}});
                   }});
  kinds.push_back({"path", "path_delete", {},
                   Made("path_add", {},
                        [](const Lead& lead) {
                          for (double x : {500.0, 600.0, 700.0}) Do("path_add_point", Copies(lead, {x, x, 50}));
                        }),
                   {By("path_clear_points")}, [](const Lead& lead) {
                     return Print(lead, {{"path_get_number", {}}, {"path_get_point_x", {0}}, {"path_get_point_y", {0}},
                                         {"path_get_point_speed", {0}}, {"path_get_kind", {}}, {"path_get_precision", {}},
                                         {"path_get_closed", {}}, {"path_get_length", {}}});
                   }});
  kinds.push_back({"camera", "camera_destroy", {}, Made("camera_create_view", {300, 400, 50, 60, 0, -1, -1, -1, 0, 0}, nullptr),
                   {}, [](const Lead& lead) {
                     return Print(lead, {{"camera_get_view_x", {}}, {"camera_get_view_y", {}}, {"camera_get_view_width", {}},
                                         {"camera_get_view_height", {}}, {"camera_get_view_angle", {}},
                                         {"camera_get_view_speed_x", {}}, {"camera_get_view_border_x", {}},
                                         {"camera_get_view_target", {}}});
                   }});
  kinds.push_back({"timeline", "timeline_delete", {},
                   Made("timeline_add", {},
                        [](const Lead& lead) {
                          for (double t : {5.0, 8.0}) Do("timeline_moment_add_script", Copies(lead, {t, 100000}));
                        }),
                   {By("timeline_clear")},
                   [](const Lead& lead) { return Print(lead, {{"timeline_size", {}}, {"timeline_max_moment", {}}}); }});
  // A buffer of three vertices of a format of its own.
  auto vertices = [](bool formatKept) {
    return [formatKept] {
      Lead lead{Call("vertex_create_buffer", {})};
      RValue format = Call("vertex_format_end", {});  // one left begun by an earlier case
      RValue_Release(&format);
      Do("vertex_format_begin", {});
      Do("vertex_format_add_position", {});
      Do("vertex_format_add_colour", {});
      format = Call("vertex_format_end", {});
      Do("vertex_begin", Copies(lead, {Number(format)}));
      for (int i = 0; i < 3; ++i) {
        Do("vertex_position", Copies(lead, {(double)i, (double)i}));
        Do("vertex_colour", Copies(lead, {255, 1}));
      }
      // The format's kind leaves the buffer begun, so that the writers reach the format.
      if (!formatKept) Do("vertex_end", Copies(lead));
      s_FormatOf[Number(lead[0])] = Number(format);
      RValue_Release(&format);
      return lead;
    };
  };
  auto vertexPrint = [](const Lead& lead) {
    return Print(lead, {{"vertex_get_number", {}}, {"vertex_get_buffer_size", {}}});
  };
  auto dropFormat = [](const Lead& lead) { Do("vertex_format_delete", {Real(s_FormatOf[Number(lead[0])])}); };
  kinds.push_back({"vertex buffer", "vertex_delete_buffer", {"vertex_"}, vertices(false), {}, vertexPrint, nullptr,
                   [=](const Lead& lead) {
                     dropFormat(lead);
                     Do("vertex_delete_buffer", Copies(lead));
                   }});
  kinds.push_back({"vertex format", "vertex_format_delete", {"vertex_"}, vertices(true), {}, vertexPrint, dropFormat,
                   [=](const Lead& lead) {
                     dropFormat(lead);
                     Do("vertex_delete_buffer", Copies(lead));
                   }});
  kinds.push_back({"physics fixture", "physics_fixture_delete", {},
                   Made("physics_fixture_create", {},
                        [](const Lead& lead) {
                          Do("physics_fixture_set_box_shape", Copies(lead, {8, 8}));
                          Do("physics_fixture_set_density", Copies(lead, {0.25}));
                        }),
                   {}, [](const Lead& lead) {
                     const CPhysicsFixture* f = CPhysicsFixture_Find((int32_t)Number(lead[0]));
                     if (!f) return std::string("gone");
                     return std::to_string(f->definition.density) + " " + std::to_string(f->definition.friction) + " " +
                            std::to_string(f->definition.restitution) + " " + std::to_string(f->pointCount);
                   }});
  kinds.push_back({"physics joint", "physics_joint_delete", {},
                   [] {  // 100 pixels long, in a world of scale 0.1
                     PhysicsEngine::b2DistanceJointDef def;
                     def.Initialize(s_Bodies[0], s_Bodies[1], s_Bodies[0]->GetPosition(), s_Bodies[1]->GetPosition());
                     PhysicsJointRecord* r = JointTable_Create(s_Room->physicsWorld, &def);
                     return Lead{Real(r ? r->id : -1)};
                   },
                   {}, [](const Lead& lead) {
                     return Print(lead, {{"physics_joint_get_value", {15}}, {"physics_joint_get_value", {17}},
                                         {"physics_joint_get_value", {18}}});
                   }});
  kinds.push_back({"text file", "file_text_close", {},
                   [] {
                     Lead lead{Call("file_text_open_write", {Str("reentry.txt")})};
                     std::vector<RValue> args = Copies(lead);
                     args.push_back(Str("kept"));
                     Do("file_text_write_string", std::move(args));
                     return lead;
                   },
                   {}, nullptr});
  kinds.push_back({"binary file", "file_bin_close", {},
                   [] {
                     std::vector<RValue> open;
                     open.push_back(Str("reentry.bin"));
                     open.push_back(Real(2));
                     Lead lead{Call("file_bin_open", std::move(open))};
                     for (double b : {1.0, 2.0, 3.0}) Do("file_bin_write_byte", Copies(lead, {b}));
                     return lead;
                   },
                   {}, [](const Lead& lead) { return Print(lead, {{"file_bin_position", {}}, {"file_bin_size", {}}}); }});
  kinds.push_back({"list", "ds_list_destroy", {},
                   Made("ds_list_create", {},
                        [](const Lead& lead) {
                          for (double v : {10.0, 11.0, 12.0, 13.0}) Do("ds_list_add", Copies(lead, {v}));
                        }),
                   {By("ds_list_clear")}, [](const Lead& lead) {
                     return Print(lead, {{"ds_list_size", {}}, {"ds_list_find_value", {0}}, {"ds_list_find_value", {3}}});
                   }});
  kinds.push_back({"map", "ds_map_destroy", {},
                   Made("ds_map_create", {},
                        [](const Lead& lead) {
                          for (double k : {1.0, 2.0, 3.0}) Do("ds_map_add", Copies(lead, {k, k * 10}));
                        }),
                   {By("ds_map_clear")}, [](const Lead& lead) {
                     return Print(lead, {{"ds_map_size", {}}, {"ds_map_find_value", {1}}, {"ds_map_find_value", {3}}});
                   }});
  kinds.push_back({"grid", "ds_grid_destroy", {},
                   Made("ds_grid_create", {4, 4}, [](const Lead& lead) { Do("ds_grid_clear", Copies(lead, {5})); }),
                   {By("ds_grid_resize", {1, 1})}, [](const Lead& lead) {
                     return Print(lead, {{"ds_grid_width", {}}, {"ds_grid_height", {}}, {"ds_grid_get", {0, 0}},
                                         {"ds_grid_get", {3, 3}}});
                   }});
  struct Container {
    const char* destroyer;
    const char* create;
    const char* add;
    const char* clear;
    const char* size;
    bool priority;
  };
  for (const Container& c :
       {Container{"ds_stack_destroy", "ds_stack_create", "ds_stack_push", "ds_stack_clear", "ds_stack_size", false},
        Container{"ds_queue_destroy", "ds_queue_create", "ds_queue_enqueue", "ds_queue_clear", "ds_queue_size", false},
        Container{"ds_priority_destroy", "ds_priority_create", "ds_priority_add", "ds_priority_clear", "ds_priority_size",
                  true}})
    kinds.push_back({c.destroyer, c.destroyer, {},
                     Made(c.create, {},
                          [c](const Lead& lead) {
                            for (double v : {1.0, 2.0, 3.0})
                              Do(c.add, c.priority ? Copies(lead, {v, v}) : Copies(lead, {v}));
                          }),
                     {By(c.clear)}, [c](const Lead& lead) { return Print(lead, {{c.size, {}}}); }});
  kinds.push_back({"buffer", "buffer_delete", {},
                   Made("buffer_create", {64, 1, 1},
                        [](const Lead& lead) {
                          Do("buffer_fill", Copies(lead, {0, 1, 77, 64}));
                          Do("buffer_seek", Copies(lead, {0, 5}));
                        }),
                   {By("buffer_resize", {1})}, [](const Lead& lead) {
                     return Print(lead, {{"buffer_get_size", {}}, {"buffer_tell", {}}, {"buffer_peek", {0, 1}},
                                         {"buffer_peek", {63, 1}}});
                   }});
  kinds.push_back({"surface", "surface_free", {"surface_", "draw_surface"}, Made("surface_create", {32, 16}, nullptr),
                   {By("surface_resize", {1, 1})},
                   [](const Lead& lead) { return Print(lead, {{"surface_get_width", {}}, {"surface_get_height", {}}}); }});
  kinds.push_back({"motion grid", "mp_grid_destroy", {},
                   Made("mp_grid_create", {0, 0, 8, 8, 16, 16},
                        [](const Lead& lead) { Do("mp_grid_add_cell", Copies(lead, {2, 2})); }),
                   {}, [](const Lead& lead) {
                     return Print(lead, {{"mp_grid_get_cell", {2, 2}}, {"mp_grid_get_cell", {1, 1}}});
                   }});
  kinds.push_back({"particle system", "part_system_destroy", {"part_system_", "part_particles_"},
                   Made("part_system_create", {}, nullptr), {By("part_system_clear")},
                   [](const Lead& lead) { return Print(lead, {{"part_system_get_layer", {}}, {"part_particles_count", {}}}); }});
  kinds.push_back({"particle type", "part_type_destroy", {}, Made("part_type_create", {}, nullptr), {By("part_type_clear")},
                   nullptr});
  kinds.push_back({"particle emitter", "part_emitter_destroy", {},
                   [] {
                     Lead lead{Call("part_system_create", {})};
                     lead.push_back(Call("part_emitter_create", Copies(lead)));
                     Do("part_emitter_region", Copies(lead, {1, 2, 3, 4, 0, 0}));
                     return lead;
                   },
                   {By("part_emitter_clear")}, nullptr, nullptr, [](const Lead& lead) {
                     Do("part_emitter_destroy", Copies(lead));
                     Do("part_system_destroy", {Copy(lead[0])});
                   }});
  kinds.push_back({"font", "font_delete", {},
                   [] {
                     std::vector<RValue> args{Real(SharedSprite()), Real(65), Real(1), Real(2)};
                     return Lead{Call("font_add_sprite", std::move(args))};
                   },
                   {}, [](const Lead& lead) { return Print(lead, {{"font_get_first", {}}, {"font_get_last", {}}}); }});
  kinds.push_back({"audio emitter", "audio_emitter_free", {"audio_emitter_", "audio_play_sound_on"},
                   Made("audio_emitter_create", {},
                        [](const Lead& lead) {
                          Do("audio_emitter_gain", Copies(lead, {0.5}));
                          Do("audio_emitter_falloff", Copies(lead, {10, 20, 3}));
                        }),
                   {}, [](const Lead& lead) {
                     return Print(lead, {{"audio_emitter_get_gain", {}}, {"audio_emitter_get_pitch", {}},
                                         {"audio_emitter_get_x", {}}, {"audio_emitter_get_listener_mask", {}}});
                   }});
  kinds.push_back({"sequence", "sequence_destroy", {}, Made("sequence_create", {}, nullptr), {},
                   [](const Lead& lead) { return Print(lead, {{"sequence_exists", {}}}); }});
  kinds.push_back({"animation curve", "animcurve_destroy", {}, Made("animcurve_create", {}, nullptr), {},
                   [](const Lead& lead) { return Print(lead, {{"animcurve_exists", {}}}); }});
  // Not the connecting built-ins, which wait for a peer.
  kinds.push_back({"socket", "network_destroy", {"network_set_", "network_send_"}, Made("network_create_socket", {0}, nullptr),
                   {}, nullptr});
  kinds.push_back({"virtual key", "virtual_key_delete", {}, Made("virtual_key_add", {0, 0, 10, 10, 65}, nullptr), {},
                   nullptr});
  kinds.push_back({"layer", "layer_destroy", {}, Made("layer_create", {100}, nullptr), {},
                   [](const Lead& lead) { return Print(lead, {{"layer_get_depth", {}}, {"layer_get_visible", {}}}); }});
  // An element on a layer of its own, which goes with it.
  struct Element {
    const char* destroyer;
    const char* create;
    std::vector<double> args;  // after the layer; -1: a sprite of the walk's
    const char* getter;
  };
  for (const Element& e :
       {Element{"layer_sprite_destroy", "layer_sprite_create", {10, 20, -1}, "layer_sprite_get_x"},
        Element{"layer_background_destroy", "layer_background_create", {-1}, "layer_background_get_sprite"},
        Element{"layer_tile_destroy", "layer_tile_create", {10, 20, -1, 0, 0, 8, 8}, "layer_tile_get_x"},
        Element{"layer_tilemap_destroy", "layer_tilemap_create", {10, 20, 0, 4, 4}, "tilemap_get_width"},
        Element{"layer_sequence_destroy", "layer_sequence_create", {10, 20, -1}, "layer_sequence_get_x"}})
    kinds.push_back({e.destroyer, e.destroyer, {},
                     [e] {
                       RValue layer = Call("layer_create", {Real(100)});
                       std::vector<RValue> args{Copy(layer)};
                       for (double d : e.args) args.push_back(Real(d < 0 ? SharedSprite() : d));
                       Lead lead{Call(e.create, std::move(args))};
                       s_LayerOf[Number(lead[0])] = Number(layer);
                       RValue_Release(&layer);
                       return lead;
                     },
                     {}, [e](const Lead& lead) { return Print(lead, {{e.getter, {}}}); }, nullptr,
                     [e](const Lead& lead) {
                       Do(e.destroyer, Copies(lead));
                       Do("layer_destroy", {Real(s_LayerOf[Number(lead[0])])});
                     }});
  kinds.push_back({"array", nullptr, {"array_"},
                   [] {
                     return Lead{ValueArray({Real(0), Real(1), Real(2), Real(3), Real(4), Real(5), Real(6), Real(7),
                                             Real(8), Real(9)})};
                   },
                   {By("array_resize", {3})}, nullptr});
  return kinds;
}

// The destroyer's name up to its destroying word: "ds_list_destroy" gives "ds_list_".
std::string Stem(const char* destroyer) {
  std::string name = destroyer;
  for (const std::string& word : kDestroyingWords) {
    size_t at = name.find(word);
    if (at != std::string::npos) return name.substr(0, at);
  }
  return name;
}

bool OfKind(const char* name, const ResourceKind& kind) {
  if (kind.families.empty()) return strncmp(name, Stem(kind.destroyer).c_str(), Stem(kind.destroyer).size()) == 0;
  for (const char* family : kind.families)
    if (family[0] == '*' ? strstr(name, family + 1) != nullptr : strncmp(name, family, strlen(family)) == 0) return true;
  return false;
}

enum Op { OP_DESTROY, OP_SHRINK, OP_SECOND, OP_REMAKE, OP_GROW, OP_NESTED };
const char* const kOpNames[] = {"destroys", "shrinks", "destroys the second", "destroys and remakes", "grows",
                                "destroys (nested)"};

// What the struct's conversion does, once.
struct Plan {
  const ResourceKind* kind = nullptr;
  Op op = OP_DESTROY;
  int32_t shrink = 0;
  Lead lead, spare;
  bool armed = false;
  Lead remade;
  std::string printed;  // the remade resource as made
  double answer = 1;
  int64_t fired = 0;  // conversions that ran the plan, over the walk
  int64_t calls = 0;  // conversions of the struct
};
Plan s_Plan;

void Destroy(const ResourceKind& kind, const Lead& lead) {
  if (kind.destroy) return kind.destroy(lead);
  Do(kind.destroyer, Copies(lead));
}
void Dispose(const ResourceKind& kind, const Lead& lead) {
  if (lead.empty() || !kind.destroyer) return;
  if (kind.dispose) return kind.dispose(lead);
  Destroy(kind, lead);
}

void F_TestSabotage(RValue& r, CInstance*, CInstance*, int32_t, RValue* args) {
  const bool text = KXGR(args, 0) != 0;
  ++s_Plan.calls;
  if (s_Plan.armed) {
    s_Plan.armed = false;
    ++s_Plan.fired;
    const ResourceKind& kind = *s_Plan.kind;
    switch (s_Plan.op) {
      case OP_DESTROY:
      case OP_NESTED: Destroy(kind, s_Plan.lead); break;
      case OP_SECOND: Destroy(kind, s_Plan.spare); break;
      case OP_SHRINK: kind.shrinks[s_Plan.shrink](s_Plan.lead); break;
      case OP_GROW:
        for (int i = 0; i < 100; ++i) Do("array_push", Copies(s_Plan.lead, {100.0 + i}));
        break;
      case OP_REMAKE:
        Destroy(kind, s_Plan.lead);
        s_Plan.remade = kind.make();
        if (kind.print) s_Plan.printed = kind.print(s_Plan.remade);
        break;
    }
  }
  RValue_Release(&r);
  if (text)
    RValue_SetString(&r, std::to_string((int64_t)s_Plan.answer).c_str());
  else
    RValue_SetReal(&r, s_Plan.answer);
}

constexpr int kMostArguments = 12;
constexpr int kFirstCallScript = 100003;  // call0, after the three scripts before it

std::string Game() {
  std::string source =
      ".script sab_num\npush.d 0\nconv.d.v\ncall test_sabotage 1\nret.v\n"
      ".script sab_text\npush.d 1\nconv.d.v\ncall test_sabotage 1\nret.v\n"
      ".script make_hostile\n"
      "push.i 100000\nconv.i.v\ncall @@script_ref@@ 1\npush.s \"valueOf\"\nconv.s.v\n"
      "push.i 100001\nconv.i.v\ncall @@script_ref@@ 1\npush.s \"toString\"\nconv.s.v\n"
      "call @@NewObject@@ 4\npop.v.v global.hostile\n";
  for (int n = 0; n <= kMostArguments; ++n) {
    source += ".script call" + std::to_string(n) + "\n";
    for (int i = n - 1; i >= 0; --i) source += "push.v global.a" + std::to_string(i) + "\n";
    source += "push.v global.f\npush.v global.f\ncallv " + std::to_string(n) + "\npopz.v\n";
  }
  // churn (100016) makes and frees global.n buffers of global.size bytes and counts its runs; a
  // churner's valueOf and toString, and the churning function (which answers 0, as a comparator),
  // run it.
  source +=
      ".script churn start=body\nexit\nbody:\npush.d 0\nconv.d.v\npop.v.v local.i\n"
      "loop:\npush.v local.i\npush.v global.n\ncmp.v.v lt\nbf done\n"
      "push.i 1\nconv.i.v\npush.i 0\nconv.i.v\npush.v global.size\ncall buffer_create 3\n"
      "call buffer_delete 1\npopz.v\npush.v local.i\npush.i 1\nadd.i.v\npop.v.v local.i\nb loop\n"
      "done:\npush.v global.churns\npush.i 1\nadd.i.v\npop.v.v global.churns\n"
      ".script churn_num\ncall churn 0\npopz.v\npush.d 1\nconv.d.v\nret.v\n"
      ".script churn_text\ncall churn 0\npopz.v\npush.s \"1\"\nconv.s.v\nret.v\n"
      ".script churn_fn args=2\ncall churn 0\npopz.v\npush.d 0\nconv.d.v\nret.v\n"
      ".script make_churners\n"
      "push.i 100017\nconv.i.v\ncall @@script_ref@@ 1\npush.s \"valueOf\"\nconv.s.v\n"
      "push.i 100018\nconv.i.v\ncall @@script_ref@@ 1\npush.s \"toString\"\nconv.s.v\n"
      "call @@NewObject@@ 4\npop.v.v global.churner\n"
      "push.i 100019\nconv.i.v\ncall @@script_ref@@ 1\npop.v.v global.churn_fn\n";
  // The same call from a script that script_execute runs.
  source += ".script nested\npush.v global.script\ncall script_execute 1\npopz.v\n";
  return source;
}

// The built-in table of a game of the new format under the newer header (true) or the older.
class BuiltinReentry : public WholeRegistryTest, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    const BuiltinRow kRows[] = {{"test_sabotage", F_TestSabotage, 1}};
    SetUpRegistry(GetParam(), kRows, 1);
    g_AudioEnabled = true;  // emitters are records alone: no mixer is needed
    s_Room = new CRoom;
    s_Room->physicsWorld = PhysicsWorld_Create(60, 0.1f);
    g_RunRoom = s_Room;
    for (int i = 0; i < 2; ++i) {
      PhysicsEngine::b2BodyDef def;
      def.type = PhysicsEngine::b2_dynamicBody;
      def.position.Set(1.0f + 10.0f * (float)i, 1.0f);
      s_Bodies[i] = s_Room->physicsWorld->world->CreateBody(&def);
    }
  }
  void TearDown() override {
    Release(&s_Plan.lead);
    Release(&s_Plan.spare);
    Release(&s_Plan.remade);
    s_Plan = Plan{};
    s_FormatOf.clear();
    s_LayerOf.clear();
    s_Shared = -1;
    g_RunRoom = nullptr;
    delete s_Room;  // with its world
    s_Room = nullptr;
    Audio_FreeEmitters();
    g_AudioEnabled = false;
    TearDownRegistry();
  }
};

TEST_P(BuiltinReentry, EveryBuiltinTakingAResourceOutlivesAConversionThatDestroysIt) {
  TestSupport::SaveAreaScope saveArea("reentry");
  std::filesystem::create_directories(saveArea.Bundle());  // the image a sprite_replace loads
  std::filesystem::copy_file(RUNNER_TEST_DATA "/pngsuite/png/basn0g01.png", saveArea.Bundle() + "/shrink.png");
  ASSERT_EQ(Load(Game()), "");
  ASSERT_TRUE(Script_Prepare());
  ASSERT_EQ(Run("make_hostile"), "");
  RValue hostile = Copy(*Global("hostile"));
  ASSERT_EQ(RValue_Kind(&hostile), VALUE_OBJECT);
  s_Page = TextureTable_AddTexture(CreateBlankTexture(64, 16, 1, 0, 6), 64, 16);  // after the load, which empties the table
  {  // the walk's own check: the struct converts through its script, as text and as a number
    int32_t id = -1;
    ASSERT_TRUE(FunctionId_FromName("string", &id));
    Put("f", JS_ObjectValue(Method_ForFunction(id)));
    Put("a0", Copy(hostile));
    ASSERT_EQ(Run("call1"), "");
    ASSERT_TRUE(FunctionId_FromName("abs", &id));
    Put("f", JS_ObjectValue(Method_ForFunction(id)));
    ASSERT_EQ(Run("call1"), "");
    ASSERT_EQ(s_Plan.calls, 2);
  }
  const std::vector<ResourceKind> kinds = Kinds();
  // Every destroying built-in of the registry names a kind described above, or takes none.
  std::set<std::string> destroyers;
  int32_t unused = -1;
  for (int32_t id = 0; id < BuiltinTable_Count(); ++id) {
    const BuiltinRecord* record = BuiltinTable_Record(id);
    if (!record->routine || record->name[0] == '@' || !Destroys(record->name)) continue;
    destroyers.insert(record->name);
    bool described = kNoKind.count(record->name) != 0;
    for (const ResourceKind& kind : kinds) described = described || (kind.destroyer && record->name == std::string(kind.destroyer));
    EXPECT_TRUE(described) << record->name
                           << " destroys something of a kind the walk does not know: describe how one is made";
  }
  std::map<std::string, int32_t> errors;  // what the calls raised, for a failure's message
  std::set<std::string> walked, kindsWalked;
  int64_t cases = 0;
  std::vector<std::string> faults;
  for (const ResourceKind& kind : kinds) {
    if (kind.destroyer && !destroyers.count(kind.destroyer)) continue;  // not under this header
    kindsWalked.insert(kind.name);
    // The walk's own check: a sprite's frames are replaced in place by each of its shrinks.
    for (size_t k = 0; kind.name == std::string("sprite") && k < kind.shrinks.size(); ++k) {
      Lead lead = kind.make();
      const std::string made = kind.print(lead);
      kind.shrinks[k](lead);
      EXPECT_NE(kind.print(lead), made) << "the sprite is not shrunk by its shrink " << k;
      Dispose(kind, lead);
      Release(&lead);
    }
    for (int32_t id = 0; id < BuiltinTable_Count(); ++id) {
      const BuiltinRecord* record = BuiltinTable_Record(id);
      if (!record->routine || record->name[0] == '@' || !OfKind(record->name, kind)) continue;
      const int32_t argc = record->argCount < 0 ? 4 : std::min(record->argCount, kMostArguments);
      Lead probe = kind.make();
      const int32_t first = (int32_t)probe.size();  // the first argument after the lead
      Dispose(kind, probe);
      Release(&probe);
      if (argc <= first) continue;
      walked.insert(record->name);
      std::vector<std::pair<Op, int32_t>> ops = {{OP_DESTROY, 0}, {OP_SECOND, 0}, {OP_REMAKE, 0}, {OP_NESTED, 0}};
      if (!kind.destroyer) ops = {{OP_GROW, 0}};
      for (int32_t k = 0; k < (int32_t)kind.shrinks.size(); ++k) ops.push_back({OP_SHRINK, k});
      for (int32_t at = first; at < argc; ++at) {
        for (auto [op, shrink] : ops) {
          ++cases;
          Lead lead = kind.make();
          Lead spare = kind.make();  // what a struct's number names: another of the same kind
          s_Plan.kind = &kind;
          s_Plan.op = op;
          s_Plan.shrink = shrink;
          s_Plan.lead = Copies(lead);
          s_Plan.spare = Copies(spare);
          const double spareId = Number(spare.back());
          s_Plan.answer = spareId >= 0 ? spareId : 1;
          s_Plan.armed = true;
          Put("f", JS_ObjectValue(Method_ForFunction(id)));
          for (int32_t i = 0; i < argc; ++i)
            Put(("a" + std::to_string(i)).c_str(),
                i < first ? Copy(lead[i]) : i == at ? Copy(hostile) : Real(op == OP_SECOND ? s_Plan.answer : 1));
          Put("script", Real(kFirstCallScript + argc));
          std::string raised = Run(op == OP_NESTED ? "nested" : ("call" + std::to_string(argc)).c_str());
          if (!raised.empty()) ++errors[raised.substr(0, 60)];
          g_VMErrorSeen = false;
          if (op == OP_REMAKE && kind.print && !s_Plan.remade.empty()) {
            std::string now = kind.print(s_Plan.remade);
            // Changed, the new resource must be as the same call leaves it given the number
            // after the remake: a built-in that reads its arguments before it looks its id up
            // acts on what the id names then, as when a script reads them before the call.
            if (now != s_Plan.printed) {
              Lead again = kind.make();
              Lead extra = kind.make();
              Destroy(kind, again);
              Lead remade = kind.make();
              for (int32_t i = 0; i < argc; ++i)
                Put(("a" + std::to_string(i)).c_str(),
                    i < first ? Copy(again[i]) : Real(i == at ? s_Plan.answer : 1));
              Run(("call" + std::to_string(argc)).c_str());
              g_VMErrorSeen = false;
              std::string expected = kind.print(remade);
              if (now != expected)
                faults.push_back(std::string(record->name) + " argument " + std::to_string(at + 1) + " " + kOpNames[op] +
                                 ": made " + s_Plan.printed + "-> " + now + "; read first: " + expected);
              Dispose(kind, remade);
              Dispose(kind, extra);
              Dispose(kind, again);
              for (Lead* l : {&again, &extra, &remade}) Release(l);
            }
          }
          Dispose(kind, lead);
          Dispose(kind, spare);
          Dispose(kind, s_Plan.remade);
          for (int32_t i = 0; i < argc; ++i) Put(("a" + std::to_string(i)).c_str(), Real(0));
          for (Lead* l : {&lead, &spare, &s_Plan.lead, &s_Plan.spare, &s_Plan.remade}) Release(l);
          s_Plan.printed.clear();
        }
      }
    }
  }
  RValue_Release(&hostile);
  for (const std::string& fault : faults) ADD_FAILURE() << "a write into another resource: " << fault;
  // The kinds each header has, and built-ins that once read freed memory, each among those
  // walked when the header has it.
  for (const char* name : {"sprite", "path", "camera", "timeline", "vertex buffer", "vertex format", "physics fixture",
                           "physics joint", "text file", "binary file", "list", "map", "grid", "ds_stack_destroy",
                           "ds_queue_destroy", "ds_priority_destroy", "buffer", "surface", "motion grid",
                           "particle system", "particle type", "particle emitter", "font", "audio emitter", "sequence",
                           "animation curve", "socket", "virtual key", "layer", "layer_sprite_destroy",
                           "layer_background_destroy", "array"})
    EXPECT_TRUE(kindsWalked.count(name)) << name;
  for (const char* name :
       {"draw_sprite", "draw_sprite_ext", "draw_sprite_general", "draw_sprite_part", "draw_sprite_part_ext",
        "draw_sprite_pos", "draw_sprite_stretched", "draw_sprite_stretched_ext", "draw_sprite_tiled",
        "draw_sprite_tiled_ext", "sprite_set_offset", "sprite_set_speed", "sprite_set_bbox", "sprite_set_bbox_mode",
        "sprite_collision_mask", "sprite_get_texture", "sprite_get_uvs", "sprite_merge", "sprite_save",
        "sprite_save_strip", "sprite_set_alpha_from_sprite", "sprite_add_from_surface", "path_add_point", "path_append",
        "path_change_point", "path_delete_point", "path_insert_point", "path_get_point_x", "path_get_point_y",
        "path_get_point_speed", "path_get_x", "path_get_y", "path_get_speed", "path_rescale", "path_rotate",
        "path_set_kind", "path_set_precision", "path_shift", "camera_set_view_pos", "camera_set_view_size",
        "camera_set_view_speed", "camera_set_view_border", "camera_set_view_angle", "camera_set_view_target",
        "timeline_moment_add_script", "timeline_moment_clear", "vertex_submit", "vertex_position", "vertex_colour",
        "physics_fixture_set_density", "physics_joint_set_value", "file_bin_seek", "array_delete"})
    EXPECT_TRUE(walked.count(name) || !FunctionId_FromName(name, &unused)) << name;
  // most cases reach the conversion (the others end at an error before it)
  std::string common;
  for (const auto& [text, count] : errors)
    if (count > cases / 20) common += "\n" + std::to_string(count) + " x " + text;
  EXPECT_GT(s_Plan.fired, cases / 2) << "the commonest errors:" << common;
  printf("[ walked ] %s: %zu destroying built-ins, %zu kinds, %zu built-ins, %lld cases, %lld conversions ran the plan\n",
         GetParam() ? "newer header" : "older header", destroyers.size(), kindsWalked.size(), walked.size(),
         (long long)cases, (long long)s_Plan.fired);
}

// Built-ins no test process can call: they end the process or the game's run, wait for a
// person or another program, or open something outside the process.
const char* const kSkipped[] = {
    "game_end", "game_restart", "game_load", "game_load_buffer",  // end or replace the run
    "show_message", "show_question", "get_string", "get_integer", "get_open_filename", "get_save_filename",
    "get_open_filename_ext", "get_save_filename_ext",  // modal dialogs
    "url_open", "url_open_ext", "url_open_full",       // a browser
};
// And, when they run to the end, those that wait: for a peer (the connecting built-ins) or the
// time they are given.
const char* const kWaiting[] = {"network_connect", "network_connect_async", "network_connect_raw",
                                "network_connect_raw_async", "sleep"};
template <size_t N>
bool Listed(const char* const (&list)[N], const char* name) {
  return std::any_of(std::begin(list), std::end(list), [&](const char* s) { return strcmp(s, name) == 0; });
}

// Frees wait only for the calls that looked the resource up. Every built-in of the registry (but
// those no test process can call and those that wait) is called on an instance whose object's
// events churn, as from one of its user events, the ways that run code of the game inside it:
// every argument a churner, or an array of two numbers first and churners after (a conversion
// runs the churn); an array first and the churning function after it, or the function (or its
// script's index) first, an array second and ones after (a callback, a comparator, a script it
// runs); every argument 1 or every one 0, which name the churning objects, user events and event
// numbers (an event it runs); and with no arguments, when it takes none or any number (the
// instance's own destroy, its parent's event). The churn makes and frees kSmallN buffers; each
// must go at its buffer_delete's return, so at most two wait at once (one the built-in itself
// destroyed). A built-in of each way then runs the churn with 2,000 and with 20,000 buffers of
// 64 KB: what waits at the peak stays within 16 MB.
class BuiltinDeferredFrees : public BuiltinReentry {
 protected:
  enum Shape { CONVERTED, ARRAY_THEN_CONVERTED, ARRAY_THEN_FUNCTION, FUNCTION_FIRST, SCRIPT_FIRST, ONES, ZEROS, NONE };
  static constexpr const char* kShapeNames[] = {"churners",         "an array, churners", "an array, functions",
                                                "a function first", "a script first",     "ones",
                                                "zeros",            "none"};
  enum Way { BY_CONVERSION, BY_FUNCTION, BY_EVENT };
  struct Outcome {
    int64_t peak;   // objects waiting at once, at most
    double churns;  // churns the call ran
    double events;  // of them, those an event ran
  };
  static constexpr int32_t kChurning = 0;  // the instance's object, with a child (1) and a parent that churn too
  static constexpr int32_t kUserEvent = 11;  // user event 1, in which the calls run
  // The instance the calls run on: one of the churning object, made again when a call
  // destroyed, deactivated or changed the last.
  CInstance* Self() {
    if (m_self && !(m_self->flags & (INSTFLAG_DESTROYED | INSTFLAG_BEING_DESTROYED | INSTFLAG_DEACTIVATED)) &&
        m_self->objectIndex == kChurning)
      return m_self;
    m_self = Command_InstanceCreateDepth(kChurning, 0, nullptr, 0, 0);
    Put("me", JS_ObjectValue(m_self));
    return m_self;
  }
  RValue Argument(Shape shape, int32_t i) {
    auto array = [] { return ValueArray({Real(1), Real(2)}); };
    auto churner = [this] { return Copy(*Global("churner")); };
    auto function = [this, shape] { return shape == SCRIPT_FIRST ? Real(m_churnScript) : Copy(*Global("churn_fn")); };
    switch (shape) {
      case CONVERTED: return churner();
      case ARRAY_THEN_CONVERTED: return i == 0 ? array() : churner();
      case ARRAY_THEN_FUNCTION: return i == 0 ? array() : function();
      case FUNCTION_FIRST:
      case SCRIPT_FIRST: return i == 0 ? function() : i == 1 ? array() : Real(1);
      default: return Real(shape == ONES);
    }
  }
  Outcome CallWith(int32_t id, int32_t argc, Shape shape, double n, double size) {
    CInstance* self = Self();
    Put("n", Real(n));
    Put("size", Real(size));
    Put("churns", Real(0));
    Put("events", Real(0));
    Put("f", JS_ObjectValue(Method_ForFunction(id)));
    if (shape == NONE) argc = 0;
    for (int32_t i = 0; i < argc; ++i) Put(("a" + std::to_string(i)).c_str(), Argument(shape, i));
    Builtin_ResetWaitingPeak();
    {  // as from a user event of the instance's object, whose parent's event_inherited runs
      EventScope event(kChurning, EVENT_OTHER, kUserEvent, false);
      Run(("on_self" + std::to_string(argc)).c_str(), self);
    }
    g_VMErrorSeen = false;
    g_PendingRoom = kRoomChangeNone;  // a room change asked for would hold back the events of the next calls
    Outcome out{Builtin_WaitingPeak(), GlobalReal("churns"), GlobalReal("events")};
    for (int32_t i = 0; i < argc; ++i) Put(("a" + std::to_string(i)).c_str(), Real(0));
    return out;
  }
  CInstance* m_self = nullptr;
  int32_t m_churnScript = -1;  // churn_fn's index, as a game names a script
};

// The walk's game: on_selfN calls f with N arguments on global.me, an instance of obj_churning,
// whose events, its child's and its parent's, run the churn and count their runs.
std::string DeferredGame() {
  std::string source = Game();
  for (int n = 0; n <= kMostArguments; ++n) {
    source += ".script on_self" + std::to_string(n) + "\n";
    for (int i = n - 1; i >= 0; --i) source += "push.v global.a" + std::to_string(i) + "\n";
    source += "push.v global.me\npush.v global.f\ncallv " + std::to_string(n) + "\npopz.v\n";
  }
  // a box at the instance's place, in a slot past those 0 and 1 name, so that no call deletes it
  source += ".sprite\n.sprite\n.sprite spr_box w=16 h=16 bbox=2 left=0 top=0 right=15 bottom=15 frames=-1\n";
  for (const char* object : {".object obj_churning parent=obj_parent sprite=2\n",
                             ".object obj_child parent=obj_churning sprite=2\n", ".object obj_parent\n"}) {
    source += object;
    for (const char* event : {"create", "precreate", "destroy", "cleanup", "step", "step begin", "step end", "alarm 0",
                              "alarm 1", "draw", "draw 1", "other 0", "other 1", "other user0", "other user1"})
      source += std::string(".event ") + event +
                "\ncall churn 0\npopz.v\npush.v global.events\npush.i 1\nadd.i.v\npop.v.v global.events\n";
  }
  return source;
}

TEST_P(BuiltinDeferredFrees, CodeABuiltinRunsFreesWhatNoCallLookedUpAtItsDestroy) {
  TestSupport::SaveAreaScope saveArea("deferred");
  ASSERT_EQ(Load(DeferredGame()), "");
  ASSERT_TRUE(Script_Prepare());
  ASSERT_EQ(Run("make_churners"), "");
  for (const char* name : {"n", "churns", "events"}) Put(name, Real(0));
  ASSERT_NE(Self(), nullptr);
  ASSERT_TRUE(FunctionId_FromName("churn_fn", &m_churnScript));
  // Few buffers, and small, for the walk: what it counts is the objects that wait.
  constexpr double kSmallN = 8, kSmallSize = 1024;
  int32_t walked = 0, withArguments = 0, churned = 0, byWay[3] = {};
  std::map<std::string, std::set<Way>> ways;  // of each built-in that ran the churn
  std::vector<std::string> faults;
  for (int32_t id = 0; id < BuiltinTable_Count(); ++id) {
    const BuiltinRecord* record = BuiltinTable_Record(id);
    if (!record->routine || record->name[0] == '@' || record->name[0] == '$' || Listed(kSkipped, record->name) ||
        Listed(kWaiting, record->name) || !strcmp(record->name, "test_sabotage"))
      continue;
    ++walked;
    const int32_t argc = record->argCount < 0 ? 3 : std::min(record->argCount, kMostArguments);
    withArguments += argc > 0;
    std::vector<Shape> shapes;
    if (argc > 0)
      shapes = {CONVERTED, ARRAY_THEN_CONVERTED, ARRAY_THEN_FUNCTION, FUNCTION_FIRST, SCRIPT_FIRST, ONES, ZEROS};
    if (record->argCount <= 0) shapes.push_back(NONE);
    for (Shape shape : shapes) {
      Outcome out = CallWith(id, argc, shape, kSmallN, kSmallSize);
      if (out.churns == 0) continue;
      std::set<Way>& found = ways[record->name];
      if (out.events > 0) found.insert(BY_EVENT);
      if (out.churns > out.events)
        found.insert(shape == CONVERTED || shape == ARRAY_THEN_CONVERTED ? BY_CONVERSION : BY_FUNCTION);
      if (out.peak > 2)
        faults.push_back(std::string(record->name) + " given " + kShapeNames[shape] + ": " + std::to_string(out.peak) +
                         " waited at once");
    }
  }
  for (const auto& [name, found] : ways) {
    ++churned;
    for (Way way : found) ++byWay[way];
  }
  for (const std::string& fault : faults) ADD_FAILURE() << fault;
  EXPECT_GT(churned, walked / 2);
  // the walk's own check: built-ins known to run code of the game, each found running it its way
  struct Known {
    const char* name;
    Way way;
  };
  for (const Known& known :
       {Known{"string", BY_CONVERSION}, Known{"array_set", BY_CONVERSION}, Known{"array_sort", BY_FUNCTION},
        Known{"script_execute", BY_FUNCTION}, Known{"script_execute_ext", BY_FUNCTION}, Known{"event_user", BY_EVENT},
        Known{"event_perform", BY_EVENT}, Known{"event_perform_object", BY_EVENT}, Known{"instance_create_depth", BY_EVENT},
        Known{"instance_copy", BY_EVENT}, Known{"instance_change", BY_EVENT}, Known{"instance_destroy", BY_EVENT},
        Known{"position_destroy", BY_EVENT}, Known{"position_change", BY_EVENT}, Known{"event_inherited", BY_EVENT}})
    EXPECT_TRUE(ways[known.name].count(known.way)) << known.name << " did not run the churn its way " << known.way;
  // what waits at the peak does not grow with the buffers a long run makes and frees
  struct Large {
    const char* name;
    int32_t argc;
    Shape shape;
  };
  for (const Large& large : {Large{"string", 1, CONVERTED}, Large{"array_sort", 2, ARRAY_THEN_FUNCTION},
                             Large{"event_user", 1, ONES}}) {
    int32_t id = -1;
    ASSERT_TRUE(FunctionId_FromName(large.name, &id)) << large.name;
    Outcome few = CallWith(id, large.argc, large.shape, 2000, 65536);
    Outcome many = CallWith(id, large.argc, large.shape, 20000, 65536);
    EXPECT_GE(many.churns, 1) << large.name;
    EXPECT_LE(std::abs(many.peak - few.peak) * 65536, 16 << 20) << large.name << ": " << few.peak << " then " << many.peak;
  }
  printf("[ walked ] %d built-ins (%d with arguments), %d ran the churn: %d by a conversion, %d by a function "
         "argument, %d by an event\n",
         walked, withArguments, churned, byWay[BY_CONVERSION], byWay[BY_FUNCTION], byWay[BY_EVENT]);
}

INSTANTIATE_TEST_SUITE_P(Header, BuiltinDeferredFrees, ::testing::Values(true),
                         [](const ::testing::TestParamInfo<bool>&) { return "Gen8"; });

INSTANTIATE_TEST_SUITE_P(Headers, BuiltinReentry, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Gen8" : "Gen7"; });

// --- a conversion that throws ---------------------------------------------------------------
// Every built-in, with each argument in turn a struct whose valueOf and toString throw, the call
// inside a try as a game makes it. The throw must leave the built-in before it makes or writes
// anything: no kind of resource changes its count, the struct and the resources the other
// arguments name stay as they were, and nothing leaks (LeakSanitizer, in the sanitized build).
// The other arguments are 0, which names the first resource of each kind, made beforehand; or
// the first is a plain struct, a member's target.

// What counts the resources of one kind, by its table.
struct Census {
  const char* name;
  std::function<int64_t()> count;
};

// Ids below this are probed for kinds without a count of their own.
constexpr int32_t kProbedIds = 64;
template <class Find>
int64_t Probed(Find find) {
  int64_t n = 0;
  for (int32_t id = 0; id < kProbedIds; ++id) n += find(id) != nullptr;
  return n;
}

std::vector<Census> Censuses() {
  return {
      {"instances", [] { return (int64_t)InstanceMap_Count(); }},
      {"ds lists", [] { return (int64_t)DsList_CountLive(); }},
      {"ds maps", [] { return (int64_t)DsMap_CountLive(); }},
      {"ds queues", [] { return (int64_t)g_DsQueues.CountLive(); }},
      {"ds grids", [] { return (int64_t)g_DsGrids.CountLive(); }},
      {"ds priorities", [] { return (int64_t)g_DsPriorities.CountLive(); }},
      {"ds stacks", [] { return (int64_t)g_DsStacks.CountLive(); }},
      {"paths", [] { return (int64_t)Path_CountLive(); }},
      {"sprites", [] { return (int64_t)SpriteTable_CountLive(); }},
      {"timelines", [] { return (int64_t)TimeLine_CountLive(); }},
      {"particle systems", [] { return (int64_t)ParticleSystem_Count(); }},
      {"particle types", [] { return (int64_t)ParticleType_Count(); }},
      {"particle emitters", [] { return (int64_t)ParticleEmitter_LiveCount(); }},
      {"audio emitters", [] { return (int64_t)Audio_CountEmitters(); }},
      {"buffers", [] { return (int64_t)Buffer_CountLive(); }},
      {"motion grids", [] { return (int64_t)MPGrid_CountExisting(); }},
      {"fonts", [] { return (int64_t)FontTable_LiveCount(); }},
      {"rooms", [] { return (int64_t)Room_CountExisting(); }},
      {"animation curves", [] { return (int64_t)AnimCurveTable_LiveCount(); }},
      {"surfaces", [] { return (int64_t)Surface_Ids().size(); }},
      {"cameras", [] { return Probed([](int32_t id) { return g_CameraManager.FindCamera(id); }); }},
      {"vertex buffers", [] { return Probed(VertexBuffer_Get); }},
      {"vertex formats", [] { return Probed(VertexFormat_Find); }},
      {"physics fixtures", [] { return Probed(CPhysicsFixture_Find); }},
  };
}


// What a write into the first resource of a kind, or into the target struct, would change:
// the answers of their getters.
std::string State(const RValue& target) {
  std::string out;
  auto print = [&](const char* name, std::vector<double> args) {
    std::vector<RValue> values;
    for (double d : args) values.push_back(Real(d));
    RValue r = Call(name, std::move(values));
    // a struct stored there (the thrower itself, as a value) is not converted
    out += std::string(name) + "=" + (RValue_Kind(&r) == VALUE_OBJECT ? "struct" : ValueText(r)) + " ";
    RValue_Release(&r);
  };
  for (const char* getter : {"path_get_number", "path_get_kind", "path_get_closed", "path_get_precision", "camera_get_view_x",
                             "camera_get_view_y", "camera_get_view_width", "camera_get_view_height", "camera_get_view_angle",
                             "camera_get_view_speed_x", "camera_get_view_speed_y", "camera_get_view_border_x",
                             "camera_get_view_border_y", "camera_get_view_target", "ds_list_size", "ds_map_size",
                             "ds_grid_width", "ds_grid_height", "ds_stack_size", "ds_queue_size", "ds_priority_size",
                             "buffer_get_size", "buffer_tell", "timeline_size", "vertex_get_number", "sprite_get_xoffset",
                             "sprite_get_yoffset", "sprite_get_speed", "sprite_get_number", "surface_get_width"})
    print(getter, {0});
  print("path_get_point_x", {0, 0});
  print("ds_list_find_value", {0, 0});
  print("ds_grid_get", {0, 0, 0});
  print("buffer_peek", {0, 0, 1});
  RValue names = Call("variable_struct_get_names", {Copy(target)});
  out += "target=" + ValueText(names);
  RValue_Release(&names);
  return out;
}

int64_t s_Conversions = 0;  // conversions of the struct that threw, over the walk

void F_TestConverted(RValue&, CInstance*, CInstance*, int32_t, RValue*) { ++s_Conversions; }

constexpr int kVariadicArguments = 4;

// callN: f(a0 .. aN-1) inside a try; global.thrown holds what it threw, undefined when nothing.
std::string ThrowingGame() {
  std::string source =
      ".object obj_first\n.object obj_self\n"  // 0 names no instance: a call given 0 leaves self alone
      ".script boom\ncall test_converted 0\npopz.v\npush.s \"boom\"\nconv.s.v\ncall @@throw@@ 1\n"
      "push.d 0\nconv.d.v\nret.v\n"
      ".script make_hostile\n"
      "push.i 100000\nconv.i.v\ncall @@script_ref@@ 1\npush.s \"valueOf\"\nconv.s.v\n"
      "push.i 100000\nconv.i.v\ncall @@script_ref@@ 1\npush.s \"toString\"\nconv.s.v\n"
      "call @@NewObject@@ 4\npop.v.v global.hostile\n"
      "push.d 1\nconv.d.v\npush.s \"kept\"\nconv.s.v\ncall @@NewObject@@ 2\npop.v.v global.target\n";
  for (int n = 0; n <= kMostArguments; ++n) {
    source += ".script call" + std::to_string(n) + "\n";
    source += "push.i -1\nconv.i.v\npush.i @catch\nconv.i.v\ncall @@try_hook@@ 2\npopz.v\n";
    for (int i = n - 1; i >= 0; --i) source += "push.v global.a" + std::to_string(i) + "\n";
    source += "push.v global.me\npush.v global.f\ncallv " + std::to_string(n) + "\npopz.v\n";
    source += "call @@try_unhook@@ 0\npopz.v\nb end\n";
    source += "catch:\ncaught\npop.v.v global.thrown\ncall @@try_unhook@@ 0\npopz.v\ncall @@finish_catch@@ 0\npopz.v\n";
    source += "end:\nexit\n";
  }
  return source;
}

class BuiltinArgumentThrow : public WholeRegistryTest {
 protected:
  void SetUp() override {
    const BuiltinRow kRows[] = {{"test_converted", F_TestConverted, 0}};
    SetUpRegistry(true, kRows, 1);
  }
  void TearDown() override {
    s_Conversions = 0;
    TearDownRegistry();
  }
};

TEST_F(BuiltinArgumentThrow, EveryBuiltinLeftByAThrowingConversionMakesAndWritesNothing) {
  TestSupport::SaveAreaScope saveArea("argthrow");
  ASSERT_EQ(Load(ThrowingGame()), "");
  ASSERT_TRUE(Script_Prepare());
  ASSERT_EQ(Run("make_hostile"), "");
  // the first resource of each kind the getters read, which 0 names
  for (const char* make : {"path_add", "camera_create", "ds_list_create", "ds_map_create", "ds_stack_create",
                           "ds_queue_create", "ds_priority_create", "timeline_add", "vertex_create_buffer"})
    Do(make, {});
  Do("ds_grid_create", {Real(2), Real(2)});
  Do("buffer_create", {Real(16), Real(1), Real(1)});
  Do("surface_create", {Real(8), Real(8)});
  Do("path_add_point", {Real(0), Real(5), Real(6), Real(100)});
  Do("ds_list_add", {Real(0), Real(7)});
  s_Page = TextureTable_AddTexture(CreateBlankTexture(64, 16, 1, 0, 6), 64, 16);
  MakePageSprite(0, "spr_first", s_Page, 2, 16);
  // the instance the calls run in, as a game's code runs in one
  CInstance* self = CInstance_New(100001, 1, true, 0, 0);
  Put("me", JS_ObjectValue(self));
  RValue hostile = Copy(*Global("hostile"));
  RValue target = Copy(*Global("target"));
  ASSERT_EQ(RValue_Kind(&hostile), VALUE_OBJECT);
  {  // the walk's own check: the struct's conversion throws into the caller's catch
    int32_t id = -1;
    ASSERT_TRUE(FunctionId_FromName("abs", &id));
    Put("f", JS_ObjectValue(Method_ForFunction(id)));
    Put("a0", Copy(hostile));
    Put("thrown", Kind(VALUE_UNDEFINED));
    ASSERT_EQ(Run("call1", self), "");
    ASSERT_EQ(GlobalText("thrown"), "boom");
    ASSERT_EQ(s_Conversions, 1);
  }
  const std::vector<Census> censuses = Censuses();
  auto counts = [&] {
    std::vector<int64_t> n;
    for (const Census& c : censuses) n.push_back(c.count());
    return n;
  };
  std::vector<std::string> faults;
  std::map<std::string, int32_t> walked;  // built-in: cases where its conversion threw
  int64_t called = 0, cases = 0, threw = 0;
  // what each case starts from: as the one before left it (a call that took the struct as a
  // value, not converting it, may rightly have stored it)
  std::vector<int64_t> before = counts();
  std::string state = State(target);
  for (int32_t id = 0; id < BuiltinTable_Count(); ++id) {
    const BuiltinRecord* record = BuiltinTable_Record(id);
    if (!record->routine || record->name[0] == '@' || record->name[0] == '$') continue;
    if (Listed(kSkipped, record->name)) continue;
    const int32_t argc = record->argCount < 0 ? kVariadicArguments : std::min(record->argCount, kMostArguments);
    called += argc > 0;
    for (int32_t at = 0; at < argc; ++at) {
      for (bool structFirst : {false, true}) {
        if (structFirst && at == 0) continue;
        ++cases;
        Put("f", JS_ObjectValue(Method_ForFunction(id)));
        for (int32_t i = 0; i < argc; ++i)
          Put(("a" + std::to_string(i)).c_str(), i == at ? Copy(hostile) : i == 0 && structFirst ? Copy(target) : Real(0));
        Put("thrown", Kind(VALUE_UNDEFINED));
        const int64_t conversions = s_Conversions;
        std::string raised = Run(("call" + std::to_string(argc)).c_str(), self);
        g_VMErrorSeen = false;
        std::vector<int64_t> after = counts();
        std::string now = State(target);
        if (s_Conversions != conversions && GlobalText("thrown") == "boom") {
          ++threw;
          ++walked[record->name];
          std::string what = std::string(record->name) + " argument " + std::to_string(at + 1) +
                             (structFirst ? " (a struct first)" : "") + ": ";
          if (!raised.empty()) faults.push_back(what + "raised past the catch: " + raised);
          for (size_t k = 0; k < censuses.size(); ++k)
            if (after[k] != before[k])
              faults.push_back(what + censuses[k].name + " " + std::to_string(before[k]) + " -> " + std::to_string(after[k]));
          if (now != state) faults.push_back(what + "wrote\n  " + state + "\n  " + now);
        }
        before = std::move(after);
        state = std::move(now);
      }
    }
  }
  for (int32_t i = 0; i <= kMostArguments; ++i) Put(("a" + std::to_string(i)).c_str(), Real(0));
  for (const char* name : {"hostile", "target", "me", "f"}) Put(name, Real(0));
  RValue_Release(&hostile);
  RValue_Release(&target);
  for (const std::string& fault : faults) ADD_FAILURE() << fault;
  EXPECT_GT(threw, cases / 2);  // most cases reach the conversion (the rest raise before it)
#if defined(__SANITIZE_ADDRESS__)
  EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0);
#endif
  // the built-ins this walk found making or writing before a throwing read, each still reached
  for (const char* name : {"camera_create_view", "camera_set_view_pos", "camera_set_view_size", "camera_set_view_speed",
                           "camera_set_view_border", "sprite_set_speed", "sprite_create_from_surface",
                           "show_message_async", "show_question_async", "ds_grid_multiply", "ds_grid_add_region",
                           "variable_struct_set", "path_add_point", "json_decode", "splash_set_caption"})
    EXPECT_TRUE(walked.count(name)) << name;
  printf("[ walked ] %lld built-ins, %lld cases, %lld of them threw, in %zu built-ins\n", (long long)called,
         (long long)cases, (long long)threw, walked.size());
}


}  // namespace

}  // namespace builtin_reentry_test
