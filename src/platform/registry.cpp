// Registry file reader: sections "[HKEY_LOCAL_MACHINE\Path\To\Key]" and
// string values "Name"="value" with backslash escapes, as REGEDIT4 writes
// them. An open reads the file again whenever it has changed (another
// name, inode, size or modification time), so a changed file is seen; a
// job asks for its font directory hundreds of times, so an unchanged one is
// not parsed again.
#include "platform/registry.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <strings.h>
#include <sys/stat.h>

struct RegKeyRecord {
    std::map<std::string, std::string> values;  // value names lower-cased
};

namespace {

std::string lower(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool file_exists(const std::string& p)
{
    struct stat st;
    return !p.empty() && ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

const char* root_name(HKEY root)
{
    return root == HKEY_LOCAL_MACHINE ? "hkey_local_machine" : nullptr;
}

// Reads a quoted string starting at s[i] == '"'; i ends past the closing
// quote. False when the string is not closed.
bool read_quoted(const std::string& s, size_t& i, std::string& out)
{
    out.clear();
    for (i++; i < s.size(); i++) {
        char c = s[i];
        if (c == '"') {
            i++;
            return true;
        }
        if (c == '\\' && i + 1 < s.size()) {
            char e = s[++i];
            switch (e) {
            case 'n': out += '\n'; break;
            case 't': out += '\t'; break;
            case 'r': out += '\r'; break;
            case '0': out += '\0'; break;
            default: out += e; break;  // \\ and \" and anything else: literal
            }
            continue;
        }
        out += c;
    }
    return false;
}

// Loads the values of the key whose full lower-case path is `want`.
bool load_key(const std::string& file, const std::string& want, RegKeyRecord& key)
{
    std::ifstream in(file);
    if (!in)
        return false;
    std::string line;
    bool found = false, inside = false;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        size_t b = line.find_first_not_of(" \t");
        if (b == std::string::npos || line[b] == ';')
            continue;
        if (line[b] == '[') {
            size_t e = line.rfind(']');
            std::string name = e != std::string::npos && e > b ? line.substr(b + 1, e - b - 1) : "";
            inside = lower(name) == want;
            found = found || inside;
            continue;
        }
        if (!inside || line[b] != '"')
            continue;
        size_t i = b;
        std::string vname, value;
        if (!read_quoted(line, i, vname))
            continue;
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
            i++;
        if (i >= line.size() || line[i] != '=')
            continue;
        i++;
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
            i++;
        // Only string values are read; dword: and hex: values are skipped.
        if (i < line.size() && line[i] == '"' && read_quoted(line, i, value))
            key.values[lower(vname)] = value;
    }
    return found;
}

// The keys read from the file as it was when last read.
struct ParsedFile {
    std::string path;
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = -1;
    timespec mtime = {};
    std::map<std::string, RegKeyRecord> keys;  // the keys found so far
    std::set<std::string> absent;             // keys looked for and not found
};

std::mutex parsed_lock;

// Made on first use: the library's attach reads the registry while the
// library loads, before this file's own globals may have been built.
ParsedFile& parsed_file()
{
    static ParsedFile* file = new ParsedFile;
    return *file;
}

bool same_file(const ParsedFile& f, const std::string& path, const struct stat& st)
{
    return f.path == path && f.dev == st.st_dev && f.ino == st.st_ino && f.size == st.st_size &&
           f.mtime.tv_sec == st.st_mtim.tv_sec && f.mtime.tv_nsec == st.st_mtim.tv_nsec;
}

// load_key through the cache of the file's keys.
bool load_key_cached(const std::string& file, const std::string& want, RegKeyRecord& key)
{
    struct stat st;
    if (::stat(file.c_str(), &st) != 0)
        return false;
    std::lock_guard<std::mutex> hold(parsed_lock);
    ParsedFile& parsed = parsed_file();
    if (!same_file(parsed, file, st)) {
        parsed = ParsedFile{};
        parsed.path = file;
        parsed.dev = st.st_dev;
        parsed.ino = st.st_ino;
        parsed.size = st.st_size;
        parsed.mtime = st.st_mtim;
    }
    if (auto it = parsed.keys.find(want); it != parsed.keys.end()) {
        key = it->second;
        return true;
    }
    if (parsed.absent.count(want) != 0)
        return false;
    if (!load_key(file, want, key)) {
        parsed.absent.insert(want);
        return false;
    }
    parsed.keys[want] = key;
    return true;
}

}  // namespace

std::string reg_file_path()
{
    if (const char* p = std::getenv("SABLEX_REGISTRY"); p && *p)
        return p;
    std::string user;
    if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x)
        user = std::string(x) + "/sablex/registry.reg";
    else if (const char* h = std::getenv("HOME"); h && *h)
        user = std::string(h) + "/.config/sablex/registry.reg";
    if (file_exists(user))
        return user;
    if (file_exists("/etc/sablex/registry.reg"))
        return "/etc/sablex/registry.reg";
    return std::string();
}

LONG RegOpenKeyA(HKEY root, const char* subkey, HKEY* result)
{
    *result = nullptr;
    const char* rname = root_name(root);
    std::string file = reg_file_path();
    if (!rname || file.empty())
        return ERROR_FILE_NOT_FOUND;
    std::string want = rname;
    if (subkey && *subkey) {
        want += '\\';
        want += lower(subkey);
    }
    auto* key = new RegKeyRecord;
    if (!load_key_cached(file, want, *key)) {
        delete key;
        return ERROR_FILE_NOT_FOUND;
    }
    *result = key;
    return ERROR_SUCCESS;
}

LONG RegQueryValueExA(HKEY key, const char* name, DWORD* /*reserved*/, DWORD* type,
                      unsigned char* data, DWORD* size)
{
    if (!key || key == HKEY_LOCAL_MACHINE)
        return ERROR_FILE_NOT_FOUND;
    auto it = key->values.find(lower(name ? name : ""));
    if (it == key->values.end())
        return ERROR_FILE_NOT_FOUND;
    if (type)
        *type = REG_SZ;
    DWORD need = static_cast<DWORD>(it->second.size() + 1);
    if (!size)
        return data ? ERROR_MORE_DATA : ERROR_SUCCESS;
    if (!data) {
        *size = need;
        return ERROR_SUCCESS;
    }
    if (*size < need) {
        *size = need;
        return ERROR_MORE_DATA;
    }
    std::memcpy(data, it->second.c_str(), need);
    *size = need;
    return ERROR_SUCCESS;
}

LONG RegCloseKey(HKEY key)
{
    if (key && key != HKEY_LOCAL_MACHINE)
        delete key;
    return ERROR_SUCCESS;
}
