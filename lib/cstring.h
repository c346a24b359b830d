// String: the library's text value. A length and an exactly sized, zero-terminated
// heap copy of 8-bit characters; deep copies, results by value. Positions are
// 1-based and 0 means "not found".
#pragma once

class RegExp;

class String {
public:
    // Empty text; points at the shared empty text.
    String();
    // Copy of the C text; a null pointer gives the empty string.
    String(const char* text);
    String(const String& other);
    // `count` copies of `fill` (count >= 0).
    String(char fill, int count);
    // `count` blanks (count >= 0).
    explicit String(int count);
    ~String();

    // Number of characters, the terminating zero not counted.
    int length() const { return len; }
    // The zero-terminated characters, valid until the String is next changed or destroyed.
    const char* text() const { return buf; }
    // Character at 1-based `pos`; writable in place (pos within 1..length()).
    char& operator[](int pos) { return buf[pos - 1]; }
    char operator[](int pos) const { return buf[pos - 1]; }

    String& operator=(const String& other);
    // `text` must not be null.
    String& operator=(const char* text);

    // Byte-wise comparisons of unsigned bytes; a proper prefix orders first. 1 or 0.
    int operator==(const String& s) const;
    int operator!=(const String& s) const;
    int operator<(const String& s) const;
    int operator>(const String& s) const;
    int operator<=(const String& s) const;
    int operator>=(const String& s) const;
    int operator==(const char* s) const;
    int operator!=(const char* s) const;
    int operator<(const char* s) const;
    int operator>(const char* s) const;
    int operator<=(const char* s) const;
    int operator>=(const char* s) const;

    // The `count` characters starting at 1-based `pos` (pos >= 1), clamped to the text;
    // empty when nothing of that range lies inside it.
    String operator()(int pos, int count) const;
    // 1-based position of the first / last `c`, 0 if none.
    int index(char c) const;
    int rindex(char c) const;
    // 1-based position of the first occurrence of `s`, 0 if none; "" is found at 1.
    int find(const char* s) const;

    // 1 when `re` matches the text, else 0 (defined with RegExp).
    int matches(const RegExp& re) const;

    friend String operator+(const String& a, const String& b);
    friend String operator+(const String& a, const char* b);
    friend String operator+(const char* a, const String& b);
    friend String operator+(const String& a, char c);

private:
    String(const char* a, int alen, const char* b, int blen);
    int compare(const char* s) const;

    int len;
    char* buf;
};

// Copy of `s` with a-z upper-cased; every other byte unchanged.
String toUpper(const String& s);
// printf-style formatting into a 2048-byte work buffer: at most 2047 characters
// (longer results are cut at 2047).
String format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Copy of `s` without its leading blanks (0x20 only).
String stripLeading(const String& s);
// The version number inside a revision keyword: "9.2" for "$Revision: 9.2 $".
// Returns a static buffer shared by all calls, valid until the next call.
const char* revisionText(const char* keyword);
