#pragma once
// A small persistent store of keys ("Software\\X\\Y", "CLSID\\{...}") holding
// named string and 32-bit integer values, kept in one text file. Key and value
// names are compared without regard to ASCII case, and keep the spelling they
// were first given. The empty value name is the key's default value.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace zavek::os {

class RegistryStore {
public:
    // The store's file: the given path, or "registry.txt" in the user's
    // settings folder when none is given.
    explicit RegistryStore(std::string filePath = std::string());

    // The default file, "<settings folder>/registry.txt"; empty when there is
    // no settings folder.
    static std::string DefaultPath(std::string* error = nullptr);
    const std::string& FilePath() const { return m_path; }

    // Reads the file, replacing the contents. A missing file is an empty store.
    // A file that cannot be read or is damaged gives false and a reason naming
    // the line; the store is then empty and marked damaged, and Save refuses
    // to overwrite the file until Reset is called.
    bool Load(std::string* error = nullptr);
    // Writes the whole store atomically (its folder is made when missing).
    bool Save(std::string* error = nullptr);
    bool IsDamaged() const { return m_damaged; }
    // Empties the store and drops the damaged mark: the next Save replaces the file.
    void Reset();

    // A key exists when it was created or holds a value, or when one of its
    // subkeys exists.
    bool KeyExists(std::string_view key) const;
    void CreateKey(std::string_view key);
    // Deletes the key with its subkeys and values; false when it did not exist.
    bool DeleteKey(std::string_view key);
    // Names of the direct subkeys, sorted without regard to case.
    std::vector<std::string> SubKeys(std::string_view key) const;
    std::vector<std::string> ValueNames(std::string_view key) const;

    // Setting a value creates its key.
    void SetString(std::string_view key, std::string_view name, std::string_view value);
    void SetDword(std::string_view key, std::string_view name, std::uint32_t value);
    // False when the value is missing or of the other kind.
    bool GetString(std::string_view key, std::string_view name, std::string& value) const;
    bool GetDword(std::string_view key, std::string_view name, std::uint32_t& value) const;
    bool DeleteValue(std::string_view key, std::string_view name);

private:
    struct Value {
        std::string name;
        bool isDword = false;
        std::string text;
        std::uint32_t dword = 0;
    };
    struct Key {
        std::string name;
        std::map<std::string, Value> values; // by lower-case name
    };

    Key& Touch(std::string_view key);
    const Value* FindValue(std::string_view key, std::string_view name) const;
    bool Parse(const std::string& text, std::string* error);

    std::string m_path;
    std::map<std::string, Key> m_keys; // by normalised lower-case path
    bool m_damaged = false;
};

} // namespace zavek::os
