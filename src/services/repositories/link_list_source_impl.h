#pragma once

// The home list's source over the database: a whole list reads only what the list's order and
// filters need; a write of single entries reads only those, whole (with their tags, extracted URLs
// and display texts, as the repository's lists carry them); entries by id in one pass.

#include "core/domain/repositories/link_list_source.h"
#include "services/repositories/link_repository_impl.h"

#include <memory>

namespace qn {

// Uses the access objects, the preferences and device locale (translated list texts) and the task
// scope of the deps.
std::shared_ptr<LinkListSource> makeDatabaseLinkListSource(LinkRepositoryDeps deps);

} // namespace qn
