/*
 * Keeps one observer in a function-local static, empty until set, and calls it synchronously on
 * the thread that reports.
 */
#include "platform/content/problems.h"

namespace rh::content {

namespace {
ProblemObserver& observer() {
    static ProblemObserver o;
    return o;
}
}  // namespace

void setProblemObserver(ProblemObserver o) { observer() = std::move(o); }

void reportProblem(ProblemKind kind, const std::string& subject, const std::string& reason) {
    if (auto& o = observer()) o(kind, subject, reason);
}

}  // namespace rh::content
