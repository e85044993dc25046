// The atlas text reader: pages and regions, the page hooks, region uvs (rotated ones too),
// attachments made at run time, and refusals of damaged texts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "skeleton/spine_support.h"

namespace {

// Shared by the recording hooks and the tests. It outlives a single test, so it is cleared before
// each run of calls that gets compared or counted.
std::vector<std::string> s_HookCalls;

// Logs the call, then leaves a number on the page in place of a texture. RecordDispose prints that
// number, so a matching pair shows that the page kept its own handle from load to disposal.
void RecordCreate(spAtlasPage* page, const char* path) {
  s_HookCalls.push_back(std::string("create ") + path);
  // Taken after the push, so the first page after a clear gets 1 and the handle is never null.
  page->rendererObject = (void*)(intptr_t)(s_HookCalls.size());
}
void RecordDispose(spAtlasPage* page) {
  s_HookCalls.push_back("dispose " + page->name + " " + std::to_string((intptr_t)page->rendererObject));
}

// The hooks are installed globally, not per atlas, so they must come off again even when an ASSERT
// leaves the test early; the destructor covers that. Declare it first in a test, before anything
// whose calls should be logged.
struct HookScope {
  HookScope() {
    s_HookCalls.clear();
    spHooks hooks;
    hooks.createTexture = RecordCreate;
    hooks.disposeTexture = RecordDispose;
    spHooks_install(hooks);
  }
  ~HookScope() { spHooks_install(spHooks{}); }
};

TEST(SpineAtlas, PagesAndRegionsAreReadWithTheirHooksInPageOrder) {
  HookScope hooks;
  std::string text = SpineTestText("two_pages.atlas");
  spAtlas* atlas = spAtlas_create(text.data(), (int32_t)text.size(), "art", nullptr);
  ASSERT_NE(atlas, nullptr) << spAtlas_getError();
  // The directory and the page name are joined with a slash, and the first page in the text is
  // created first.
  EXPECT_EQ(s_HookCalls, (std::vector<std::string>{"create art/pages.png", "create art/second.png"}));

  spAtlasPage* first = atlas->pages;
  ASSERT_NE(first, nullptr);
  ASSERT_NE(first->next, nullptr);
  EXPECT_EQ(first->next->next, nullptr);
  EXPECT_EQ(first->name, "pages.png");
  EXPECT_EQ(first->width, 64);
  EXPECT_EQ(first->height, 32);
  EXPECT_EQ(first->format, SP_ATLAS_RGBA8888);
  EXPECT_EQ(first->minFilter, SP_ATLAS_LINEAR);
  EXPECT_EQ(first->magFilter, SP_ATLAS_NEAREST);
  EXPECT_EQ(first->uWrap, SP_ATLAS_REPEAT);
  EXPECT_EQ(first->vWrap, SP_ATLAS_CLAMPTOEDGE);
  EXPECT_EQ(first->next->format, SP_ATLAS_RGBA4444);
  EXPECT_EQ(first->next->uWrap, SP_ATLAS_CLAMPTOEDGE);

  spAtlasRegion* plain = spAtlas_findRegion(atlas, "plain");
  ASSERT_NE(plain, nullptr);
  // The lookup hands back the node in the atlas's own list, not a copy, and the first region read
  // heads that list.
  EXPECT_EQ(atlas->regions, plain);
  EXPECT_EQ(plain->page, first);
  EXPECT_FALSE(plain->rotate);
  EXPECT_EQ(plain->x, 2);
  EXPECT_EQ(plain->y, 4);
  EXPECT_EQ(plain->width, 10);
  EXPECT_EQ(plain->height, 6);
  EXPECT_EQ(plain->originalWidth, 12);
  EXPECT_EQ(plain->originalHeight, 8);
  EXPECT_EQ(plain->offsetX, 1);
  EXPECT_EQ(plain->offsetY, 2);
  EXPECT_EQ(plain->index, -1);
  // Edges are the place on the page divided by the page size: u2 is (2 + 10) / 64 and v2 is (4 +
  // 6) / 32. The packed size counts here, not the original 12 x 8.
  EXPECT_FLOAT_EQ(plain->u, 2.0f / 64);
  EXPECT_FLOAT_EQ(plain->v, 4.0f / 32);
  EXPECT_FLOAT_EQ(plain->u2, 12.0f / 64);
  EXPECT_FLOAT_EQ(plain->v2, 10.0f / 32);

  // stored turned: 16 wide and 8 high on the page
  spAtlasRegion* turned = spAtlas_findRegion(atlas, "turned");
  ASSERT_NE(turned, nullptr);
  EXPECT_TRUE(turned->rotate);
  EXPECT_EQ(turned->index, 3);
  EXPECT_FLOAT_EQ(turned->u, 20.0f / 64);
  EXPECT_FLOAT_EQ(turned->v, 0.0f);
  EXPECT_FLOAT_EQ(turned->u2, 36.0f / 64);
  EXPECT_FLOAT_EQ(turned->v2, 8.0f / 32);
  EXPECT_EQ(spAtlas_findRegion(atlas, "square")->page, first->next);
  EXPECT_EQ(spAtlas_findRegion(atlas, "missing"), nullptr);

  // Only the log is emptied. The handles 1 and 2 expected below come from the pages, which still
  // hold what the create hook stored.
  s_HookCalls.clear();
  spAtlas_dispose(atlas);
  EXPECT_EQ(s_HookCalls, (std::vector<std::string>{"dispose pages.png 1", "dispose second.png 2"}));
}

// Fills in the size while the page is being created, which has to happen before region uvs can be
// divided by it.
void SizeFromTexture(spAtlasPage* page, const char*) {
  page->width = 32;
  page->height = 16;
}

TEST(SpineAtlas, APageWithoutASizeLineTakesTheSizeTheCreateHookGives) {
  spHooks hooks;
  hooks.createTexture = SizeFromTexture;
  spHooks_install(hooks);
  const char text[] = "old.png\nformat: RGBA8888\nfilter: Linear,Linear\nrepeat: none\nr\n  rotate: false\n"
                      "  xy: 8, 4\n  size: 8, 4\n  orig: 8, 4\n  offset: 0, 0\n  index: -1\n";
  spAtlas* atlas = spAtlas_create(text, (int32_t)strlen(text), "", nullptr);
  // Removed straight after loading and ahead of the ASSERT, so a failed load cannot leave this
  // hook installed for later tests.
  spHooks_install(spHooks{});
  ASSERT_NE(atlas, nullptr) << spAtlas_getError();
  // With the hook's 32 x 16 page, the region at 8, 4 of size 8, 4 runs from 8/32 to 16/32 across
  // and from 4/16 to 8/16 down.
  EXPECT_FLOAT_EQ(atlas->regions->u, 0.25f);
  EXPECT_FLOAT_EQ(atlas->regions->v, 0.25f);
  EXPECT_FLOAT_EQ(atlas->regions->u2, 0.5f);
  EXPECT_FLOAT_EQ(atlas->regions->v2, 0.5f);
  spAtlas_dispose(atlas);
}

TEST(SpineAtlas, RegionAttachmentUvsFollowTheCornerOrderAndTheRotation) {
  std::string text = SpineTestText("two_pages.atlas");
  spAtlas* atlas = spAtlas_create(text.data(), (int32_t)text.size(), "", nullptr);
  ASSERT_NE(atlas, nullptr);
  // The loader looks regions up in this atlas, so the atlas has to outlive it. The tests dispose
  // in reverse: attachment, loader, atlas.
  spAttachmentLoader* loader = spAtlasAttachmentLoader_create(atlas);
  // Expected values are u, v pairs. v grows downwards on the page, so the bottom corners of
  // "plain" take the larger one, 10/32.
  struct Case {
    const char* region;
    float uvs[8];  // bottom-left, top-left, top-right, bottom-right
  } cases[] = {
      {"plain", {2 / 64.f, 10 / 32.f, 2 / 64.f, 4 / 32.f, 12 / 64.f, 4 / 32.f, 12 / 64.f, 10 / 32.f}},
      // turned a quarter counter-clockwise on the page: the image's top edge is the page's left
      {"turned", {36 / 64.f, 8 / 32.f, 20 / 64.f, 8 / 32.f, 20 / 64.f, 0, 36 / 64.f, 0}},
  };
  for (const Case& c : cases) {
    spAttachment* a = spAttachmentLoader_createAttachment(loader, nullptr, SP_ATTACHMENT_REGION, c.region, c.region);
    ASSERT_NE(a, nullptr) << c.region;
    for (int32_t i = 0; i < 8; ++i) EXPECT_FLOAT_EQ(static_cast<spRegionAttachment*>(a)->uvs[i], c.uvs[i]) << c.region << i;
    spAttachment_dispose(a);
  }
  // The name "x" differs from the path "missing" to show that the path picks the region. This
  // failure is reported on the loader, not through spAtlas_getError.
  EXPECT_EQ(spAttachmentLoader_createAttachment(loader, nullptr, SP_ATTACHMENT_REGION, "x", "missing"), nullptr);
  EXPECT_EQ(loader->error, "Region not found: missing");
  spAttachmentLoader_dispose(loader);
  spAtlas_dispose(atlas);
}

TEST(SpineAtlas, TrimmedRegionOffsetsPlaceThePackedImageInsideTheOriginal) {
  std::string text = SpineTestText("two_pages.atlas");
  spAtlas* atlas = spAtlas_create(text.data(), (int32_t)text.size(), "", nullptr);
  spAttachmentLoader* loader = spAtlasAttachmentLoader_create(atlas);
  spRegionAttachment* r = static_cast<spRegionAttachment*>(
      spAttachmentLoader_createAttachment(loader, nullptr, SP_ATTACHMENT_REGION, "plain", "plain"));
  ASSERT_NE(r, nullptr);
  // original 12 x 8 drawn 24 x 16 at (100, 50) turned 90: the packed 10 x 6 sits 1, 2 in
  r->x = 100, r->y = 50, r->width = 24, r->height = 16, r->rotation = 90;
  // The corner offsets are derived from the placement fields, so they are out of date until this
  // call follows the changes above.
  spRegionAttachment_updateOffset(r);
  // unturned: left = -12 + 2 = -10, right = -10 + 20 = 10, bottom = -8 + 4 = -4, top = -4 + 12 = 8
  const float expected[8] = {100 + 4, 50 - 10, 100 - 8, 50 - 10, 100 - 8, 50 + 10, 100 + 4, 50 + 10};
  // Compared with a tolerance because the sine and cosine of 90 degrees are not exact in floating
  // point.
  for (int32_t i = 0; i < 8; ++i) EXPECT_NEAR(r->offset[i], expected[i], 1e-4) << i;
  spAttachment_dispose(r);
  spAttachmentLoader_dispose(loader);
  spAtlas_dispose(atlas);
}

TEST(SpineAtlas, AttachmentsMadeAtRunTimeFromAnImage) {
  // Built by hand instead of read from text, so no create hook runs and the test fills in each
  // field it needs. The page and region hang off the atlas, which is disposed as one at the end.
  spAtlas* atlas = new spAtlas;
  atlas->pages = spAtlasPage_create(atlas, "frame");
  // Only compared as a number in this test, never followed as a pointer.
  atlas->pages->rendererObject = (void*)(intptr_t)7;
  atlas->pages->width = 32, atlas->pages->height = 32;
  spAtlasRegion* region = spAtlasRegion_create();
  region->name = "frame";
  // Equal packed and original sizes mean nothing was trimmed, so the offsets below are simply half
  // the size either side of the centre.
  region->width = region->originalWidth = 16;
  region->height = region->originalHeight = 8;
  // Nothing derives uvs for a hand-made region, so they are given directly: 16 of 32 across is
  // 0.5, and 8 of 32 down is 0.25.
  region->u = 0.5f, region->v = 0.25f, region->u2 = 1.0f, region->v2 = 0.5f;
  region->page = atlas->pages;
  atlas->regions = region;
  spAttachmentLoader* loader = spAtlasAttachmentLoader_create(atlas);
  spRegionAttachment* r = static_cast<spRegionAttachment*>(
      spAttachmentLoader_createAttachment(loader, nullptr, SP_ATTACHMENT_REGION, "frame", "frame"));
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->type, SP_ATTACHMENT_REGION);
  // The attachment points at its region, and the texture handle is one step further on, at the
  // region's page.
  EXPECT_EQ(static_cast<spAtlasRegion*>(r->rendererObject)->page->rendererObject, (void*)(intptr_t)7);
  r->width = 16, r->height = 8;
  spRegionAttachment_updateOffset(r);
  EXPECT_FLOAT_EQ(r->offset[SP_REGION_BLX], -8);
  EXPECT_FLOAT_EQ(r->offset[SP_REGION_BLY], -4);
  EXPECT_FLOAT_EQ(r->offset[SP_REGION_URX], 8);
  EXPECT_FLOAT_EQ(r->offset[SP_REGION_URY], 4);
  EXPECT_FLOAT_EQ(r->uvs[SP_REGION_BLX], 0.5f);
  // The bottom-left corner takes v2, 0.5, and not v, 0.25.
  EXPECT_FLOAT_EQ(r->uvs[SP_REGION_BLY], 0.5f);
  spAttachment_dispose(r);
  spAttachmentLoader_dispose(loader);
  spAtlas_dispose(atlas);
}

