/*
 * Defines the window handles, program path and unit names that the user interface shares. The fill
 * functions copy the names out of the message tables, so after a change of Language they must run
 * again.
 */
#include "shared/main_state.h"

#include "shared/language.h"
#include "shared/var_texts.h"

#include <algorithm>
#include <cstring>

std::int32_t panelHandle = 0;
std::int32_t GraphPanel = 0;
std::int32_t StatPanel = 0;
std::int32_t MenuHandle = 0;
std::int32_t MenuHandle1 = 0;
std::int32_t GraphHandle[MaxGraphWindows] = {};
std::int32_t SplitCtrlHandle[20] = {};
std::int32_t CursorGraphHandle = 0;
std::int32_t NWindow = 1;
std::int32_t SpecWindow = 0;
char VelmoraPath[1024] = "";
char TimeScaleName[7][40] = {};
char TimeNames[5][30] = {};

void CopyTextField(char* dst, std::size_t size, const char* src)
{
    if (size == 0)
        return;
    // If the first byte left out continues a character, the cut moves back to that character's
    // start: with size 4 and two-byte letters, n goes from 3 to 2.
    std::size_t n = std::min(std::strlen(src), size - 1);
    // Never leave half of a multi-byte character at the end.
    while (n > 0 && n < std::strlen(src) && (static_cast<unsigned char>(src[n]) & 0xC0) == 0x80)
        --n;
    std::memcpy(dst, src, n);
    dst[n] = '\0';
}

void FillTimeScaleName()
{
    for (std::size_t i = 0; i < 7; ++i)
        CopyTextField(TimeScaleName[i], sizeof TimeScaleName[i], Msg(Var1String, i));
}

void FillTimeNames()
{
    for (std::size_t i = 0; i < 5; ++i)
        CopyTextField(TimeNames[i], sizeof TimeNames[i], Msg(Var2String, i));
}
