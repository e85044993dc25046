// The skeleton rows of the graphics family: the calling instance's own skeleton (made on first
// use), the name lists of any skeletal sprite, and the skeleton drawing built-ins. They look
// sprites up, so they live with the sprites, above the skeletons.
// A routine without its skeleton leaves its default result and does nothing else.
#include <vector>

#include "ds/ds_list.h"
#include "instance/instance.h"
#include "instance/instance_lists.h"
#include "platform/console.h"
#include "skeleton/skeleton.h"
#include "skeleton/skeleton_sprite.h"
#include "sprite/sprite.h"
#include "value/args.h"
#include "value/array.h"
#include "value/builtin_table.h"
#include "value/error.h"

namespace {

using Args = RValue*;

// Full 8-bit red, green and blue. It is the colour given to attachments whose caller passes none,
// paired with an alpha of 1.
constexpr uint32_t kWhite = 0xffffff;

// Releases whatever the result holds before overwriting it. The routines here set a default first
// and often set the result again on success, so the second call has to let go of the first value.
void SetReal(RValue& r, double d) {
  RValue_Release(&r);
  RValue_SetReal(&r, d);
}

// The same release-then-set as SetReal, which matters more here because the value being replaced
// may itself be a string. A null text becomes an empty string, so getters can pass on a name
// pointer without testing it.
void SetString(RValue& r, const char* text) {
  RValue_Release(&r);
  RValue_SetString(&r, text ? text : "");
}

// Null when there is no calling instance as well as when it has no skeleton. A non-null result
// therefore proves that self is non-null, which the animation setters rely on when they write
// self->imageIndex.
CSpineInstance* Own(CInstance* self) { return self ? CInstance_GetSkeleton(self) : nullptr; }

// Folds a missing sprite and a sprite of another kind into one null, so callers need a single test
// before they touch skeletonData.
const CSprite* SkeletalSprite(int32_t index) {
  const CSprite* sprite = SpriteTable_Get(index);
  return sprite && sprite->kind == SPRITE_KIND_SKELETAL ? sprite : nullptr;
}

// A list id that names a list, else the runtime error; false then.
bool ListExists(int32_t id) { return DsList_GetChecked(id) != nullptr; }

// ---- Animations and tracks ----------------------------------------------------------------

void F_AnimationSet(RValue& r, CInstance* self, CInstance*, int32_t, Args args) {
  SetReal(r, 0);
  const char* name = KXGS(args, 0);
  CSpineInstance* k = Own(self);
  if (!k) return;
  // A false return rewinds both the instance's image index and track 0 to frame 0, keeping the two
  // in step. The result is still 1 afterwards, so 1 tells the script that a skeleton was there,
  // not that the name was accepted.
  if (!k->SetAnimationByName(name)) {
    self->imageIndex = 0;
    k->SetTrackFrame(0, 0);
  }
  SetReal(r, 1);
}

// Differs from the plain setter in its default of -1 and in taking a track. Both arguments are
// read before the skeleton is looked up, so they are converted even when the instance has none.
void F_AnimationSetExt(RValue& r, CInstance* self, CInstance*, int32_t, Args args) {
  SetReal(r, -1);
  const char* name = KXGS(args, 0);
  const int32_t track = KXGI32(args, 1);
  CSpineInstance* k = Own(self);
  if (!k) return;
  // Only track 0 is tied to the instance's image index, so only a failure there rewinds. For
  // example, a rejected name on track 2 leaves imageIndex and every frame as they were after the
  // call, and the result is still 1.
  if (!k->SetAnimationOnTrack(name, track) && track == 0) {
    self->imageIndex = 0;
    k->SetTrackFrame(0, 0);
  }
  SetReal(r, 1);
}

void F_AnimationGet(RValue& r, CInstance* self, CInstance*, int32_t argc, Args args) {
  SetString(r, "");
  // Serves two rows, one with no argument and one with a track number. Without the argument
  // args[0] must not be read, so track 0 is assumed.
  const int32_t track = argc == 1 ? KXGI32(args, 0) : 0;
  if (CSpineInstance* k = Own(self)) SetString(r, k->GetTrackAnimationName(track));
}

void F_AnimationGetDuration(RValue& r, CInstance* self, CInstance*, int32_t, Args args) {
  SetReal(r, 0);
  const char* name = KXGS(args, 0);
  if (CSpineInstance* k = Own(self)) SetReal(r, k->GetAnimationDuration(name));
}

// Returns 0 without a skeleton; otherwise the answer comes from the named animation, whatever is
// playing on the tracks.
void F_AnimationGetFrames(RValue& r, CInstance* self, CInstance*, int32_t, Args args) {
  SetReal(r, 0);
  const char* name = KXGS(args, 0);
  if (CSpineInstance* k = Own(self)) SetReal(r, k->GetAnimationFrames(name));
}

// The result is 0 whether or not a track was cleared, so a script cannot learn from it that the
// skeleton was missing.
void F_AnimationClear(RValue& r, CInstance* self, CInstance*, int32_t, Args args) {
  SetReal(r, 0);
  const int32_t track = KXGI32(args, 0);
  if (CSpineInstance* k = Own(self)) k->ClearTrack(track);
}

void F_AnimationGetFrame(RValue& r, CInstance* self, CInstance*, int32_t, Args args) {
  // -1 marks a missing skeleton, since 0 is an ordinary frame position.
  SetReal(r, -1);
  const int32_t track = KXGI32(args, 0);
  if (CSpineInstance* k = Own(self)) SetReal(r, k->GetTrackFrame(track));
}

// Moves one track only. Unlike the rewind in the animation setters, it leaves the instance's
// imageIndex alone, and it returns 0 in every case.
void F_AnimationSetFrame(RValue& r, CInstance* self, CInstance*, int32_t, Args args) {
  SetReal(r, 0);
  const int32_t track = KXGI32(args, 0);
  const float frame = KXGF(args, 1);
  if (CSpineInstance* k = Own(self)) k->SetTrackFrame(track, frame);
}

void F_AnimationMix(RValue& r, CInstance* self, CInstance*, int32_t, Args args) {
  SetReal(r, -1);
  const char* from = KXGS(args, 0);
  const char* to = KXGS(args, 1);
  const float duration = KXGF(args, 2);
  CSpineInstance* k = Own(self);
  if (!k) return;
  // The order of the names matters: the duration is set for going from the first animation to the
  // second, and the reverse direction takes a call of its own.
  k->SetMix(from, to, duration);
  SetReal(r, 1);
}

void F_AnimationGetEventFrames(RValue& r, CInstance* self, CInstance*, int32_t, Args args) {
  const char* animation = KXGS(args, 0);
  const char* event = KXGS(args, 1);
  CSpineInstance* k = Own(self);
  int32_t count = 0;
  // The returned array belongs to this routine and is freed below with delete[]. The loop trusts
  // count to stay 0 when the pointer is null, which holds without a skeleton because count starts
  // at 0.
  float* frames = k ? k->GetEventFrames(animation, event, &count) : nullptr;
  std::vector<double> values;
  // Widens each float to the double that the array builder takes. Copying also lets the source
  // array be freed before the result is built.
  for (int32_t i = 0; i < count; ++i) values.push_back(frames[i]);
  delete[] frames;
  // The script never gets an empty array: no skeleton and no matching event both give the
  // one-element array [-1]. Events at frames 0 and 12 give [0, 12].
  if (values.empty()) values.push_back(-1);
  ReturnRealArray(r, (int32_t)values.size(), values.data());
}

// ---- Skins, attachments and slots ----------------------------------------------------------

void F_SkinSet(RValue& r, CInstance* self, CInstance*, int32_t, Args args) {
  SetReal(r, -1);
  const char* name = KXGS(args, 0);
  CSpineInstance* k = Own(self);
  if (!k) return;
  // Nothing is checked after this call, so the 1 below means that the name was handed to an
  // existing skeleton.
  k->SetSkin(name);
  SetReal(r, 1);
}

void F_SkinGet(RValue& r, CInstance* self, CInstance*, int32_t, Args) {
  SetString(r, "");
  if (CSpineInstance* k = Own(self)) SetString(r, k->GetSkinName());
}

void F_AttachmentSet(RValue& r, CInstance* self, CInstance*, int32_t argc, Args args) {
  SetReal(r, -1);
  const char* slot = KXGS(args, 0);
  CSpineInstance* k = Own(self);
  if (!k) return;
  // Stays null when the second argument is neither a string nor the id of an existing sprite. The
  // null is then passed on to SetSlotAttachment, and the result is still 1.
  const char* name = nullptr;
  // The mask strips any extra bits from the kind before the comparison. A string names an
  // attachment directly; any other kind is read as a sprite id.
  if (argc > 1 && (args[1].kind & KIND_MASK) == VALUE_STRING) {
    name = KXGS(args, 1);
  } else if (const CSprite* sprite = SpriteTable_Get(KXGId(args, 1))) {
    name = sprite->name;
    // A sprite becomes an attachment under its own name, and only if the slot does not find one by
    // that name already. Repeated calls with the same sprite therefore reuse the first one. The
    // new attachment uses frame 0, the sprite's origin, scale 1, no rotation and full alpha.
    if (!k->FindAttachment(slot, name))
      k->CreateAttachmentFromSprite(name, sprite, 0, kWhite, (float)sprite->originX, (float)sprite->originY, 1, 1,
                                    0, 1);
  }
  k->SetSlotAttachment(slot, name, false);
  SetReal(r, 1);
}

// The result is set once the slot is read: an error its reader raises leaves no text behind.
void F_AttachmentGet(RValue& r, CInstance* self, CInstance*, int32_t, Args args) {
  const char* slot = KXGS(args, 0);
  CSpineInstance* k = Own(self);
  SetString(r, k ? k->GetSlotAttachmentName(slot) : "");
}

// skeleton_attachment_create and its colour forms (withColour: the colour and alpha follow).
void CreateAttachment(RValue& r, CInstance* self, Args args, bool withColour) {
  SetReal(r, -1);
  const char* name = KXGS(args, 0);
  const int32_t index = KXGId(args, 1);
  const int32_t frame = KXGI32(args, 2);
  const float xOrigin = KXGF(args, 3), yOrigin = KXGF(args, 4), xscale = KXGF(args, 5), yscale = KXGF(args, 6),
              rotation = KXGF(args, 7);
  // Arguments 8 and 9 exist only in the ten-argument colour rows. The plain row takes eight,
  // indices 0 to 7, so reading further there would run past its arguments.
  const uint32_t colour = withColour ? (uint32_t)KXGI32(args, 8) : kWhite;
  const float alpha = withColour ? KXGF(args, 9) : 1.0f;
  CSpineInstance* k = Own(self);
  const CSprite* sprite = SpriteTable_Get(index);
  // A missing skeleton, an unknown sprite or a negative frame ends quietly with -1. The upper end
  // of the frame range is not tested here. The sprite test has to come before the kind check,
  // which dereferences it.
  if (!k || !sprite || frame < 0) return;
  // The one refusal that is reported on the console, because the sprite exists but has the wrong
  // kind. The result stays -1.
  if (sprite->kind != SPRITE_KIND_BITMAP) {
    g_pReleaseConsole->Output("ERROR: Sprite '%s' is not valid for use as an attachment (must be a bitmap)\n",
                              sprite->name ? sprite->name : "");
    return;
  }
  k->CreateAttachmentFromSprite(name, sprite, frame, colour, xOrigin, yOrigin, xscale, yscale, rotation, alpha);
  SetReal(r, 1);
}

void F_AttachmentCreate(RValue& r, CInstance* self, CInstance*, int32_t, Args args) {
  CreateAttachment(r, self, args, false);
}

void F_AttachmentCreateColour(RValue& r, CInstance* self, CInstance*, int32_t, Args args) {
  CreateAttachment(r, self, args, true);
}

void F_SlotColourSet(RValue& r, CInstance* self, CInstance*, int32_t, Args args) {
  SetReal(r, -1);
  const char* slot = KXGS(args, 0);
  // The cast keeps the bit pattern, so a negative integer such as -1 arrives as 0xffffffff.
  const uint32_t colour = (uint32_t)KXGI32(args, 1);
  const float alpha = KXGF(args, 2);
  CSpineInstance* k = Own(self);
  if (!k) return;
  // Colour and alpha are stored by separate calls, just as separate routines read them back. A
  // change to one does not go through the other.
  k->SetSlotColour(slot, colour);
  k->SetSlotAlpha(slot, alpha);
  SetReal(r, 1);
}

void F_SlotColourGet(RValue& r, CInstance* self, CInstance*, int32_t, Args args) {
  SetReal(r, -1);
  const char* slot = KXGS(args, 0);
  // A double holds every 32-bit integer exactly, so the colour loses nothing on its way to the
  // script.
  if (CSpineInstance* k = Own(self)) SetReal(r, (double)k->GetSlotColour(slot));
}

void F_SlotAlphaGet(RValue& r, CInstance* self, CInstance*, int32_t, Args args) {
  SetReal(r, -1);
  const char* slot = KXGS(args, 0);
  if (CSpineInstance* k = Own(self)) SetReal(r, k->GetSlotAlpha(slot));
}

void F_SlotDataInstance(RValue& r, CInstance* self, CInstance*, int32_t, Args args) {
  SetReal(r, -1);
  const int32_t list = KXGId(args, 0);
  CSpineInstance* k = Own(self);
  // The skeleton is tested first, so an instance without one returns -1 without raising the error
  // for a bad list id.
  if (!k || !ListExists(list)) return;
  k->ListSlotData(list);
  SetReal(r, 1);
}

void F_CollisionDrawSet(RValue& r, CInstance* self, CInstance*, int32_t, Args args) {
  SetReal(r, -1);
  const bool on = KXGB(args, 0);
  CSpineInstance* k = Own(self);
  if (!k) return;
  // The flag is kept on this skeleton instance, so other instances showing the same sprite are
  // unaffected.
  k->drawCollision = on;
  SetReal(r, 1);
}

// ---- Bones ----------------------------------------------------------------------------------

// The getters are const; one signature serves the four rows.
bool GetBoneData(CSpineInstance* k, const char* bone, int32_t map) { return k->GetBoneData(bone, map); }
bool GetBoneState(CSpineInstance* k, const char* bone, int32_t map) { return k->GetBoneState(bone, map); }
bool SetBoneData(CSpineInstance* k, const char* bone, int32_t map) { return k->SetBoneData(bone, map); }
bool SetBoneState(CSpineInstance* k, const char* bone, int32_t map) { return k->SetBoneState(bone, map); }

// The operation is a template argument, so each bone row gets a plain function with the signature
// the table expects, and all four share one body. To add an operation, write a wrapper of this
// shape and instantiate it in the table.
template <bool (*Operation)(CSpineInstance*, const char*, int32_t)>
void F_BoneOp(RValue& r, CInstance* self, CInstance*, int32_t, Args args) {
  SetReal(r, -1);
  const char* bone = KXGS(args, 0);
  const int32_t map = KXGId(args, 1);
  // Three outcomes reach the script: -1 for no skeleton, 0 when the operation fails, for example
  // on a bone it does not accept, and 1 when it succeeds. The map id is passed on without a check
  // here.
  if (CSpineInstance* k = Own(self)) SetReal(r, Operation(k, bone, map) ? 1 : 0);
}

// ---- Bounds and hit tests -------------------------------------------------------------------

void F_GetMinMax(RValue& r, CInstance* self, CInstance*, int32_t, Args) {
  float box[4] = {};
  CSpineInstance* k = Own(self);
  // The box is cleared again on failure although it starts at zero, because GetMinMax writes
  // through the pointers and could have filled some of them before returning false. A script
  // always receives four numbers, and all are 0 without a skeleton.
  if (!(k && k->GetMinMax(&box[0], &box[1], &box[2], &box[3]))) std::fill(box, box + 4, 0.0f);
  const double values[4] = {box[0], box[1], box[2], box[3]};
  ReturnRealArray(r, 4, values);
}

void F_GetNumBounds(RValue& r, CInstance* self, CInstance*, int32_t, Args) {
  SetReal(r, 0);
  if (CSpineInstance* k = Own(self)) SetReal(r, k->CountBounds());
}

// The result is a flat array: the point count, the name, then two floats for each point. A
// triangle gives 3, its name and 6 coordinates, 8 items in all. An index with no polygon, or no
// skeleton, gives [0, ""], so the first two items can be read in every case.
void F_GetBounds(RValue& r, CInstance* self, CInstance*, int32_t, Args args) {
  const int32_t index = KXGI32(args, 0);
  CSpineInstance* k = Own(self);
  const char* name = nullptr;
  int32_t points = 0;
  const float* floats = nullptr;
  std::vector<RealOrString> items;
  if (k && k->GetBoundsPolygon(index, &name, &points, &floats)) {
    // In each item a null text marks a number and a non-null text marks a string, whose numeric
    // half is then ignored.
    items.push_back({(double)points, nullptr});
    items.push_back({0, name});
    // The floats are only borrowed from the skeleton, so they are copied and not freed, unlike the
    // array from GetEventFrames.
    for (int32_t i = 0; i < points * 2; ++i) items.push_back({floats[i], nullptr});
  } else {
    items = {{0, nullptr}, {0, ""}};
  }
  ReturnRealOrStringArray(r, (int32_t)items.size(), items.data());
}

void F_FindSlot(RValue& r, CInstance* self, CInstance*, int32_t, Args args) {
  const float x = KXGF(args, 0), y = KXGF(args, 1);
  const int32_t list = KXGId(args, 2);
  // The names come back through the list; the result is a new empty array.
  RValue_Release(&r);
  // Set before the checks below, so every way out returns an array of its own.
  RValue_SetArray(&r, RefArray_New());
  // The list is checked before the instance, so a bad list id raises its error even when no
  // instance is calling.
  if (!ListExists(list) || !self) return;
  // The search goes through the sprite and not the skeleton directly. The instance is passed along
  // with the point, and a sprite index that names nothing leaves the list untouched.
  if (const CSprite* sprite = SpriteTable_Get(self->spriteIndex)) sprite->FindSkeletonSlots(self, list, x, y);
}

// ---- Lists of a sprite's names --------------------------------------------------------------

// True when the names were listed.
template <void (CSpineSpriteData::*List)(int32_t) const>
bool ListNames(RValue& r, Args args, const char* notSkeleton) {
  // This -1 stays as the result unless the caller replaces it. The return value, not the result,
  // tells the caller whether the list was filled.
  SetReal(r, -1);
  const CSprite* sprite = SkeletalSprite(KXGId(args, 0));
  if (!sprite) {
    // The message is passed as an argument to a fixed format, so its text is not parsed for format
    // codes. The return below ends the routine should VM_Error come back.
    VM_Error("%s", notSkeleton);
    return false;
  }
  const int32_t list = KXGId(args, 1);
  // The sprite has been checked by now, so the list error is raised only for a valid skeletal
  // sprite. A skeletal sprite can still have no data loaded, and the member call below needs it.
  if (!ListExists(list) || !sprite->skeletonData) return false;
  (sprite->skeletonData->*List)(list);
  return true;
}

// The returned bool is dropped, so the script sees -1 even when the names were listed. The skin,
// bone and slot lists do the same; scripts must look at the list itself.
void F_AnimationList(RValue& r, CInstance*, CInstance*, int32_t, Args args) {
  ListNames<&CSpineSpriteData::ListAnimations>(r, args, "skeleton_animation_list: Sprite is not a Skeleton");
}
void F_SkinList(RValue& r, CInstance*, CInstance*, int32_t, Args args) {
  ListNames<&CSpineSpriteData::ListSkins>(r, args, "skeleton_skin_list: Sprite is not a Skeleton");
}
void F_BoneList(RValue& r, CInstance*, CInstance*, int32_t, Args args) {
  ListNames<&CSpineSpriteData::ListBones>(r, args, "skeleton_bone_list: Sprite is not a Skeleton");
}
void F_SlotList(RValue& r, CInstance*, CInstance*, int32_t, Args args) {
  ListNames<&CSpineSpriteData::ListSlots>(r, args, "skeleton_slot_list: Sprite is not a Skeleton");
}
void F_SlotData(RValue& r, CInstance*, CInstance*, int32_t, Args args) {
  // The only one of the five sprite lists that turns success into a result of 1.
  if (ListNames<&CSpineSpriteData::ListSlotData>(r, args, "skeleton_slot_map: Sprite is not a Skeleton")) SetReal(r, 1);
}

// ---- Drawing ----------------------------------------------------------------------------------

CSpineSpriteData* DrawnData(int32_t index) {
  const CSprite* sprite = SkeletalSprite(index);
  return sprite ? sprite->skeletonData : nullptr;
}

// The arguments the three skeleton draws share: a sprite or instance id, the animation and
// skin names, a frame or time, the transform, the colour and alpha.
struct DrawArgs {
  // A sprite index for draw_skeleton and draw_skeleton_time, but an instance id for
  // draw_skeleton_instance, which must not pass it to DrawnData.
  int32_t index;
  const char* animation;
  const char* skin;
  // The first of these is a frame or a time depending on which draw reads it; the struct does not
  // record which.
  float when, x, y, xscale, yscale, rotation;
  uint32_t colour;
  float alpha;
};

// draw_skeleton reads its frame as an integer, the others as a real.
DrawArgs ReadDrawArgs(Args args, bool integerFrame) {
  DrawArgs d;
  d.index = KXGId(args, 0);
  d.animation = KXGS(args, 1);
  d.skin = KXGS(args, 2);
  // The integer path converts to a whole number and then back to float, so no fraction reaches
  // draw_skeleton.
  d.when = integerFrame ? (float)KXGI32(args, 3) : KXGF(args, 3);
  d.x = KXGF(args, 4), d.y = KXGF(args, 5), d.xscale = KXGF(args, 6), d.yscale = KXGF(args, 7);
  d.rotation = KXGF(args, 8);
  d.colour = (uint32_t)KXGI32(args, 9);
  d.alpha = KXGF(args, 10);
  return d;
}

void F_DrawSkeleton(RValue& r, CInstance* self, CInstance*, int32_t, Args args) {
  SetReal(r, -1);
  const DrawArgs d = ReadDrawArgs(args, true);
  CSpineSpriteData* data = DrawnData(d.index);
  if (!data) return;
  // The calling instance is handed over only when it shows the very sprite being drawn. If an
  // instance with sprite 5 draws sprite 8, the owner is null and the draw is not linked to that
  // instance.
  CInstance* owner = self && self->spriteIndex == d.index ? self : nullptr;
  data->DrawWithAnimation(d.animation, d.skin, d.colour, owner, d.when, d.x, d.y, d.xscale, d.yscale, d.rotation,
                          d.alpha);
}

// Takes no account of the calling instance, so there is no owner to pass as in draw_skeleton. The
// result is -1 whether or not something was drawn, as in the other draws.
void F_DrawSkeletonTime(RValue& r, CInstance*, CInstance*, int32_t, Args args) {
  SetReal(r, -1);
  const DrawArgs d = ReadDrawArgs(args, false);
  if (CSpineSpriteData* data = DrawnData(d.index))
    data->DrawAtTime(d.animation, d.skin, d.colour, d.when, d.x, d.y, d.xscale, d.yscale, d.rotation, d.alpha);
}

void F_DrawSkeletonInstance(RValue& r, CInstance*, CInstance*, int32_t, Args args) {
  SetReal(r, -1);
  const DrawArgs d = ReadDrawArgs(args, false);
  // A negative id skips the lookup and is reported like one that is not found.
  CInstance* instance = d.index >= 0 ? InstanceMap_Find(d.index) : nullptr;
  if (!instance)
    return (void)g_pReleaseConsole->Output("skeleton_draw_instance: could not find specified instance %d\n", d.index);
  // The skeleton comes from the instance that was named, not from the caller. Asking for it may
  // create it, so this draw can be what first gives that instance a skeleton.
  CSpineInstance* source = CInstance_GetSkeleton(instance);
  if (!source)
    return (void)g_pReleaseConsole->Output("skeleton_draw_instance: specified instance %d does not have skeleton data\n",
                                           d.index);
  // Two objects take part: the data of the instance's current sprite does the drawing, and the
  // instance's own skeleton is its source. The sprite index must therefore come from the instance,
  // since d.index is an instance id here.
  if (CSpineSpriteData* data = DrawnData(instance->spriteIndex))
    data->DrawFromInstance(source, d.animation, d.skin, d.colour, d.when, d.x, d.y, d.xscale, d.yscale, d.rotation,
                           d.alpha);
}

void F_DrawSkeletonCollision(RValue& r, CInstance*, CInstance*, int32_t, Args args) {
  SetReal(r, -1);
  const int32_t index = KXGId(args, 0);
  const char* animation = KXGS(args, 1);
  const float frame = KXGF(args, 2), x = KXGF(args, 3), y = KXGF(args, 4), xscale = KXGF(args, 5),
              yscale = KXGF(args, 6), rotation = KXGF(args, 7);
  KXGI32(args, 8);  // read as the others are, and without effect
  // Non-null data proves that the sprite exists, so the second lookup by the same index in the
  // call below finds it again.
  if (CSpineSpriteData* data = DrawnData(index))
    data->DrawCollisionAt(animation, SpriteTable_Get(index), frame, x, y, xscale, yscale, rotation);
}

void F_EnableBlendModes(RValue& r, CInstance*, CInstance*, int32_t, Args args) {
  SetReal(r, -1);
  // One global switch for the whole program, not a setting of an instance or sprite. It holds
  // until the next call, and the routine returns -1, not the previous state.
  g_SkeletonBlendModes = KXGB(args, 0);
}

void F_GetEnableBlendModes(RValue& r, CInstance*, CInstance*, int32_t, Args) {
  SetReal(r, g_SkeletonBlendModes ? 1 : 0);
}

}  // namespace

