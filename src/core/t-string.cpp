// The ANY-STRING! datatype: the escape tables of the string molders.
//
// Both tables are made once at start-up and only read until shut-down.

#include <cstring>

#include "datatypes/sys-string.hpp"
#include "sys-node.hpp"

uint8_t *Text_Escape_Table = nullptr;
uint8_t *Url_Escape_Table = nullptr;

void Startup_String(void)
{
    OXL_ASSERT(Text_Escape_Table == nullptr and Url_Escape_Table == nullptr);

    // The character written after a caret: 0 to 31 as @ through _, with
    // tab as - and line feed as /; the double quote and the caret itself.
    Text_Escape_Table = static_cast<uint8_t *>(Alloc_Mem(TEXT_ESCAPE_COUNT));
    memset(Text_Escape_Table, 0, TEXT_ESCAPE_COUNT);
    for (uint32_t c = 0; c < 32; ++c)
        Text_Escape_Table[c] = static_cast<uint8_t>(64 + c);
    Text_Escape_Table['\t'] = '-';
    Text_Escape_Table['\n'] = '/';
    Text_Escape_Table['"'] = '"';
    Text_Escape_Table['^'] = '^';

    // The control characters, the space and ;%"()[]{}<> cannot stand
    // literally in a file name or URL.
    Url_Escape_Table = static_cast<uint8_t *>(Alloc_Mem(URL_ESCAPE_COUNT));
    memset(Url_Escape_Table, 0, URL_ESCAPE_COUNT);
    for (uint32_t c = 0; c <= 32; ++c)
        Url_Escape_Table[c] = ESC_URL | ESC_FILE;
    Url_Escape_Table[127] = ESC_URL | ESC_FILE;  // DEL, a control character too
    for (const char *cp = ";%\"()[]{}<>"; *cp != '\0'; ++cp)
        Url_Escape_Table[static_cast<uint8_t>(*cp)] = ESC_URL | ESC_FILE;
    // A file is also molded without the characters its scan reads in
    // another way: an @ (the text would scan as an EMAIL!), a caret (an
    // escape), a backslash (read as a slash) and a colon (refused).
    for (const char *cp = "@^\\:"; *cp != '\0'; ++cp)
        Url_Escape_Table[static_cast<uint8_t>(*cp)] |= ESC_FILE;
}

void Shutdown_String(void)
{
    OXL_ASSERT(Text_Escape_Table != nullptr and Url_Escape_Table != nullptr);
    Free_Mem(Text_Escape_Table, TEXT_ESCAPE_COUNT);
    Text_Escape_Table = nullptr;
    Free_Mem(Url_Escape_Table, URL_ESCAPE_COUNT);
    Url_Escape_Table = nullptr;
}
