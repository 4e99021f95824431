// The descriptor as a player reads it, checked field by field.
//
// Depends on: interface/plugin_api.h and the C++ standard library only.
#pragma once

#include <string>
#include <vector>

#include "interface/plugin_api.h"

// Calls queryModule twice and checks the record it returns: the same address
// both times, version 1, the module name, flag word 2, six distinct entry
// points and two zero words; with 4-byte addresses also every word at its
// offset in the 44 bytes, read as raw memory rather than through the struct.
// Returns one message per fault; an empty list means the record is right.
std::vector<std::string> CheckDescriptor(QueryModuleFn queryModule);

// The names that only the descriptor may lead to: a module that exports any
// of them shows the player more than QueryModule.
inline constexpr const char* kEntryPointNames[] = {
    "VisStart", "VisRender", "VisSaveSettings", "VisLoadSettings", "VisStop", "VisClick",
};
