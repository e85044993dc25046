/*
 * Holds one copy of the platform's hook table, replaced whole on installation.
 */
#include "services/service_hooks.h"

namespace {
ServiceHooks s_Hooks;
}

void Services_InstallHooks(const ServiceHooks& hooks) { s_Hooks = hooks; }
const ServiceHooks& Services_Hooks() { return s_Hooks; }
