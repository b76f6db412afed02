// Numbers in log lines, written the same whatever the user's locale: the
// application's Qt start-up adopts the user's locale for the C library, and
// printf's "%.1f" would then write "0,5" where the lines say "0.5".
#pragma once

#include <string>

namespace app::logs {

// `value` with exactly `decimals` digits after a '.', rounded as printf's
// "%.Nf" rounds; "nan", "inf" or "-inf" when not finite.
std::string fixedDecimals(double value, int decimals);

}  // namespace app::logs
