// Problems the content layer meets and recovers from on its own (a failed transfer, a catalog that fails a
// check): the operations report them to their callers as failures, and also here, to one process-wide
// observer, so a command line can tell its user what went wrong and where. Reports are made on the main
// thread; with no observer they go nowhere. The engine log is not touched.
#pragma once

#include <functional>
#include <string>

namespace rh::content {

// StaleCatalog: the cached catalog names a bundle its site no longer has (subject: the site, reason: the
// bundle's URL); the catalog has been dropped and the site's current one is fetched instead.
enum class ProblemKind { Fetch, Catalog, StaleCatalog };

// subject: the URL at fault; reason: what went wrong, in a few words.
using ProblemObserver = std::function<void(ProblemKind kind, const std::string& subject, const std::string& reason)>;

void setProblemObserver(ProblemObserver observer);  // nullptr removes it
void reportProblem(ProblemKind kind, const std::string& subject, const std::string& reason);

}  // namespace rh::content
