// DataAsset: the content item of every script and data file, its bytes with a text view.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/engine/object.h"

namespace rh::content {
class ContentSystem;
class ComponentRegistry;
class AssetFactories;
}  // namespace rh::content

namespace rh::script {

using Bytes = std::vector<uint8_t>;

class DataAsset : public engine::Object {
public:
    explicit DataAsset(std::string name = {}, Bytes data = {})
        : Object(std::move(name)), _Data(std::make_shared<Bytes>(std::move(data))) {}
    const char* typeName() const override { return "DataAsset"; }

    // `Data` reads and writes the byte array as is (no copy on the host side).
    const std::shared_ptr<Bytes>& Data() const { return _Data; }
    void setData(std::shared_ptr<Bytes> data) { _Data = data ? std::move(data) : std::make_shared<Bytes>(); }

    // `text` decodes the bytes as UTF-8 (the bundle's encoding); writing replaces the bytes with the value's.
    std::string text() const { return std::string(_Data->begin(), _Data->end()); }
    void setText(const std::string& s) { _Data = std::make_shared<Bytes>(s.begin(), s.end()); }

private:
    std::shared_ptr<Bytes> _Data;
};

// Teaches the content system to make DataAssets of script and data items.
void registerContentTypes(content::ContentSystem& content);
void registerContentTypes(content::AssetFactories& factories);
// Declares the script host's template components (MainSettings).
void registerTemplateTypes(content::ComponentRegistry& registry);

}  // namespace rh::script
