/*
 * Keeps registry keys and values in ordered maps and turns them into lines of quoted text and
 * back. Lookups normalise and lower-case the key path to get the map id, while the spelling is
 * held beside it in the entry. Keys sit in one flat map, not a tree, so a subtree is the run of
 * ids that start with the parent's id and a separator. Load fills the maps through Parse, and
 * changes stay in memory until Save. A failed Load sets the damaged mark, which blocks Save until
 * Reset or a later Load that succeeds.
 */
#include "platform/os/RegistryStore.h"

#include "platform/os/Folders.h"
#include "platform/os/NumberText.h"

#include <cerrno>
#include <sys/stat.h>

namespace zavek::os {
namespace {

const char kHeader[] = "# zavek registry 1";

// "\\A\\\\B\\" -> "A\\B": no empty parts, no leading or trailing separator.
std::string NormaliseKey(std::string_view key)
{
    std::string out;
    size_t i = 0;
    while (i < key.size()) {
        size_t j = key.find('\\', i);
        if (j == std::string_view::npos)
            j = key.size();
        // An empty part has j equal to i and adds nothing, so a path made only of separators comes
        // out empty.
        if (j > i) {
            if (!out.empty())
                out += '\\';
            out.append(key.substr(i, j - i));
        }
        i = j + 1;
    }
    return out;
}

// Folds only A to Z, so the length stays the same and UTF-8 bytes above 0x7F pass unchanged.
// SubKeys relies on equal lengths to cut the same span from an id and its spelling.
std::string Lower(std::string_view s)
{
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return out;
}

// Escapes line breaks and other control bytes so that an entry stays on one line, as Parse splits
// the file at newlines before it looks at quotes. Byte 0x1B, for example, is written as \x1B.
std::string Quote(std::string_view s)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out = "\"";
    for (char c : s) {
        unsigned char u = static_cast<unsigned char>(c);
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '"': out += "\\\""; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (u < 0x20 || u == 0x7F) {
                out += "\\x";
                out += hex[u >> 4];
                out += hex[u & 15];
            } else {
                out += c;
            }
        }
    }
    out += '"';
    return out;
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Reads a quoted text at line[i]; i moves past it.
bool Unquote(std::string_view line, size_t& i, std::string& out)
{
    out.clear();
    if (i >= line.size() || line[i] != '"')
        return false;
    ++i;
    while (i < line.size()) {
        char c = line[i++];
        if (c == '"')
            return true;
        if (c != '\\') {
            out += c;
            continue;
        }
        if (i >= line.size())
            return false;
        char e = line[i++];
        switch (e) {
        case '\\': out += '\\'; break;
        case '"': out += '"'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'x': {
            if (i + 2 > line.size())
                return false;
            int hi = HexDigit(line[i]), lo = HexDigit(line[i + 1]);
            if (hi < 0 || lo < 0)
                return false;
            out += char(hi * 16 + lo);
            i += 2;
            break;
        }
        default:
            return false;
        }
    }
    return false;
}

void SkipSpaces(std::string_view line, size_t& i)
{
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
        ++i;
}

} // namespace

RegistryStore::RegistryStore(std::string filePath) : m_path(std::move(filePath))
{
    // DefaultPath may give an empty path too; Load and Save then return false.
    if (m_path.empty())
        m_path = DefaultPath();
}

std::string RegistryStore::DefaultPath(std::string* error)
{
    std::string folder = UserSettingsFolder(error);
    return folder.empty() ? std::string() : JoinPath(folder, "registry.txt");
}

void RegistryStore::Reset()
{
    m_keys.clear();
    m_damaged = false;
}

bool RegistryStore::Load(std::string* error)
{
    m_keys.clear();
    m_damaged = false;
    if (m_path.empty()) {
        m_damaged = true;
        if (error)
            *error = "the registry store has no file";
        return false;
    }
    struct stat st {};
    // Only a file that does not exist counts as an empty store; after other stat errors ReadFile
    // decides the result.
    if (stat(m_path.c_str(), &st) != 0 && errno == ENOENT)
        return true;
    std::string text;
    if (!ReadFile(m_path, text, error)) {
        m_damaged = true;
        return false;
    }
    if (!Parse(text, error)) {
        // Parse adds keys as it goes, so those read before the bad line are dropped here.
        m_keys.clear();
        m_damaged = true;
        return false;
    }
    return true;
}

