// The cores this process may run on.
#pragma once

namespace gridlark {

// Whether this process may run on more than one core, so that work handed
// to a second thread runs beside the first. Read once.
bool SecondCore();

}  // namespace gridlark
