/*
 * Turns an offset into a module's file into a source position such as "blur.cpp:42, in function
 * Procedure_1", using the debug information that elfutils reads. The result is empty when no line
 * is found or the program was built without libdw, so a caller has to treat the position as an
 * extra.
 */
#include "check/SourceLine.h"

#ifdef KARTINA_HAVE_LIBDW
#include <elfutils/libdwfl.h>

#include <cstring>
#endif

std::string SourceLineOf(const std::string &path, std::uint64_t offset) {
#ifdef KARTINA_HAVE_LIBDW
    // Static because callbacks, itself static, keeps its address.
    static char *debuginfoPath = nullptr;
    static const Dwfl_Callbacks callbacks = {dwfl_build_id_find_elf, dwfl_standard_find_debuginfo,
                                             dwfl_offline_section_address, &debuginfoPath};
    Dwfl *dwfl = dwfl_begin(&callbacks);
    if (!dwfl) return {};
    std::string where;
    Dwfl_Module *module = dwfl_report_offline(dwfl, "module", path.c_str(), -1);
    dwfl_report_end(dwfl, nullptr, nullptr);
    Dwarf_Addr start = 0;
    if (module && dwfl_module_info(module, nullptr, &start, nullptr, nullptr, nullptr, nullptr, nullptr)) {
        // The module is placed at start: the offset is from its first byte.
        const Dwarf_Addr address = start + offset;
        int line = 0;
        const char *file = nullptr;
        if (Dwfl_Line *source = dwfl_module_getsrc(module, address))
            file = dwfl_lineinfo(source, nullptr, &line, nullptr, nullptr, nullptr);
        if (file && line > 0) {
            const char *slash = std::strrchr(file, '/');
            where = std::string(slash ? slash + 1 : file) + ":" + std::to_string(line);
        }
        const char *function = dwfl_module_addrname(module, address);
        if (function && !where.empty()) where += ", in function " + std::string(function);
    }
    // Ends the session that owns the file and function strings, so where must hold its own copies
    // by now.
    dwfl_end(dwfl);
    return where;
#else
    (void)path;
    (void)offset;
    return {};
#endif
}
