/*
 * Keeps each text as a length plus a zero-terminated buffer that one String alone owns, except
 * that default and null construction borrow one shared constant byte. The destructor and
 * assignment therefore compare the buffer's address with that byte before freeing. Substrings and
 * concatenations go through the private two-piece constructor, which works from explicit lengths,
 * while assignment and the C-text constructor measure up to the first zero.
 */
#include "cstring.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {
// The shared empty text. Constant-initialised (no constructor runs), so Strings
// built by static constructors of other modules can point at it safely.
constinit const char emptyText[1] = {0};

// The cast only makes the type fit buf; the byte is constant, so nothing may write through this
// pointer or delete it.
char* shared() { return const_cast<char*>(emptyText); }

char* copyOf(const char* text, int len) {
    char* p = new char[len + 1];
    std::memcpy(p, text, size_t(len));
    p[len] = 0;
    return p;
}
}  // namespace

String::String() : len(0), buf(shared()) {}

String::String(const char* text) {
    if (!text) {
        len = 0;
        buf = shared();
        return;
    }
    len = int(std::strlen(text));
    buf = copyOf(text, len);
}

// Copying an empty String allocates its own one-byte buffer, so emptiness shows in len, not in the
// buffer's address.
String::String(const String& other) : len(other.len), buf(copyOf(other.buf, other.len)) {}

String::String(char fill, int count) : len(count < 0 ? 0 : count) {
    buf = new char[len + 1];
    std::memset(buf, fill, size_t(len));
    buf[len] = 0;
}

String::String(int count) : String(' ', count) {}

String::String(const char* a, int alen, const char* b, int blen) : len(alen + blen) {
    buf = new char[len + 1];
    std::memcpy(buf, a, size_t(alen));
    std::memcpy(buf + alen, b, size_t(blen));
    buf[len] = 0;
}

String::~String() {
    if (buf != emptyText) delete[] buf;
}

// Assigning a String to itself works because the C-text form copies before it frees.
String& String::operator=(const String& other) { return *this = other.buf; }

String& String::operator=(const char* text) {
    // Copy first: `text` may lie inside our own buffer.
    int n = int(std::strlen(text));
    char* p = copyOf(text, n);
    if (buf != emptyText) delete[] buf;
    buf = p;
    len = n;
    return *this;
}

int String::compare(const char* s) const {
    return std::strcmp(buf, s);  // strcmp compares as unsigned char
}

int String::operator==(const String& s) const { return len == s.len && compare(s.buf) == 0; }
int String::operator!=(const String& s) const { return !(*this == s); }
int String::operator<(const String& s) const { return compare(s.buf) < 0; }
int String::operator>(const String& s) const { return compare(s.buf) > 0; }
int String::operator<=(const String& s) const { return compare(s.buf) <= 0; }
int String::operator>=(const String& s) const { return compare(s.buf) >= 0; }
int String::operator==(const char* s) const { return compare(s) == 0; }
int String::operator!=(const char* s) const { return compare(s) != 0; }
int String::operator<(const char* s) const { return compare(s) < 0; }
int String::operator>(const char* s) const { return compare(s) > 0; }
int String::operator<=(const char* s) const { return compare(s) <= 0; }
int String::operator>=(const char* s) const { return compare(s) >= 0; }

// With "abcde", pos 4 and count INT_MAX, the sum exceeds 6, so count becomes 5 - 4 + 1 = 2 and the
// result is "de". With pos 6 and count 1, count becomes 0 and the result is empty.
String String::operator()(int pos, int count) const {
    // Wide arithmetic: a count such as INT_MAX ("the rest") must not overflow.
    if ((long long)pos + count > (long long)len + 1) count = len - pos + 1;
    if (count <= 0 || pos > len) return String();
    // The piece usually has no zero behind it, so its length is passed along with an empty second
    // piece.
    return String(buf + pos - 1, count, "", 0);
}

int String::index(char c) const {
    // The search stops before the terminator, so the closing zero is never reported as a match.
    const char* p = static_cast<const char*>(std::memchr(buf, c, size_t(len)));
    return p ? int(p - buf) + 1 : 0;
}

int String::rindex(char c) const {
    const char* p = static_cast<const char*>(memrchr(buf, c, size_t(len)));
    return p ? int(p - buf) + 1 : 0;
}

int String::find(const char* s) const {
    const char* p = std::strstr(buf, s);
    return p ? int(p - buf) + 1 : 0;
}

String operator+(const String& a, const String& b) { return String(a.buf, a.len, b.buf, b.len); }
String operator+(const String& a, const char* b) { return String(a.buf, a.len, b, int(std::strlen(b))); }
String operator+(const char* a, const String& b) { return String(a, int(std::strlen(a)), b.buf, b.len); }
String operator+(const String& a, char c) { return String(a.buf, a.len, &c, 1); }

String toUpper(const String& s) {
    String r(s);
    for (int i = 1; i <= r.length(); ++i)
        if (r[i] >= 'a' && r[i] <= 'z') r[i] = char(r[i] - 'a' + 'A');
    return r;
}

String format(const char* fmt, ...) {
    char* work = new char[2048];
    va_list ap;
    va_start(ap, fmt);
    int n = std::vsnprintf(work, 2048, fmt, ap);
    va_end(ap);
    // A negative result means formatting failed and the buffer's content can't be relied on, so
    // the text becomes empty.
    if (n < 0) work[0] = 0;
    String r(work);
    delete[] work;
    return r;
}

String stripLeading(const String& s) {
    const char* p = s.text();
    while (*p == ' ') ++p;
    return String(p);
}
