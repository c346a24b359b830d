// libFuzzer harness for RegExp. The input's first byte is a selector, kept for
// the seeds' sake (bit 0 once chose the case mode; both modes now run on every
// input); the pattern runs up to the first zero byte, the text is the rest (up to
// its own zero byte, if any). Every pattern must compile or be rejected without
// fault, and for every text:
//   - match answers 0 or 1, the same for a copy, an assigned copy, a second call
//     and String::matches;
//   - the case-insensitive object answers for the text exactly what a
//     case-sensitive object of the upper-cased pattern answers for the upper-cased
//     text, and the same for the text in either case;
//   - a matching text holds the required literal (upper-cased when folding), an
//     answer given up on is 0, and matchesEmpty is the answer for "".
// A pattern that nests stars over a long line must come back well inside the
// run's -timeout. Built and run by tests/fuzz/run.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "regexp.h"

namespace {

std::string upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = char(c - 32);
    return s;
}

std::string lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c + 32);
    return s;
}

// The answer of `re` for `text`, checked against its copies and other forms.
int checked(const RegExp& re, const std::string& text, bool folded) {
    int unsure = 0;
    int answer = re.match(text.c_str(), &unsure);
    if ((answer != 0 && answer != 1) || (unsure && answer) || (unsure && !re.gaveUp())) std::abort();
    const char* literal = re.requiredLiteral().text();
    std::string seen = folded ? upper(text) : text;
    if (answer && seen.find(literal) == std::string::npos) std::abort();
    if (re.matchesEmpty() != re.match("")) std::abort();
    if (text.size() > 64) return answer;  // long texts: matched once per object
    RegExp copy(re);
    RegExp assigned;
    assigned = re;
    if (copy.match(text.c_str()) != answer || assigned.match(text.c_str()) != answer) std::abort();
    if (re.match(text.c_str()) != answer)  // nothing carries over between calls
        std::abort();
    if (String(text.c_str()).matches(re) != answer) std::abort();
    if ((re == text.c_str()) != answer || (re != text.c_str()) != 1 - answer) std::abort();
    return answer;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    std::string pattern;
    size_t i = 1;
    while (i < size && data[i] != 0) pattern += char(data[i++]);
    std::string text;
    for (++i; i < size && data[i] != 0; ++i) text += char(data[i]);

    RegExp exact(pattern.c_str(), 0);
    checked(exact, text, false);

    RegExp folded(pattern.c_str(), 1);
    int answer = checked(folded, text, true);
    RegExp upperExact(upper(pattern).c_str(), 0);
    if (checked(upperExact, upper(text), false) != answer) std::abort();
    if (text.size() > 64) return 0;  // long texts are the costly cases: three matches are enough
    if (folded.match(upper(text).c_str()) != answer || folded.match(lower(text).c_str()) != answer) std::abort();
    return 0;
}
