/*
 * Holds one process-wide link record, copied on installation, read by reference.
 */
#include "value/language_link.h"

namespace {
ValueLanguageLink s_Link;
}  // namespace

void Value_SetLanguageLink(const ValueLanguageLink& link) { s_Link = link; }
const ValueLanguageLink& Value_LanguageLink() { return s_Link; }
