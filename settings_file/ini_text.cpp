// The INI text rules of settings_file/ini_text.h: lines, sections, keys, edits.
//
// [SECTION] Reading the text into lines
// [SECTION] Finding a section and a key
// [SECTION] Editing
// [SECTION] The operations
#include "settings_file/ini_text.h"

#include <cstring>
#include <vector>

namespace {

// ---------------------------------------------------------------------------
// [SECTION] Reading the text into lines
// ---------------------------------------------------------------------------

constexpr char kUtf8Bom[] = "\xEF\xBB\xBF";
constexpr size_t kUtf8BomLength = 3;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// One line of the file, as offsets into its text: [begin, textEnd) is the
// line's text, [textEnd, end) its ending ("\n", "\r\n", "\r" or nothing at
// all for a last line without one).
struct Line {
    size_t begin;
    size_t textEnd;
    size_t end;
};

enum class LineKind { kOther, kComment, kSection, kKey };

// What a line holds; the spans are offsets into the file's text.
struct ParsedLine {
    LineKind kind;
    size_t nameBegin;   // section name or key, without blanks
    size_t nameEnd;
    size_t valueBegin;  // key lines: the value without blanks (quotes kept)
    size_t valueEnd;
};

// A file with "\r" but not one "\n" ends its lines with "\r" alone; any
// other file ends them with "\n", and a "\r" elsewhere is text.
bool EndsLinesWithReturn(const std::string& text) {
    return text.find('\n') == std::string::npos && text.find('\r') != std::string::npos;
}

std::vector<Line> SplitLines(const std::string& text) {
    std::vector<Line> lines;
    const char breakChar = EndsLinesWithReturn(text) ? '\r' : '\n';
    size_t begin = text.compare(0, kUtf8BomLength, kUtf8Bom) == 0 ? kUtf8BomLength : 0;
    while (begin < text.size()) {
        const size_t lineBreak = text.find(breakChar, begin);
        if (lineBreak == std::string::npos) {
            lines.push_back({begin, text.size(), text.size()});
            break;
        }
        const bool crlf = breakChar == '\n' && lineBreak > begin && text[lineBreak - 1] == '\r';
        lines.push_back({begin, crlf ? lineBreak - 1 : lineBreak, lineBreak + 1});
        begin = lineBreak + 1;
    }
    return lines;
}

// Narrows [begin, end) of text to its part without blanks at either end.
void TrimBlanks(const std::string& text, size_t& begin, size_t& end) {
    while (begin < end && IsBlank(text[begin])) ++begin;
    while (end > begin && IsBlank(text[end - 1])) --end;
}

ParsedLine ParseLine(const std::string& text, const Line& line) {
    ParsedLine parsed{LineKind::kOther, 0, 0, 0, 0};
    size_t begin = line.begin;
    size_t end = line.textEnd;
    TrimBlanks(text, begin, end);
    if (begin == end) return parsed;
    if (text[begin] == ';') {
        parsed.kind = LineKind::kComment;
        return parsed;
    }
    if (text[begin] == '[') {
        size_t nameBegin = begin + 1;
        size_t nameEnd = nameBegin;
        while (nameEnd < end && text[nameEnd] != ']') ++nameEnd;
        TrimBlanks(text, nameBegin, nameEnd);
        parsed = {LineKind::kSection, nameBegin, nameEnd, 0, 0};
        return parsed;
    }
    size_t equals = begin;
    while (equals < end && text[equals] != '=') ++equals;
    if (equals == end) return parsed;
    size_t nameBegin = begin;
    size_t nameEnd = equals;
    size_t valueBegin = equals + 1;
    size_t valueEnd = end;
    TrimBlanks(text, nameBegin, nameEnd);
    TrimBlanks(text, valueBegin, valueEnd);
    parsed = {LineKind::kKey, nameBegin, nameEnd, valueBegin, valueEnd};
    return parsed;
}

// ---------------------------------------------------------------------------
// [SECTION] Finding a section and a key
// ---------------------------------------------------------------------------

// name, without the blanks around it, as the span [begin, end) of itself.
void TrimmedName(const char* name, size_t& begin, size_t& end) {
    begin = 0;
    end = std::strlen(name);
    while (begin < end && IsBlank(name[begin])) ++begin;
    while (end > begin && IsBlank(name[end - 1])) --end;
}

bool NameMatches(const std::string& text, size_t begin, size_t end, const char* name) {
    size_t nameBegin = 0;
    size_t nameEnd = 0;
    TrimmedName(name, nameBegin, nameEnd);
    if (end - begin != nameEnd - nameBegin) return false;
    for (size_t i = 0; i < end - begin; ++i) {
        if (LowerAscii(text[begin + i]) != LowerAscii(name[nameBegin + i])) return false;
    }
    return true;
}

// Where a section and a key stand in the file, as line indices.
struct Location {
    bool sectionFound;
    size_t sectionLine;   // the first matching header
    size_t lastKeyLine;   // the section's last key line, or its header
    bool keyFound;
    size_t keyLine;       // the section's first matching key line
    ParsedLine keyParsed;
};

Location Locate(const std::string& text, const std::vector<Line>& lines, const char* section,
                const char* key) {
    Location location{false, 0, 0, false, 0, {}};
    for (size_t i = 0; i < lines.size(); ++i) {
        const ParsedLine parsed = ParseLine(text, lines[i]);
        if (parsed.kind == LineKind::kSection) {
            if (location.sectionFound) break;  // the first matching section has ended
            if (NameMatches(text, parsed.nameBegin, parsed.nameEnd, section)) {
                location.sectionFound = true;
                location.sectionLine = i;
                location.lastKeyLine = i;
            }
        } else if (parsed.kind == LineKind::kKey && location.sectionFound) {
            location.lastKeyLine = i;
            if (!location.keyFound && NameMatches(text, parsed.nameBegin, parsed.nameEnd, key)) {
                location.keyFound = true;
                location.keyLine = i;
                location.keyParsed = parsed;
            }
        }
    }
    return location;
}

// ---------------------------------------------------------------------------
// [SECTION] Editing
// ---------------------------------------------------------------------------

// The ending that new lines take: the file's first one, "\n" for a file
// with none.
std::string LineEnding(const std::string& text, const std::vector<Line>& lines) {
    for (const Line& line : lines) {
        if (line.end > line.textEnd) return text.substr(line.textEnd, line.end - line.textEnd);
    }
    return "\n";
}

// The ending that closes a last line which has none, before new lines go
// after it. A "\n" straight after a "\r" that ends the line's text would
// make that "\r" part of the ending and so change the value on the line.
std::string ClosingEnding(const std::string& text, const Line& last, const std::string& ending) {
    const bool textEndsInReturn = last.textEnd > last.begin && text[last.textEnd - 1] == '\r';
    return textEndsInReturn && ending == "\n" ? "\r\n" : ending;
}

// The file's text with key set to value in section.
std::string EditedText(const std::string& text, const char* section, const char* key, const char* value) {
    const std::vector<Line> lines = SplitLines(text);
    const Location location = Locate(text, lines, section, key);
    const std::string ending = LineEnding(text, lines);
    std::string edited;
    edited.reserve(text.size() + std::strlen(section) + std::strlen(key) + std::strlen(value) + 8);

    if (location.keyFound) {
        // Only the value's own text changes; key spelling, blanks and ending stay.
        edited.append(text, 0, location.keyParsed.valueBegin);
        edited.append(value);
        edited.append(text, location.keyParsed.valueEnd, std::string::npos);
        return edited;
    }

    std::string keyLine = key;
    keyLine += '=';
    keyLine += value;
    keyLine += ending;
    if (location.sectionFound) {
        // After the section's last key line (or its header), so that blank
        // lines and comments before the next section stay where they are.
        const Line& after = lines[location.lastKeyLine];
        edited.append(text, 0, after.end);
        if (after.end == after.textEnd) {  // a last line without an ending
            edited.append(ClosingEnding(text, after, ending));
        }
        edited.append(keyLine);
        edited.append(text, after.end, std::string::npos);
        return edited;
    }

    edited = text;
    if (!lines.empty() && lines.back().end == lines.back().textEnd) {
        edited.append(ClosingEnding(text, lines.back(), ending));
    }
    edited += '[';
    edited += section;
    edited += ']';
    edited.append(ending);
    edited.append(keyLine);
    return edited;
}

// Narrows a value's span [begin, end) to within a matching pair of quotes
// around it, if it has one.
void DropQuotes(const std::string& text, size_t& begin, size_t& end) {
    if (end - begin >= 2 && (text[begin] == '"' || text[begin] == '\'') && text[end - 1] == text[begin]) {
        ++begin;
        --end;
    }
}

bool HasLineBreak(const char* text) { return std::strpbrk(text, "\r\n") != nullptr; }

}  // namespace

