/*
 * Writes a list of module reports as text for people or as one JSON object for tools. Both
 * printers go through the modules and then the functions of each, and take their totals from
 * ModuleReport, which counts the findings of both levels afresh at each call. Free text in the
 * JSON passes through JsonString, so a file name or message may hold any bytes and the output
 * still parses.
 */
#include "check/Report.h"

#include <cstdio>

namespace {

// pick yields a bool that is added as 0 or 1: one error of the module itself and two in its
// functions make 3 for Errors().
template <class F>
int CountFindings(const ModuleReport &m, F &&pick) {
    int n = 0;
    for (const Finding &f : m.findings) n += pick(f);
    for (const FunctionReport &fn : m.functions)
        for (const Finding &f : fn.findings) n += pick(f);
    return n;
}

void PrintFinding(std::ostream &out, const Finding &f, const std::string &indent) {
    out << indent << (f.error ? "error: " : "warning: ") << f.message;
    // A finding that does not come from runs keeps runs at 0, and its line ends after the message.
    if (f.runs > 0) {
        out << " - in " << f.runs << (f.runs == 1 ? " run" : " runs");
        if (!f.firstRun.empty()) out << ", first " << f.firstRun;
    }
    out << "\n";
}

std::string Plural(int n, const char *word) { return std::to_string(n) + " " + word + (n == 1 ? "" : "s"); }

std::string Milliseconds(double ms) {
    char buf[32];
    // Small times need the decimals, large ones do not: 3.14159 prints as 3.14, 123.4 as 123.
    std::snprintf(buf, sizeof buf, ms < 10 ? "%.2f" : "%.0f", ms);
    return buf;
}

// The length of the valid UTF-8 sequence that starts at s[i], 0 when none
// does (a stray byte, an overlong form, a surrogate, beyond U+10FFFF).
std::size_t Utf8SequenceAt(const std::string &s, std::size_t i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) return 1;
    // C0 and C1 could only begin overlong forms, and F5 upwards would lie beyond U+10FFFF, so they
    // get no length, and neither does a stray continuation byte.
    const std::size_t length = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
    if (!length || i + length > s.size()) return 0;
    for (std::size_t k = 1; k < length; ++k)
        if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return 0;
    const unsigned char next = static_cast<unsigned char>(s[i + 1]);
    // For four lead bytes the second byte decides too: E0 9F would be an overlong form of
    // something below U+0800, ED A0 a surrogate, F0 8F overlong below U+10000, and F4 90 beyond
    // U+10FFFF.
    if ((c == 0xE0 && next < 0xA0) || (c == 0xED && next > 0x9F) || (c == 0xF0 && next < 0x90) ||
        (c == 0xF4 && next > 0x8F))
        return 0;
    return length;
}

std::string Escaped(unsigned code) {
    char buf[8];
    // Six characters and the terminator fit as long as code has at most four hex digits; the
    // largest passed in is 0xDCFF.
    std::snprintf(buf, sizeof buf, "\\u%04x", code);
    return buf;
}

// A JSON string for any bytes: a byte that is not part of valid UTF-8 (a
// file name need not be) is written as the escape \udcXX of that byte, as
// Python's surrogateescape reads and writes names, so nothing is lost.
std::string JsonString(const std::string &s) {
    std::string out = "\"";
    // The header has no step: each branch moves i on by as many bytes as it consumed.
    for (std::size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        const std::size_t length = Utf8SequenceAt(s, i);
        if (!length) {
            out += Escaped(0xDC00u + c);
            ++i;
        } else if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
            ++i;
        } else if (c < 0x20 || c == 0x7F) {
            out += Escaped(c);
            ++i;
        } else {
            out.append(s, i, length);
            i += length;
        }
    }
    return out + "\"";
}

