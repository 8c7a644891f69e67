// Where an instruction of a module lies in its source, from the module's
// debug information: "filters.c:42, in function blur".
#pragma once

#include <cstdint>
#include <string>

// The source line and function of the instruction at offset (as addr2line
// takes it) in the module file at path; empty without debug information (or
// where the tool was built without libdw).
std::string SourceLineOf(const std::string &path, std::uint64_t offset);
