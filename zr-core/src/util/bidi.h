// Text from outside (a network name, an application's label, a server's
// name) shown inside our own sentences. Such text may carry bidirectional
// controls, or simply start with a right-to-left script, and would then
// reorder the words around it: after a label holding U+202E (right-to-left
// override) the rest of "Latest · {label}" reads backwards. Wrapped as a
// first-strong isolate, the text keeps its own order and direction but
// cannot move anything outside it.
#pragma once

#include <string>
#include <string_view>

namespace zr::util {

// The bidirectional formatting characters: ALM, LRM, RLM, the embeddings
// and overrides (U+202A to U+202E) and the isolates (U+2066 to U+2069).
bool is_bidi_control(char32_t c);

// U+2068 FIRST STRONG ISOLATE, `text`, U+2069 POP DIRECTIONAL ISOLATE. The
// text cannot end the isolate early: a pop it did not open is dropped,
// isolates it leaves open are closed before the final pop, and paragraph
// separators (which end every isolate) become spaces. Everything else,
// its own overrides included, stays: the final pop ends them.
std::string isolate(std::string_view text);

}  // namespace zr::util
