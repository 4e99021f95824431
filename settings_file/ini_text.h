// The INI file as text, for the Linux profile-string layer: where a section
// and a key stand, what a key holds, and the file's text with keys set. No
// file is touched here; settings_file/profile_string_linux.cpp reads and writes.
//   UnsupportedEncoding  why a text cannot take 8-bit edits (UTF-16/32), or null
//   ReadIniValue         a key's value, as GetPrivateProfileStringA gives it
//   SetIniValues         the text with each key set, every other byte kept
//   ForEachIniKey        every key line, in file order, with its section
//
// The syntax, as Windows reads it:
//   - a line is its bytes up to "\n"; a "\r" just before the "\n" is part of
//     the line's ending, not of its text. A file that holds "\r" but no "\n"
//     at all (old Macintosh line ends) has its lines end at each "\r". A UTF-8
//     BOM before the first line is skipped.
//   - blanks (space, tab) at the start of a line are ignored; a line then
//     starting with ';' is a comment, one starting with '[' is a section
//     header whose name runs to the next ']', and any other line holding '='
//     is a key line: the key is the text before the first '=', the value the
//     text after it, both without blanks around them. A value wrapped in a
//     matching pair of double or single quotes is read without them.
//   - names compare case-insensitively (ASCII). The first matching section
//     and, in it, the first matching key win; a write changes that line.
//   - key lines before the first header belong to no section.
// New lines take the file's own line ending (its first one; "\n" for a file
// without any).
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

// One key and the value it is to hold.
struct IniAssignment {
    const char* key;
    const char* value;
};

// A reason (a sentence without a full stop) when text starts with a UTF-16
// or UTF-32 byte-order mark, else null. Such a file is never edited: 8-bit
// lines added to it would mix two encodings.
const char* UnsupportedEncoding(std::string_view text);

// True when section has the key: value then holds its text (quotes dropped).
bool ReadIniValue(const std::string& text, const char* section, const char* key, std::string& value);

// text with each key of section set to its value, in order, by the rules at
// the top: a key's value text changes in place, a missing key goes after
// the section's last key line, a missing section goes at the end.
std::string SetIniValues(const std::string& text, const char* section, const IniAssignment* assignments,
                         size_t count);

// Calls visit(section, key, value) for each key line in file order; key
// lines before any header have the section "".
void ForEachIniKey(const std::string& text,
                   const std::function<void(std::string_view, std::string_view, std::string_view)>& visit);

// True when section, key and value can be written and read back unchanged:
// no line break anywhere, no ']' in the section, no '=' in the key, and a
// key that neither is blank nor starts like a comment or a header.
bool WritableIniNames(const char* section, const char* key, const char* value);
