/*
 * Lists the entries of a folder that fit a wildcard mask. FindFirst splits the pattern into folder
 * and mask, opens the folder and lets NextMatch read up to the first fit; FindNext resumes from
 * there. The state between calls sits in the TSearchRec, so after a successful FindFirst the
 * caller owes a FindClose, while a failed one leaves no folder open.
 */
#include "platform/system/FindFile.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cctype>

#include "platform/system/SysUtils.h"

bool MatchesMask(const std::string &name, const std::string &mask) {
    // Iterative wildcard match with backtracking on the last '*'.
    std::size_t n = 0, m = 0, star = std::string::npos, mark = 0;
    auto same = [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
    };
    while (n < name.size()) {
        if (m < mask.size() && (mask[m] == '?' || (mask[m] != '*' && same(mask[m], name[n])))) {
            ++n;
            ++m;
        } else if (m < mask.size() && mask[m] == '*') {
            star = m++;
            mark = n;
        } else if (star != std::string::npos) {
            // Lets the last '*' take one more character and retries the rest: "a.b.dll" against
            // "*.Dll" fails at 'b', then matches once the star covers "a.b".
            m = star + 1;
            n = ++mark;
        } else {
            return false;
        }
    }
    while (m < mask.size() && mask[m] == '*') ++m;
    return m == mask.size();
}

namespace {

bool NextMatch(TSearchRec &rec) {
    DIR *dir = static_cast<DIR *>(rec.Handle);
    while (dirent *entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        if (!MatchesMask(name, rec.Mask)) continue;
        rec.Name = name;
        rec.Attr = 0;
        rec.Size = 0;
        struct stat st;
        // Follows symbolic links; an entry that cannot be examined is still returned, with Attr
        // and Size 0.
        if (stat((rec.Folder + name).c_str(), &st) == 0) {
            if (S_ISDIR(st.st_mode)) rec.Attr |= faDirectory;
            rec.Size = st.st_size;
        }
        return true;
    }
    return false;
}

}  // namespace

int FindFirst(const std::string &pattern, int /*attr: every kind is returned*/, TSearchRec &rec) {
    rec.Folder = ExtractFilePath(pattern);
    rec.Mask = ExtractFileName(pattern);
    DIR *dir = opendir(rec.Folder.empty() ? "." : rec.Folder.c_str());
    if (!dir) return -1;
    rec.Handle = dir;
    if (NextMatch(rec)) return 0;
    FindClose(rec);
    return -1;
}

int FindNext(TSearchRec &rec) {
    if (!rec.Handle) return -1;
    return NextMatch(rec) ? 0 : -1;
}

void FindClose(TSearchRec &rec) {
    if (rec.Handle) closedir(static_cast<DIR *>(rec.Handle));
    rec.Handle = nullptr;
}
