// The program's eleven visual skins, drawn as Qt style sheets.
#pragma once

#include <QString>
#include <cstdint>

namespace pelmore::ui {

inline constexpr int SkinCount = 11;
extern const char* const SkinNames[SkinCount];

// The skin chosen at start: the tens digit of the tick count written in
// decimal (the only digit of a one-digit count) picks one of ten skins.
QString SkinForTick(uint32_t tick);
QString SkinForDigit(int digit);
// The style sheet of a skin name; an unknown name gives an empty sheet.
QString SkinStyleSheet(const QString& name);

}  // namespace pelmore::ui
