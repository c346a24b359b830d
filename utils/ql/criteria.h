// The selection of ql: the size and date expressions of /size and /date,
// /filesonly and /dirsonly, and the first stage of an entry's way (see
// FindWalker::visit), which tests an entry by name, kind, size and date, before
// the text search, which alone opens the file.
//
// Expressions: an operator, optional white space, then the value.
//   !=  differs    -=  at most / on or before    +=  at least / on or after
//   =   equals     -   less / before             +   more / after
// The two-character operators are tried before their one-character heads.
#pragma once

#include "cstring.h"

class DirEntry;

// The six operators in table order, ended by a null entry; an operator is known by
// its index.
extern const char* const operatorTable[];

// Upper-cases `argument`, finds the operator it begins with and leaves the text after
// the operator in it; returns the operator's index. Without a leading operator it
// writes the argument, a caret line and the operator list to standard error and ends
// the program with exit status 1.
int parseOperator(String& argument);

// /size: the operator and the byte count after it (read as atoi reads it, 64-bit).
// Ends the program as parseOperator does.
void setSizeTest(const String& argument);
// /date: the operator and the date after it. An invalid date writes "invalid date"
// and the accepted format to standard error and ends the program with exit status 1.
void setDateTest(const String& argument);

// Whether the entry passes the selection: it is neither "." nor "..", and of
// the kind (/filesonly, /dirsonly), the size (/size) and the date (/date) asked.
bool selected(DirEntry& entry);
