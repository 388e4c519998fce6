#pragma once

// The online search page lives in the core (index/online_page.h); these names stay reachable
// through dsl::ui for the window tests that still use them there.

#include "index/online_page.h"
#include "platform/error.h"

namespace dsl::ui {

using dsl::fileErrorMessage;
using dsl::onlineSearchTerm;

}  // namespace dsl::ui
