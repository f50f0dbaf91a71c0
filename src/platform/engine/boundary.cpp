/*
 * Turns an exception that reached the callback boundary into one error line, rethrowing it to find
 * its type.
 */
#include "platform/engine/boundary.h"

#include <stdexcept>

#include "platform/engine/log.h"

namespace rh::engine {

void logEscaped(std::exception_ptr e) {
    try {
        std::rethrow_exception(e);
    } catch (const std::exception& err) {
        Log::Error(err.what());
    } catch (...) {
        Log::Error("unknown exception at an engine callback");
    }
}

}  // namespace rh::engine
