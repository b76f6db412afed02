// The status document of the loopback endpoint: one JSON object of 24 keys
// in a fixed order, built from one korvanelle.v1.Status. Scripts and the
// overlay page read it, so the keys, their order and the number formats are
// part of the interface:
//   no spaces, no trailing line break; strings escaped by json_escape;
//   latencies, jitter and loss with 1 decimal, ewma_loss with 4, confidence
//   with 2 (written with std::to_chars, so no locale can change the point);
//   null for an absent latency and for any non-finite figure; enumerations by
//   name, with the fall-back names for values the document does not know.
#pragma once

#include <string>
#include <string_view>

namespace korvanelle::v1 {
class Status;
}

namespace zr::statusjson {

// Escaping for JSON string values: tab, line feed, carriage return, quotation
// mark and backslash as \t \n \r \" \\; every other character below U+0020
// as \u00XX (lowercase hex, so backspace is \u0008); everything else,
// DEL and non-ASCII included, unchanged. Bytes that are not UTF-8 become
// U+FFFD so the document stays valid.
std::string json_escape(std::string_view text);

// `value` with exactly `decimals` digits after the point; "null" when it is
// not finite.
std::string fixed(float value, int decimals);

// The document for `status`.
std::string status_document(const korvanelle::v1::Status& status);

}  // namespace zr::statusjson