void JsonFindings(std::ostream &out, const std::vector<Finding> &findings) {
    out << "[";
    for (std::size_t i = 0; i < findings.size(); ++i) {
        const Finding &f = findings[i];
        // The comma goes before each element but the first, since JSON allows none after the last.
        out << (i ? "," : "") << "{\"severity\":" << (f.error ? "\"error\"" : "\"warning\"")
            << ",\"check\":" << JsonString(f.check) << ",\"message\":" << JsonString(f.message);
        // Readers of the JSON have to expect both keys to be missing when the finding does not
        // come from runs.
        if (f.runs > 0) out << ",\"runs\":" << f.runs << ",\"first_run\":" << JsonString(f.firstRun);
        out << "}";
    }
    out << "]";
}

}  // namespace

int ModuleReport::Errors() const {
    return CountFindings(*this, [](const Finding &f) { return f.error; });
}
int ModuleReport::Warnings() const {
    return CountFindings(*this, [](const Finding &f) { return !f.error; });
}

void PrintText(std::ostream &out, const std::vector<ModuleReport> &reports) {
    int errors = 0, warnings = 0;
    for (const ModuleReport &m : reports) {
        out << m.path << "\n";
        for (const Finding &f : m.findings) PrintFinding(out, f, "  ");
        if (m.count) out << "  Function_1 gives " << *m.count << "\n";
        for (const FunctionReport &fn : m.functions) {
            out << "  " << fn.number << " \"" << fn.name << "\" Procedure_" << fn.number;
            if (!fn.exported)
                out << " (not exported)";
            else
                out << ": " << fn.runs << " runs";
            if (fn.skipped) out << ", " << fn.skipped << " skipped";
            if (fn.msPerMegapixel) out << ", " << Milliseconds(*fn.msPerMegapixel) << " ms per megapixel";
            out << "\n";
            for (const Finding &f : fn.findings) PrintFinding(out, f, "    ");
        }
        errors += m.Errors();
        warnings += m.Warnings();
        // Warnings alone still give "passed"; one error, in the module or in one of its functions,
        // gives "FAILED".
        out << "  " << (m.Errors() ? "FAILED" : "passed") << ": " << Plural(m.Errors(), "error") << ", "
            << Plural(m.Warnings(), "warning") << "\n\n";
    }
    out << Plural(int(reports.size()), "module") << " checked: " << Plural(errors, "error") << ", "
        << Plural(warnings, "warning") << "\n";
}

void PrintJson(std::ostream &out, const std::vector<ModuleReport> &reports) {
    int errors = 0, warnings = 0;
    out << "{\"modules\":[";
    for (std::size_t i = 0; i < reports.size(); ++i) {
        const ModuleReport &m = reports[i];
        errors += m.Errors();
        warnings += m.Warnings();
        out << (i ? "," : "") << "{\"file\":" << JsonString(m.path) << ",\"loaded\":" << (m.loaded ? "true" : "false");
        // A missing key means the count was not read, which is different from a count of 0.
        if (m.count) out << ",\"count\":" << *m.count;
        out << ",\"errors\":" << m.Errors() << ",\"warnings\":" << m.Warnings() << ",\"problems\":";
        JsonFindings(out, m.findings);
        out << ",\"functions\":[";
        for (std::size_t k = 0; k < m.functions.size(); ++k) {
            const FunctionReport &fn = m.functions[k];
            out << (k ? "," : "") << "{\"number\":" << fn.number << ",\"name\":" << JsonString(fn.name)
                << ",\"exported\":" << (fn.exported ? "true" : "false") << ",\"runs\":" << fn.runs
                << ",\"skipped\":" << fn.skipped;
            if (fn.msPerMegapixel) out << ",\"ms_per_megapixel\":" << *fn.msPerMegapixel;
            out << ",\"problems\":";
            JsonFindings(out, fn.findings);
            out << "}";
        }
        out << "]}";
    }
    out << "],\"errors\":" << errors << ",\"warnings\":" << warnings << "}\n";
}
