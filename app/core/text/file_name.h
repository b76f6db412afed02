// Suggested names of saved reports are built from data (an application
// label, a network name) that anyone may have chosen. Whatever it holds,
// the name must save as what the dialog shows: Qt's file dialog reads a
// name holding '"' as a list of names and keeps only the last, Linux
// refuses names over 255 bytes (the dialog's Save stays disabled), and
// a right-to-left override (U+202E) makes "gnp.exe" read as "exe.png".
//
// The rule, for every suggested name:
//   - "/" and the characters file dialogs treat specially (\ : * ? < > |)
//     become "-"; '"' is dropped;
//   - NUL, control characters (C0, DEL, C1), the line and paragraph
//     separators, bidirectional controls and bytes that are not UTF-8 are
//     dropped;
//   - a run of spaces becomes one space, a run of dots one dot;
//   - the name starts with no dot, dash or space;
//   - the outside text is cut at a character boundary so that the whole
//     name, suffix included, fits kMaxFileNameBytes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace app::text {

// Linux's longest file name (NAME_MAX), in bytes.
inline constexpr std::size_t kMaxFileNameBytes = 255;

// `head` + `data` + `tail` by the rule, where `data` is the outside text,
// the part that gives way when the name is too long, and `tail` ends in
// the suffix (".html").
std::string safeFileName(std::string_view head, std::string_view data, std::string_view tail);

// A whole name by the rule; what gives way is the part before its suffix
// (a last ".xyz" of up to 16 letters and digits).
std::string safeFileName(std::string_view name);

}  // namespace app::text