// ---------------------------------------------------------------------------
// [SECTION] The operations
// ---------------------------------------------------------------------------

const char* UnsupportedEncoding(std::string_view text) {
    // UTF-32LE's mark starts like UTF-16LE's, so one test covers both.
    if (text.starts_with("\xFF\xFE") || text.starts_with("\xFE\xFF")) {
        return "it is a UTF-16 or UTF-32 text (it starts with a byte-order mark), which takes no 8-bit "
               "lines; it is kept as it is";
    }
    if (text.starts_with(std::string_view("\0\0\xFE\xFF", 4))) {
        return "it is a UTF-32 text (it starts with a byte-order mark), which takes no 8-bit lines; it is "
               "kept as it is";
    }
    return nullptr;
}

bool ReadIniValue(const std::string& text, const char* section, const char* key, std::string& value) {
    const std::vector<Line> lines = SplitLines(text);
    const Location location = Locate(text, lines, section, key);
    if (!location.keyFound) return false;
    size_t begin = location.keyParsed.valueBegin;
    size_t end = location.keyParsed.valueEnd;
    DropQuotes(text, begin, end);
    value = text.substr(begin, end - begin);
    return true;
}

std::string SetIniValues(const std::string& text, const char* section, const IniAssignment* assignments,
                         size_t count) {
    std::string edited = text;
    for (size_t i = 0; i < count; ++i) {
        edited = EditedText(edited, section, assignments[i].key, assignments[i].value);
    }
    return edited;
}

void ForEachIniKey(const std::string& text,
                   const std::function<void(std::string_view, std::string_view, std::string_view)>& visit) {
    const std::string_view all(text);
    std::string_view section;
    for (const Line& line : SplitLines(text)) {
        const ParsedLine parsed = ParseLine(text, line);
        if (parsed.kind == LineKind::kSection) {
            section = all.substr(parsed.nameBegin, parsed.nameEnd - parsed.nameBegin);
        } else if (parsed.kind == LineKind::kKey) {
            size_t begin = parsed.valueBegin;
            size_t end = parsed.valueEnd;
            DropQuotes(text, begin, end);
            visit(section, all.substr(parsed.nameBegin, parsed.nameEnd - parsed.nameBegin),
                  all.substr(begin, end - begin));
        }
    }
}

bool WritableIniNames(const char* section, const char* key, const char* value) {
    if (HasLineBreak(section) || HasLineBreak(key) || HasLineBreak(value)) return false;
    if (std::strchr(section, ']') != nullptr) return false;
    if (std::strchr(key, '=') != nullptr) return false;
    size_t begin = 0;
    size_t end = 0;
    TrimmedName(key, begin, end);
    if (begin == end || key[begin] == ';' || key[begin] == '[') return false;
    return true;
}
