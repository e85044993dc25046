// The contact manager: the broad phase, the world's contact list and the filter and listener
// in force. New broad-phase pairs become contacts (no event yet); Collide updates every
// contact once per step and destroys those whose fat boxes parted or whose filter now
// refuses them. A null listener silences every event.
#pragma once

#include "physics/engine/broad_phase.h"

namespace PhysicsEngine {

class b2BlockAllocator;
class b2Contact;
class b2ContactFilter;
class b2ContactListener;

extern b2ContactFilter b2_defaultFilter;
extern b2ContactListener b2_defaultListener;

class b2ContactManager {
 public:
  b2ContactManager();
  b2ContactManager(const b2ContactManager&) = delete;
  b2ContactManager& operator=(const b2ContactManager&) = delete;

  // The broad phase's callback: the user data of two overlapping proxies (b2FixtureProxy).
  void AddPair(void* proxyUserDataA, void* proxyUserDataB);
  void FindNewContacts();
  // EndContact first when the contact was touching.
  void Destroy(b2Contact* c);
  void Collide();

  b2BroadPhase m_broadPhase;
  b2Contact* m_contactList = nullptr;
  int32 m_contactCount = 0;
  b2ContactFilter* m_contactFilter;
  b2ContactListener* m_contactListener;
  b2BlockAllocator* m_allocator = nullptr;
};

}  // namespace PhysicsEngine
