/*
 * Formats a number with fixed decimals by forwarding to the shared text formatter.
 */
#include "logs/decimal_text.h"

#include "text/cformat.h"

namespace app::logs {

std::string fixedDecimals(double value, int decimals) { return text::fixed(value, decimals); }

}  // namespace app::logs
