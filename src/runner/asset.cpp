// Assets by name. Each resource table joins the search as its loader lands; until then no
// name is an asset.
#include "runner/asset.h"

int32_t Asset_FindByName(const char*, int32_t* kind) {
  if (kind) *kind = -1;
  return -1;
}