TEST(SpineAtlas, DamagedTextsGiveNullWithAnErrorText) {
  HookScope hooks;
  const char* cases[] = {
      "",
      "\n\n",
      "page.png\nformat: RGBA8888\nr\n  xy: 0, 0\n  size: 1, 1\n",           // no page size
      "page.png\nsize: 0, 16\n",                                                // empty page
      "page.png\nsize: 16, 99999999\n",                                         // oversized page
      "page.png\nsize: 16, 16\nr\n  xy: 0, 0\n",                                // region without size
      "page.png\nsize: 16, 16\nr\n  xy: 10, 10\n  size: 8, 8\n",                // past the page
      "page.png\nsize: 16, 16\nr\n  rotate: true\n  xy: 0, 0\n  size: 4, 20\n",  // turned past the page
      "page.png\nsize: 16, 16\nr\n  xy: a, 0\n  size: 1, 1\n",                  // mistyped number
      "page.png\nsize: 16, 16\nr\n  xy: 0\n  size: 1, 1\n",                     // one value of two
      "page.png\nsize: 16, 16\nr\n  rotate: 45\n  size: 1, 1\n",                // an angle not read
      "page.png\nsize: 16, 16\nr\n  xy 0, 0\n  size: 1, 1\n",                   // no colon
      "page.png\nsize: 16, 16\nr\n  xy: 0, 0\n  size: 1, 1\n  orig: 0, 1\n",    // no original size
      "page.png\nsize: 16, 16\nr\n  xy: 0, 0\n  size: 99999999999, 1\n",        // number too long
  };
  for (const char* text : cases) {
    // Cleared for each text so that the counts below belong to it alone.
    s_HookCalls.clear();
    spAtlas* atlas = spAtlas_create(text, (int32_t)strlen(text), "", nullptr);
    EXPECT_EQ(atlas, nullptr) << text;
    EXPECT_STRNE(spAtlas_getError(), "") << text;
    // every page the create hook saw was disposed again
    size_t creates = 0, disposes = 0;
    // Position 0 makes rfind a prefix test. The conditional picks which counter is incremented;
    // the recorders log just two kinds of call, so whatever is not a create is a dispose. A text
    // refused before any page passes as 0 and 0.
    for (const std::string& call : s_HookCalls) (call.rfind("create", 0) == 0 ? creates : disposes)++;
    EXPECT_EQ(creates, disposes) << text;
  }
  // a text cut inside a region ends in a refusal too, at every length
  std::string whole = SpineTestText("two_pages.atlas");
  // Covers lengths from 0 up to one byte short of the whole. A cut may still leave a readable
  // atlas, so null is not demanded, only an error text whenever null comes back.
  for (size_t cut = 0; cut < whole.size(); ++cut) {
    std::vector<char> piece(whole.begin(), whole.begin() + cut);  // exact size: a read past it is seen
    spAtlas* atlas = spAtlas_create(piece.data(), (int32_t)piece.size(), "", nullptr);
    if (!atlas) {
      EXPECT_STRNE(spAtlas_getError(), "") << cut;
    }
    // Also reached with null after a refusal, so the loop depends on spAtlas_dispose accepting it.
    spAtlas_dispose(atlas);
  }
}

}  // namespace