bool RegistryStore::Parse(const std::string& text, std::string* error)
{
    auto fail = [&](int lineNo, const char* what) {
        if (error)
            *error = "registry file '" + m_path + "' is damaged: line " + std::to_string(lineNo) +
                     ": " + what;
        return false;
    };
    // Points into m_keys and stays valid while more keys are added, since a std::map does not move
    // its elements.
    Key* current = nullptr;
    int lineNo = 0;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos)
            end = text.size();
        std::string_view line(text.data() + pos, end - pos);
        pos = end + 1;
        ++lineNo;
        // Accepts CRLF line ends. A carriage return inside a text is not touched, as Quote writes
        // it as an escape.
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (lineNo == 1) {
            if (line != kHeader)
                return fail(1, "not a registry file");
            continue;
        }
        size_t i = 0;
        SkipSpaces(line, i);
        if (i == line.size())
            continue;
        size_t wordEnd = line.find_first_of(" \t", i);
        if (wordEnd == std::string_view::npos)
            return fail(lineNo, "incomplete line");
        std::string_view word = line.substr(i, wordEnd - i);
        i = wordEnd;
        SkipSpaces(line, i);
        std::string name;
        if (!Unquote(line, i, name))
            return fail(lineNo, "bad quoted text");
        if (word == "key") {
            SkipSpaces(line, i);
            if (i != line.size() || NormaliseKey(name).empty())
                return fail(lineNo, "bad key line");
            // A key listed twice is no error: Touch returns the entry already there and the values
            // are merged.
            current = &Touch(name);
            continue;
        }
        if (!current)
            return fail(lineNo, "value outside a key");
        SkipSpaces(line, i);
        Value v;
        v.name = name;
        if (word == "sz") {
            if (!Unquote(line, i, v.text))
                return fail(lineNo, "bad string value");
        } else if (word == "dword") {
            long long n = 0;
            size_t used = 0;
            // The number must fit 32 unsigned bits: 4294967295 is taken, 4294967296 is refused
            // instead of wrapping to 0.
            if (!ParseInt(line.substr(i), n, &used) || n < 0 || n > 0xFFFFFFFFLL)
                return fail(lineNo, "bad number value");
            v.isDword = true;
            v.dword = std::uint32_t(n);
            i += used;
        } else {
            return fail(lineNo, "unknown entry");
        }
        SkipSpaces(line, i);
        if (i != line.size())
            return fail(lineNo, "text after the value");
        // When a name comes twice under one key, the later line replaces both the value and its
        // spelling.
        current->values[Lower(name)] = std::move(v);
    }
    if (lineNo == 0)
        return fail(1, "empty file");
    return true;
}

bool RegistryStore::Save(std::string* error)
{
    // A failed Load leaves the maps empty, so writing them now would wipe what the file still
    // holds.
    if (m_damaged) {
        if (error)
            *error = "registry file '" + m_path + "' was damaged or unreadable; not overwritten";
        return false;
    }
    if (m_path.empty()) {
        if (error)
            *error = "the registry store has no file";
        return false;
    }
    std::string text = std::string(kHeader) + "\n";
    // Only keys with an entry of their own are written. A parent known just through its subkeys
    // needs no line, as KeyExists finds it by prefix after the next Load.
    for (const auto& [id, key] : m_keys) {
        text += "key " + Quote(key.name) + "\n";
        for (const auto& [vid, v] : key.values) {
            if (v.isDword)
                text += "  dword " + Quote(v.name) + " " + FormatInt(v.dword) + "\n";
            else
                text += "  sz " + Quote(v.name) + " " + Quote(v.text) + "\n";
        }
    }
    std::string folder = FolderOf(m_path);
    if (!folder.empty() && !MakeFolders(folder, 0700, error))
        return false;
    return WriteFileAtomic(m_path, text, error);
}

// Finds or adds the entry for a key; an existing entry keeps its spelling, and parents get no
// entry. Callers first make sure that the normalised path is not empty, or a nameless entry would
// be added.
RegistryStore::Key& RegistryStore::Touch(std::string_view key)
{
    std::string path = NormaliseKey(key);
    Key& k = m_keys[Lower(path)];
    if (k.name.empty())
        k.name = path;
    return k;
}

