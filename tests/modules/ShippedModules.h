// The modules that ship with the program, loaded from the program's folder the
// way the host loads them, with their functions found by (UTF-8) name.
#pragma once

#include <dlfcn.h>

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/system/Cp1251.h"
#include "sdk/kartina_module.h"

// The shown code does not close the handle: the procedures handed out by Find point into the
// loaded module.
struct ShippedModule {
    std::string file;
    void *handle = nullptr;
    std::vector<std::string> rawNames;  // as Function_2 gave them, Windows-1251
};

class ShippedModules {
public:
    // Loads the modules on the first call and shares them between all tests. If loading throws,
    // the next call tries again.
    static const ShippedModules &Get() {
        static const ShippedModules modules;
        return modules;
    }

    const std::vector<ShippedModule> &Modules() const { return modules_; }

    // Throws for an unknown name, so a test fails with that name instead of calling a null
    // pointer.
    KartinaProcedure Find(const std::string &utf8Name) const {
        auto it = procedures_.find(utf8Name);
        if (it == procedures_.end()) throw std::runtime_error("no shipped function " + utf8Name);
        return it->second;
    }
    bool Has(const std::string &utf8Name) const { return procedures_.count(utf8Name) != 0; }

private:
    ShippedModules() {
        for (const char *file : {"colour.dll", "filters.dll", "geometry.dll", "drawing.dll"}) Load(file);
    }

    void Load(const std::string &file) {
        ShippedModule m;
        m.file = file;
        const std::string path = std::string(KARTINA_BIN_DIR) + "/" + file;
        // The modules export the same symbol names, so each is kept local and searched through its
        // own handle. RTLD_NOW makes an unresolved symbol fail here rather than in a later call.
        m.handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!m.handle) throw std::runtime_error("cannot load " + path + ": " + dlerror());
        auto count = reinterpret_cast<KartinaFunction1>(dlsym(m.handle, "Function_1"));
        auto name = reinterpret_cast<KartinaFunction2>(dlsym(m.handle, "Function_2"));
        if (!count || !name) throw std::runtime_error(file + " lacks Function_1 or Function_2");
        // Only the low byte counts, which also lets i fit into uint8_t.
        const unsigned n = count() & 0xFFu;
        for (unsigned i = 1; i <= n; ++i) {
            const char *text = name(static_cast<uint8_t>(i));
            if (!text) throw std::runtime_error(file + ": Function_2 gave no name for " + std::to_string(i));
            m.rawNames.emplace_back(text);
            auto proc = reinterpret_cast<KartinaProcedure>(
                dlsym(m.handle, ("Procedure_" + std::to_string(i)).c_str()));
            // A name without a procedure stays in rawNames, where the name tests report it, but
            // Find does not know it. For a repeated name the first procedure is kept.
            if (proc) procedures_.emplace(Cp1251ToUtf8(text), proc);
        }
        modules_.push_back(std::move(m));
    }

    std::vector<ShippedModule> modules_;
    std::map<std::string, KartinaProcedure> procedures_;
};
