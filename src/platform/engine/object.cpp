// Object identity and the two destruction entry points.
#include "platform/engine/object.h"

#include <atomic>
#include <stdexcept>

#include "platform/engine/player.h"

namespace rh::engine {

namespace {
std::atomic<int64_t> g_nextInstanceId{1};

int32_t takeInstanceIds(int32_t count) {
    int64_t id = g_nextInstanceId.fetch_add(count, std::memory_order_relaxed);
    // Ids are never reused, so running out of them cannot be papered over by wrapping around.
    if (id + count - 1 > INT32_MAX) throw std::overflow_error("engine object instance ids exhausted");
    return static_cast<int32_t>(id);
}
int32_t takeInstanceId() { return takeInstanceIds(1); }
}  // namespace

Object::Object(std::string name) : m_instanceId(takeInstanceId()), m_name(std::move(name)) {}

Object::~Object() = default;

int32_t Object::newInstanceId() { return takeInstanceId(); }
int32_t Object::newInstanceIds(int32_t count) { return takeInstanceIds(count < 1 ? 1 : count); }

int32_t Object::hashOfId(int32_t id) {
    // The 32-bit finaliser of MurmurHash3: a bijection, so distinct ids keep distinct hashes.
    uint32_t h = static_cast<uint32_t>(id);
    h ^= h >> 16;
    h *= 0x85ebca6bu;
    h ^= h >> 13;
    h *= 0xc2b2ae35u;
    h ^= h >> 16;
    return static_cast<int32_t>(h);
}

int32_t Object::GetHashCode() const { return hashOfId(m_instanceId); }

void Object::destroyNow() { markDestroyed(); }

void Object::Destroy(const std::shared_ptr<Object>& obj) {
    if (!obj || obj->destroyed()) return;
    if (Player* p = Player::current()) {
        p->queueDestroy(obj);
        return;
    }
    DestroyImmediate(obj);
}

void Object::DestroyImmediate(const std::shared_ptr<Object>& obj) {
    if (!obj || obj->destroyed()) return;
    std::shared_ptr<Object> keep = obj;  // callbacks may drop the owner's reference
    keep->destroyNow();
}

}  // namespace rh::engine