bool RegistryStore::KeyExists(std::string_view key) const
{
    std::string id = Lower(NormaliseKey(key));
    if (id.empty())
        return false;
    if (m_keys.count(id))
        return true;
    std::string prefix = id + "\\";
    // Ids are ordered, so one look is enough: if the first id not below the prefix does not start
    // with it, none does. The separator in the prefix keeps ab from passing as a subkey of a.
    auto it = m_keys.lower_bound(prefix);
    return it != m_keys.end() && it->first.compare(0, prefix.size(), prefix) == 0;
}

void RegistryStore::CreateKey(std::string_view key)
{
    if (!NormaliseKey(key).empty())
        Touch(key);
}

bool RegistryStore::DeleteKey(std::string_view key)
{
    std::string id = Lower(NormaliseKey(key));
    if (id.empty())
        return false;
    bool any = m_keys.erase(id) > 0;
    // The subkeys need a search of their own because other ids can lie between them and the key:
    // "a b" sorts after "a" but before "a\c", as a space is below the separator.
    std::string prefix = id + "\\";
    auto it = m_keys.lower_bound(prefix);
    while (it != m_keys.end() && it->first.compare(0, prefix.size(), prefix) == 0) {
        it = m_keys.erase(it);
        any = true;
    }
    return any;
}

std::vector<std::string> RegistryStore::SubKeys(std::string_view key) const
{
    std::string id = Lower(NormaliseKey(key));
    // An empty key stands for the root: the empty prefix matches every id, so the top-level names
    // are listed.
    std::string prefix = id.empty() ? id : id + "\\";
    std::map<std::string, std::string> children; // lower-case name -> name
    for (auto it = m_keys.lower_bound(prefix); it != m_keys.end(); ++it) {
        if (it->first.compare(0, prefix.size(), prefix) != 0)
            break;
        size_t sep = it->first.find('\\', prefix.size());
        size_t length = (sep == std::string::npos ? it->first.size() : sep) - prefix.size();
        children.emplace(it->first.substr(prefix.size(), length),
                         it->second.name.substr(prefix.size(), length));
    }
    std::vector<std::string> names;
    for (auto& [lower, name] : children)
        names.push_back(name);
    return names;
}

std::vector<std::string> RegistryStore::ValueNames(std::string_view key) const
{
    std::vector<std::string> names;
    auto it = m_keys.find(Lower(NormaliseKey(key)));
    if (it != m_keys.end())
        for (const auto& [id, v] : it->second.values)
            names.push_back(v.name);
    return names;
}

void RegistryStore::SetString(std::string_view key, std::string_view name, std::string_view value)
{
    if (NormaliseKey(key).empty())
        return;
    // An existing value keeps its spelling. Its kind may change, so the field of the other kind is
    // cleared below.
    Value& v = Touch(key).values[Lower(name)];
    if (v.name.empty())
        v.name = std::string(name);
    v.isDword = false;
    v.text = std::string(value);
    v.dword = 0;
}

void RegistryStore::SetDword(std::string_view key, std::string_view name, std::uint32_t value)
{
    if (NormaliseKey(key).empty())
        return;
    Value& v = Touch(key).values[Lower(name)];
    if (v.name.empty())
        v.name = std::string(name);
    v.isDword = true;
    v.text.clear();
    v.dword = value;
}

// The result points into the store, so it must not be kept once the value is deleted or the store
// is loaded or reset.
const RegistryStore::Value* RegistryStore::FindValue(std::string_view key, std::string_view name) const
{
    auto it = m_keys.find(Lower(NormaliseKey(key)));
    if (it == m_keys.end())
        return nullptr;
    auto v = it->second.values.find(Lower(name));
    return v == it->second.values.end() ? nullptr : &v->second;
}

bool RegistryStore::GetString(std::string_view key, std::string_view name, std::string& value) const
{
    const Value* v = FindValue(key, name);
    // A value of the other kind counts as missing, and the caller's variable is left as it was.
    if (!v || v->isDword)
        return false;
    value = v->text;
    return true;
}

bool RegistryStore::GetDword(std::string_view key, std::string_view name, std::uint32_t& value) const
{
    const Value* v = FindValue(key, name);
    if (!v || !v->isDword)
        return false;
    value = v->dword;
    return true;
}

bool RegistryStore::DeleteValue(std::string_view key, std::string_view name)
{
    auto it = m_keys.find(Lower(NormaliseKey(key)));
    // Removing the last value leaves the key itself in place.
    return it != m_keys.end() && it->second.values.erase(Lower(name)) > 0;
}

} // namespace zavek::os
