// The two palettes of the desktop theme, one role per line: name, dark, light (ARGB).
// Roles without a light value of their own derive it the same way as the dark one.
#pragma once

// Lists the theme's colours as X-macros: each list calls the macro given as X once per role with
// name, dark and light value, so one line serves whatever is generated from it. X must take three
// arguments. Every line but the last needs its backslash, and a // comment inside would swallow
// the lines after it. Values are 0xAARRGGBB: the dark goldSoft, 0x24F6D471, is the accent's F6D471
// at alpha 36 of 255, about 14 %. Both lists contain names such as surface and ok, so expanding
// both in one scope clashes, and their values can differ, as textFaint's do.
#define KORVO_DESK_COLOURS(X)                \
    X(background, 0xFF08080A, 0xFFF7F7F8)    \
    X(surface, 0xFF0D0D10, 0xFFFFFFFF)       \
    X(raised, 0xFF131318, 0xFFFFFFFF)        \
    X(track, 0xFF1A1A21, 0xFFEEEEF0)         \
    X(dialog, 0xFF22222B, 0xFFFFFFFF)        \
    X(line, 0xFF24242A, 0xFFE0E0E4)          \
    X(lineStrong, 0xFF33333D, 0xFFC9C9D0)    \
    X(controlBorder, 0xFF62626D, 0xFF868690) \
    X(text, 0xFFFFF9F9, 0xFF1C1E21)          \
    X(textDim, 0xFFA4A4AD, 0xFF55555F)       \
    X(textFaint, 0xFF8A8A94, 0xFF6B6B75)     \
    X(accent, 0xFFF6D471, 0xFF8F5E1F)        \
    X(gold, 0xFFF6D471, 0xFF815525)          \
    X(goldDeep, 0xFFC98A3E, 0xFF8F5E1F)      \
    X(goldFaint, 0x0FF6D471, 0x0F8F5E1F)     \
    X(accentGlow, 0x52F6D471, 0x298F5E1F)    \
    X(onAccent, 0xFF08080A, 0xFFFFFFFF)      \
    X(ok, 0xFF8AD98A, 0xFF1F7A3A)            \
    X(warn, 0xFFF5A54A, 0xFF9C4A00)          \
    X(risk, 0xFFF08A8A, 0xFFB3261E)          \
    X(info, 0xFF8FB8E8, 0xFF2F5F9E)          \
    X(okSoft, 0x1F8AD98A, 0x1F1F7A3A)        \
    X(warnSoft, 0x1FF5A54A, 0x1F9C4A00)      \
    X(riskSoft, 0x1FF08A8A, 0x1FB3261E)      \
    X(infoSoft, 0x1F8FB8E8, 0x1F2F5F9E)      \
    X(goldSoft, 0x24F6D471, 0x248F5E1F)      \
    X(gridLine, 0x09FFF9F9, 0x091C1E21)      \
    X(hover, 0x0DFFF9F9, 0x0A000000)         \
    X(pressed, 0x17FFF9F9, 0x12000000)       \
    X(scrim, 0xB8050506, 0x661C1E21)         \
    X(qrInk, 0xFF1C1E21, 0xFF1C1E21)         \
    X(qrMark, 0xFF8F5E1F, 0xFF8F5E1F)        \
    X(white, 0xFFFFFFFF, 0xFFFFFFFF)

// The shared palette of views beyond the desktop screens (badges, help, pairing).
#define KORVO_WALLET_TOKENS(X)             \
    X(bg, 0xFF08080A, 0xFFF7F7F8)          \
    X(surface, 0xFF0D0D10, 0xFFFFFFFF)     \
    X(surfaceHigh, 0xFF1A1A21, 0xFFEEEEF0) \
    X(surfaceLow, 0xFF131318, 0xFFEEEEF0)  \
    X(line, 0xFF24242A, 0xFFE0E0E4)        \
    X(lineStrong, 0xFF33333D, 0xFFC9C9D0)  \
    X(text, 0xFFFFF9F9, 0xFF1C1E21)        \
    X(textDim, 0xFFA4A4AD, 0xFF55555F)     \
    X(textFaint, 0xFF70707A, 0xFF767680)   \
    X(accent, 0xFFF6D471, 0xFF8F5E1F)      \
    X(onAccent, 0xFF08080A, 0xFFFFFFFF)    \
    X(accentText, 0xFFF6D471, 0xFF8F5E1F)  \
    X(accentSoft, 0x24F6D471, 0x1F8F5E1F)  \
    X(accentDeep, 0xFFC98A3E, 0xFF1C1E21)  \
    X(ok, 0xFF8AD98A, 0xFF1F7A3A)          \
    X(okSoft, 0x1F8AD98A, 0x1A1F7A3A)      \
    X(warn, 0xFFF5A54A, 0xFF9C4A00)        \
    X(warnSoft, 0x1FF5A54A, 0x1A9C4A00)    \
    X(risk, 0xFFF08A8A, 0xFFB3261E)        \
    X(riskSoft, 0x1FF08A8A, 0x1AB3261E)    \
    X(info, 0xFF8FB8E8, 0xFF2F5F9E)        \
    X(infoSoft, 0x1F8FB8E8, 0x1A2F5F9E)    \
    X(surfaceTop, 0xFF22222B, 0xFFECECEF)  \
    X(lineHeavy, 0xFF4A4A56, 0xFFB4B4BD)   \
    X(amountOut, 0xFFF3645F, 0xFFC41E3A)   \
    X(amountIn, 0xFF8AD98A, 0xFF1F7A3A)    \
    X(amountOther, 0xFFA4A4AD, 0xFF55555F)
