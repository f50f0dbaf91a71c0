/*
 * Registers how content items of type DataAsset become objects: one function builds a new asset
 * from an item's name and bytes, another puts new bytes into an existing one.
 */
#include "script/data_asset.h"

#include "platform/content/content_system.h"

namespace rh::script {

void registerContentTypes(content::ContentSystem& content) { registerContentTypes(content.factories()); }

void registerContentTypes(content::AssetFactories& factories) {
    factories.set(content::ResourceType::DataAsset,
                            {nullptr,
                             [](const content::Bytes& bytes, const content::Location& loc,
                                const content::AssetDependencies&) -> std::shared_ptr<engine::Object> {
                                 return std::make_shared<DataAsset>(content::assetNameOf(loc), bytes);
                             },
                             [](engine::Object& o, const content::Bytes& bytes) {
                                 auto* d = dynamic_cast<DataAsset*>(&o);
                                 // The asset gets a fresh copy under a new pointer, so the object
                                 // stays the same for its holders, while anyone who kept the old
                                 // Data() pointer still sees the old bytes.
                                 if (d) d->setData(std::make_shared<Bytes>(bytes));
                                 return d != nullptr;
                             }});
}

}  // namespace rh::script
