/*
 * Passes value and digit count on to text::fixed, which formats them.
 */
#include "core/logs/decimal_text.h"

#include "core/text/cformat.h"

namespace app::logs {

std::string fixedDecimals(double value, int decimals) { return text::fixed(value, decimals); }

}  // namespace app::logs
