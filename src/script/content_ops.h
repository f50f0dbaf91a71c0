// Small helpers for Main's operations on the content system.
#pragma once

#include <memory>
#include <string>

#include "platform/engine/log.h"
#include "platform/engine/op.h"

namespace rh::script {

// The result of a finished load as T, or nullptr when the load is released, failed or holds another type.
template <class T, class Op>
std::shared_ptr<T> succeeded(Op& op) {
    if (!op.valid() || op.status() != engine::OpStatus::Succeeded) return nullptr;
    return std::dynamic_pointer_cast<T>(op.result());
}

template <class Op>
bool ok(const Op& op) {
    return op.valid() && op.status() == engine::OpStatus::Succeeded;
}

// One error line for a load that failed (not for one released before it finished): the key and the reason.
template <class Op>
void logFailedLoad(const std::string& key, const Op& op) {
    if (op.valid() && op.status() == engine::OpStatus::Failed)
        engine::Log::Error("cannot load '" + key + "': " + op.error());
}

// What an operation gives when the host runs without a content system (as `reelhost exec` does).
template <class T>
engine::Op<T> failedOp() {
    return engine::Op<T>::Failed("no content system");
}

}  // namespace rh::script
