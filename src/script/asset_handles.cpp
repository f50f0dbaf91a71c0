// Asset handles: loads kept alive under load-handle ids until the script releases them, tracked template
// instances, and the unload of unused assets.
#include "platform/content/content_system.h"
#include "platform/engine/random_id.h"
#include "platform/lua/bind.h"
#include "script/content_ops.h"
#include "script/main.h"

namespace rh::script {

namespace {
using Loaded = engine::Op<content::ContentSystem::ObjectPtr>;
using LoadedAll = engine::Op<std::vector<content::ContentSystem::ObjectPtr>>;
}  // namespace

// The pattern of every load: the id first, the entry stored before the completion is attached (a finished
// load completes inside Completed), then the id returned. The completion never releases the load.
template <class T>
int64_t loadUnderId(Main& main, std::optional<content::ResourceType> type, const std::string& key,
                    lua::Function callback) {
    int64_t id = engine::randomId();
    // Without a content system the load is an already failed one, yet it is stored and gets an id
    // like any other, so the script's release path stays the same.
    Loaded load = main.content ? main.content->loadAsset(key, type) : failedOp<content::ContentSystem::ObjectPtr>();
    main._loadHandle[id] = engine::AnyOp(load);
    // The callback gets the id as its second argument because it can run before this function has
    // returned the id. Only values are captured, so the completion doesn't need Main to exist.
    load.Completed([id, key, callback](Loaded& op) mutable {
        logFailedLoad(key, op);
        // An asset that loaded but is not a T also gives null, and in that case no error line is
        // logged.
        std::shared_ptr<T> first = succeeded<T>(op);
        if (callback) {
            callback.call(first, id);
            callback.Release();
        }
    });
    return id;
}

int64_t Main::LoadAudio(const std::string& key, lua::Function callback) {
    return loadUnderId<content::AudioClip>(*this, content::ResourceType::AudioClip, key, std::move(callback));
}

int64_t Main::LoadAtlas(const std::string& key, lua::Function callback) {
    return loadUnderId<content::SpriteAtlas>(*this, content::ResourceType::SpriteAtlas, key, std::move(callback));
}

int64_t Main::LoadSpriteAsset(const std::string& key, lua::Function callback) {
    return loadUnderId<content::SpriteAsset>(*this, content::ResourceType::SpriteAsset, key, std::move(callback));
}

int64_t Main::LoadObject(const std::string& key, lua::Function callback) {
    return loadUnderId<engine::Object>(*this, std::nullopt, key, std::move(callback));  // any type
}

// The clips arrive as a one-element array whose element is the array of every clip of the label.
int64_t Main::LoadAudioFromLabel(const std::string& label, lua::Function callback) {
    int64_t id = engine::randomId();
    LoadedAll load = content ? content->loadAssets(label, content::ResourceType::AudioClip)
                             : failedOp<std::vector<content::ContentSystem::ObjectPtr>>();
    _loadHandle[id] = engine::AnyOp(load);
    load.Completed([id, label, callback](LoadedAll& op) mutable {
        logFailedLoad(label, op);
        // Stays empty when the load fails, which differs from a label without clips: that gives
        // one element holding an empty array.
        std::optional<std::vector<std::vector<std::shared_ptr<content::AudioClip>>>> clips;
        if (ok(op)) {
            std::vector<std::shared_ptr<content::AudioClip>> all;
            for (const auto& obj : op.result()) {
                if (auto clip = std::dynamic_pointer_cast<content::AudioClip>(obj)) all.push_back(std::move(clip));
            }
            // This is the count-and-value constructor: a label with two clips and one other object
            // gives an outer array of size 1 whose element has size 2.
            clips.emplace(1, std::move(all));
        }
        if (callback) {
            callback.call(clips, id);
            callback.Release();
        }
    });
    return id;
}

// An unknown or already released id does nothing, so releasing twice is harmless. The entry is
// released before the erase, which invalidates the iterator.
void Main::ReleaseLoadHandle(int64_t id) {
    auto it = _loadHandle.find(id);
    if (it == _loadHandle.end()) return;
    it->second.Release();
    _loadHandle.erase(it);
}

void Main::ReleaseLoadHandle() {
    for (auto& [id, load] : _loadHandle) load.Release();
    _loadHandle.clear();
}

// Unlike the loads, this returns no id and stores nothing in _loadHandle; the script gives the
// instance back through ReleaseInstance.
void Main::Instantiate(const std::string& key, engine::Transform* parent, lua::Function callback) {
    using Made = engine::Op<std::shared_ptr<engine::GameObject>>;
    Made made = content ? content->instantiate(key, parent, false) : failedOp<std::shared_ptr<engine::GameObject>>();
    engine::Ref<Main> self = ref();
    made.Completed([self, key, callback](Made& op) mutable {
        // Main may be gone by now; then only the logging is skipped and the callback still runs.
        if (Main* m = self.get()) m->logFailedInstance(key, op);
        if (callback) {
            if (ok(op) && op.result()) {
                callback.call(op.result());
            } else {
                callback.call();  // no arguments on failure
            }
            callback.Release();
        }
    });
}

// Logs a failing key once per Main: insert reports false for a key already in m_failedTemplates,
// so repeated attempts stay quiet. An operation released early is not counted as a failure.
void Main::logFailedInstance(const std::string& key, const engine::Op<std::shared_ptr<engine::GameObject>>& op) {
    if (!op.valid() || op.status() != engine::OpStatus::Failed) return;
    if (!m_failedTemplates.insert(key).second) return;
    std::string reason = op.error();
    // With key "ui/a" the first 6 characters are compared with "ui/a: ", so "ui/a: missing"
    // becomes "missing". A reason shorter than that compares unequal and is kept whole.
    if (reason.compare(0, key.size() + 2, key + ": ") == 0) reason.erase(0, key.size() + 2);  // named below
    engine::Log::Error("template '" + key + "' could not be instantiated: " + reason);
}

void Main::ReleaseInstance(engine::GameObject* go) {
    if (content && go) content->releaseInstance(go);
}

void Main::UnloadUnusedAssets(lua::Function callback) {
    engine::Op<bool> unload = content ? content->unloadUnusedAssets() : failedOp<bool>();
    unload.Completed([callback](engine::Op<bool>& op) mutable {
        if (callback) {
            // ok() comes first so that result() is read only after success; a failed unload
            // reports false.
            callback.call(ok(op) && op.result());
            callback.Release();
        }
        // No id holds this operation, so the completion releases it itself, with or without a
        // callback.
        op.Release();
    });
}

}  // namespace rh::script