// Registers the routines above under their script names. Each row pairs a name with a handler and
// an argument count. A handler may serve several rows: the colour and color spellings share one,
// and F_AnimationGet is entered with counts 0 and 1, which its argc test tells apart.
void Sprite_AddSkeletonBuiltins() {
  // Static, so the rows outlive this call. The array is passed whole with no separate count, so a
  // new row needs no other change in this function.
  static const BuiltinRow kRows[] = {
      {"skeleton_animation_set", F_AnimationSet, 1},
      {"skeleton_animation_set_ext", F_AnimationSetExt, 2},
      {"skeleton_animation_get", F_AnimationGet, 0},
      {"skeleton_animation_get_ext", F_AnimationGet, 1},
      {"skeleton_animation_get_duration", F_AnimationGetDuration, 1},
      {"skeleton_animation_get_frames", F_AnimationGetFrames, 1},
      {"skeleton_animation_clear", F_AnimationClear, 1},
      {"skeleton_animation_get_frame", F_AnimationGetFrame, 1},
      {"skeleton_animation_set_frame", F_AnimationSetFrame, 2},
      {"skeleton_animation_mix", F_AnimationMix, 3},
      {"skeleton_animation_get_event_frames", F_AnimationGetEventFrames, 2},
      {"skeleton_skin_set", F_SkinSet, 2},
      {"skeleton_skin_get", F_SkinGet, 2},
      {"skeleton_attachment_set", F_AttachmentSet, 2},
      {"skeleton_attachment_get", F_AttachmentGet, 2},
      {"skeleton_attachment_create", F_AttachmentCreate, 8},
      {"skeleton_attachment_create_colour", F_AttachmentCreateColour, 10},
      {"skeleton_attachment_create_color", F_AttachmentCreateColour, 10},
      {"skeleton_slot_colour_set", F_SlotColourSet, 3},
      {"skeleton_slot_color_set", F_SlotColourSet, 3},
      {"skeleton_slot_colour_get", F_SlotColourGet, 1},
      {"skeleton_slot_color_get", F_SlotColourGet, 1},
      {"skeleton_slot_alpha_get", F_SlotAlphaGet, 1},
      {"skeleton_slot_data_instance", F_SlotDataInstance, 1},
      {"skeleton_collision_draw_set", F_CollisionDrawSet, 1},
      {"skeleton_bone_data_get", F_BoneOp<GetBoneData>, 2},
      {"skeleton_bone_data_set", F_BoneOp<SetBoneData>, 2},
      {"skeleton_bone_state_get", F_BoneOp<GetBoneState>, 2},
      {"skeleton_bone_state_set", F_BoneOp<SetBoneState>, 2},
      {"skeleton_get_minmax", F_GetMinMax, 0},
      {"skeleton_get_num_bounds", F_GetNumBounds, 0},
      {"skeleton_get_bounds", F_GetBounds, 1},
      {"skeleton_find_slot", F_FindSlot, 3},
      {"skeleton_animation_list", F_AnimationList, 2},
      {"skeleton_skin_list", F_SkinList, 2},
      {"skeleton_bone_list", F_BoneList, 2},
      {"skeleton_slot_list", F_SlotList, 2},
      {"skeleton_slot_data", F_SlotData, 2},
      {"draw_skeleton", F_DrawSkeleton, 11},
      {"draw_skeleton_time", F_DrawSkeletonTime, 11},
      {"draw_skeleton_instance", F_DrawSkeletonInstance, 4},
      {"draw_skeleton_collision", F_DrawSkeletonCollision, 9},
      {"draw_enable_skeleton_blendmodes", F_EnableBlendModes, 1},
      {"draw_get_enable_skeleton_blendmodes", F_GetEnableBlendModes, 0},
  };
  BuiltinTable_AddRows(kRows);
}
