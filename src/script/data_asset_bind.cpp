// DataAsset as scripts see it: `Data` (bytes) and `text`, both readable and writable.
#include "platform/lua/bind.h"
#include "script/data_asset.h"
#include "script/main_bind.h"

namespace rh::script {

void bindDataAsset(lua::State& s) {
    lua::Class<DataAsset>(s, "DataAsset")
        .base<engine::Object>()
        .constructor([] { return std::make_shared<DataAsset>(); })
        .property("Data", &DataAsset::Data, &DataAsset::setData)
        .property("text", &DataAsset::text, &DataAsset::setText);
}

}  // namespace rh::script
