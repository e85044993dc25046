// Live instances.
#pragma once

void CInstance_FreeAll();  // deletes every instance of the instance-id map
