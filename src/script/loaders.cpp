// Script-callable loading of script and data items: a label or one key into the script store, and the
// data items of a label handed to a script function.
#include "platform/content/content_system.h"
#include "platform/lua/bind.h"
#include "script/content_ops.h"
#include "script/data_asset.h"
#include "script/main.h"

namespace rh::script {

namespace {
using Loaded = engine::Op<content::ContentSystem::ObjectPtr>;
using Locations = engine::Op<std::vector<content::LocationPtr>>;

// The routine of LoadLuaFromLabel; its state is its own.
engine::Routine loadLabel(engine::Ref<Main> self, content::ContentSystem* content, std::string label,
                          lua::Function callback) {
    Locations answer = content ? content->locations(label) : failedOp<std::vector<content::LocationPtr>>();
    co_await answer;
    auto releaseAnswer = lua::releaseOnExit(answer);  // after the callback, also when it raises
    // Shared with the completions, which may outlive this frame's locals only if the routine is stopped.
    struct Pending {
        int count = 0;
        bool success = true;
    };
    auto pending = std::make_shared<Pending>();
    if (!ok(answer)) {
        pending->success = false;  // no list: report failure rather than leave the script waiting
    } else {
        for (const auto& loc : answer.result()) {
            if (loc->resourceType != content::ResourceType::DataAsset) continue;
            ++pending->count;
            Loaded load = content->loadAsset(loc->primaryKey, content::ResourceType::DataAsset);
            load.Completed([self, pending, key = loc->primaryKey](Loaded& op) {
                --pending->count;
                auto asset = succeeded<DataAsset>(op);
                Main* m = self.get();
                if (asset && m) {
                    m->LoadLua(std::make_shared<Bytes>(*asset->Data()), key);
                } else {
                    pending->success = false;
                }
                op.Release();
            });
        }
    }
    while (pending->count > 0) co_await engine::NextFrame{};
    if (callback) {
        callback.call(pending->success);
        callback.Release();
    }
}
}  // namespace

void Main::LoadLuaFromLabel(const std::string& label, lua::Function callback) {
    StartRoutine(loadLabel(ref(), content, label, std::move(callback)));
}

void Main::LoadLuaFromKey(const std::string& key, lua::Function callback) {
    Loaded load = content ? content->loadAsset(key, content::ResourceType::DataAsset)
                          : failedOp<content::ContentSystem::ObjectPtr>();
    engine::Ref<Main> self = ref();
    load.Completed([self, key, callback](Loaded& op) mutable {
        auto releaseLoad = lua::releaseOnExit(op);  // after the callback, also when it raises
        bool stored = false;
        if (auto asset = succeeded<DataAsset>(op); asset && self) {
            self->LoadLua(std::make_shared<Bytes>(*asset->Data()), key);
            stored = true;
        }
        if (callback) {
            callback.call(key, stored);
            callback.Release();
        }
    });
}

void Main::LoadProtoFromLabel(const std::string& label, lua::Function proto) {
    using Items = engine::Op<std::vector<content::ContentSystem::ObjectPtr>>;
    Items load = content ? content->loadAssets(label, content::ResourceType::DataAsset)
                         : failedOp<std::vector<content::ContentSystem::ObjectPtr>>();
    load.Completed([proto](Items& op) mutable {
        // Released in this order whether or not proto is called or raises: proto, then the label's load.
        auto release = lua::releaseOnExit(proto, op);
        if (ok(op) && proto) {
            std::vector<std::shared_ptr<DataAsset>> items;
            for (const auto& obj : op.result()) {
                if (auto asset = std::dynamic_pointer_cast<DataAsset>(obj)) items.push_back(std::move(asset));
            }
            proto.call(items);  // the items are alive during this call only
        }
    });
}

}  // namespace rh::script
