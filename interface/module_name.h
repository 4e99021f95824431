// The module's name: the descriptor's moduleName and the overlay's title
// are this one text.
#pragma once

inline constexpr char kModuleName[] = "morvex::gridwhirl";
