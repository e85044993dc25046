/*
 * Keeps the world's contacts in step with the broad phase. UpdatePairs reports overlapping proxies
 * to AddPair, which makes at most one contact per pair of fixture children and links it into the
 * world list and, through its two edges, into both bodies' lists. Collide then walks the world
 * list, destroys contacts that the filter or the fat boxes no longer support, and updates the
 * others that have an active body. Destroy undoes AddPair's links and count, so lists and
 * m_contactCount agree.
 */
#include "physics/engine/contact_manager.h"

#include "physics/engine/body.h"
#include "physics/engine/contact.h"
#include "physics/engine/fixture.h"
#include "physics/engine/intrusive_list.h"
#include "physics/engine/world_callbacks.h"

namespace PhysicsEngine {

b2ContactFilter b2_defaultFilter;
b2ContactListener b2_defaultListener;

namespace {

using ContactList = b2List<b2Contact, &b2Contact::m_prev, &b2Contact::m_next>;
using EdgeList = b2List<b2ContactEdge, &b2ContactEdge::prev, &b2ContactEdge::next>;

}  // namespace

b2ContactManager::b2ContactManager() : m_contactFilter(&b2_defaultFilter), m_contactListener(&b2_defaultListener) {}

void b2ContactManager::AddPair(void* proxyUserDataA, void* proxyUserDataB) {
  b2FixtureProxy* proxyA = (b2FixtureProxy*)proxyUserDataA;
  b2FixtureProxy* proxyB = (b2FixtureProxy*)proxyUserDataB;
  b2Fixture* fixtureA = proxyA->fixture;
  b2Fixture* fixtureB = proxyB->fixture;
  int32 indexA = proxyA->childIndex;
  int32 indexB = proxyB->childIndex;
  b2Body* bodyA = fixtureA->GetBody();
  b2Body* bodyB = fixtureB->GetBody();

  // Fixtures of one body move together and must not push each other.
  if (bodyA == bodyB) return;

  // The broad phase may report a pair that already has its contact.
  for (b2ContactEdge* edge = bodyB->GetContactList(); edge; edge = edge->next) {
    // Two bodies can share several contacts, one per pair of fixture children, so a matching body
    // alone is no duplicate. Both orders are compared because Create may have swapped the
    // fixtures.
    if (edge->other != bodyA) continue;
    b2Contact* c = edge->contact;
    b2Fixture* fA = c->m_fixtureA;
    b2Fixture* fB = c->m_fixtureB;
    int32 iA = c->m_indexA;
    int32 iB = c->m_indexB;
    if (fA == fixtureA && fB == fixtureB && iA == indexA && iB == indexB) return;
    if (fA == fixtureB && fB == fixtureA && iA == indexB && iB == indexA) return;
  }

  if (!bodyB->ShouldCollide(bodyA)) return;
  if (m_contactFilter && !m_contactFilter->ShouldCollide(fixtureA, fixtureB)) return;

  b2Contact* c = b2Contact::Create(fixtureA, indexA, fixtureB, indexB, m_allocator);
  // Nothing is linked or counted yet, so a null contact needs no undoing.
  if (c == nullptr) return;

  // The kind may have taken the fixtures in the other order.
  fixtureA = c->m_fixtureA;
  fixtureB = c->m_fixtureB;
  bodyA = fixtureA->GetBody();
  bodyB = fixtureB->GetBody();

  ContactList::PushFront(c, &m_contactList);

  c->m_nodeA.contact = c;
  c->m_nodeA.other = bodyB;
  EdgeList::PushFront(&c->m_nodeA, &bodyA->m_contactList);
  c->m_nodeB.contact = c;
  c->m_nodeB.other = bodyA;
  EdgeList::PushFront(&c->m_nodeB, &bodyB->m_contactList);

  // A new solid contact wakes both bodies so that they respond to it; a sensor on either side
  // leaves sleep as it is.
  if (!fixtureA->IsSensor() && !fixtureB->IsSensor()) {
    bodyA->SetAwake(true);
    bodyB->SetAwake(true);
  }
  ++m_contactCount;
}

void b2ContactManager::FindNewContacts() { m_broadPhase.UpdatePairs(this); }

void b2ContactManager::Destroy(b2Contact* c) {
  b2Body* bodyA = c->m_fixtureA->GetBody();
  b2Body* bodyB = c->m_fixtureB->GetBody();

  // The event precedes the unlinking, so the listener still sees a contact that is in its lists.
  if (m_contactListener && c->IsTouching()) m_contactListener->EndContact(c);

  ContactList::Unlink(c, &m_contactList);
  EdgeList::Unlink(&c->m_nodeA, &bodyA->m_contactList);
  EdgeList::Unlink(&c->m_nodeB, &bodyB->m_contactList);

  b2Contact::Destroy(c, m_allocator);
  --m_contactCount;
}

void b2ContactManager::Collide() {
  b2Contact* c = m_contactList;
  while (c) {
    b2Fixture* fixtureA = c->m_fixtureA;
    b2Fixture* fixtureB = c->m_fixtureB;
    int32 indexA = c->m_indexA;
    int32 indexB = c->m_indexB;
    b2Body* bodyA = fixtureA->GetBody();
    b2Body* bodyB = fixtureB->GetBody();

    // The flag requests one new filter check; it is cleared on a pass, so later steps skip the
    // filters.
    if (c->m_flags & b2Contact::e_filterFlag) {
      if (!bodyB->ShouldCollide(bodyA) ||
          (m_contactFilter && !m_contactFilter->ShouldCollide(fixtureA, fixtureB))) {
        b2Contact* dead = c;
        // The successor must be read before Destroy unlinks and frees the contact.
        c = dead->GetNext();
        Destroy(dead);
        continue;
      }
      c->m_flags &= ~b2Contact::e_filterFlag;
    }

    bool activeA = bodyA->IsAwake() && bodyA->m_type != b2_staticBody;
    bool activeB = bodyB->IsAwake() && bodyB->m_type != b2_staticBody;
    // A pair that is all asleep or static keeps its state as it was.
    if (!activeA && !activeB) {
      c = c->GetNext();
      continue;
    }

    int32 proxyIdA = fixtureA->m_proxies[indexA].proxyId;
    int32 proxyIdB = fixtureB->m_proxies[indexB].proxyId;
    if (!m_broadPhase.TestOverlap(proxyIdA, proxyIdB)) {
      b2Contact* dead = c;
      c = dead->GetNext();
      Destroy(dead);
      continue;
    }

    c->Update(m_contactListener);
    c = c->GetNext();
  }
}

}  // namespace PhysicsEngine
