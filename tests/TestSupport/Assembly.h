#pragma once

#include "Browser/BrowserServices.h"

namespace vf::test {

// The parts with the services a test leaves absent taken from the program's assembly.
BrowserServices::Parts assembled(BrowserServices::Parts parts = {});

// One container of the test process over the process-wide services, without the program's
// windows; made on first use.
BrowserServices& processServices();

} // namespace vf::test
