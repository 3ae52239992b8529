// The materials reference-book client.
#include "analysis/MaterialBook.h"

#include <algorithm>
#include <cstdlib>

#include "postproc/ParametersMaterial.h"
#include "postproc/ParametersPart.h"
#include "core/CoreMessages.h"
#include "platform/com/ClassRegistry.h"
#include "platform/com/ComError.h"
#include "platform/os/Folders.h"
#include "platform/os/TextCodec.h"
#include "shell/HostConnection.h"

namespace {

// An unset variable gives an empty string, so paths built from it simply lose their front part:
// without "appdata" the default configuration file becomes "/Zavek_Mill.cfg".
std::u16string Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? zavek::os::Utf8ToUtf16(value) : std::u16string();
}

bool Exists(const std::u16string& path) { return !path.empty() && zavek::os::PathExists(zavek::os::Utf16ToUtf8(path)); }

// The search resumes behind the inserted text, so a replacement that contains the searched text is
// not replaced again. Load needs this: it replaces the program folder by the same name plus "
// (x86)". An empty search text would match everywhere and returns the text unchanged.
std::u16string ReplaceAll(std::u16string text, const std::u16string& what, const std::u16string& by) {
  if (what.empty()) return text;
  for (size_t at = text.find(what); at != std::u16string::npos; at = text.find(what, at + by.size()))
    text.replace(at, what.size(), by);
  return text;
}

// Decodes in a single pass, so a decoded '&' never starts another entity: "&amp;lt;" gives "&lt;",
// not "<". An '&' that starts none of the five known entities is kept, and the characters after it
// are copied as they stand.
std::string DecodeEntities(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '&') {
      out += text[i];
      continue;
    }
    static const std::pair<const char*, char> kEntities[] = {
        {"&lt;", '<'}, {"&gt;", '>'}, {"&amp;", '&'}, {"&quot;", '"'}, {"&apos;", '\''}};
    bool done = false;
    for (const auto& [name, c] : kEntities)
      if (text.compare(i, std::char_traits<char>::length(name), name) == 0) {
        out += c;
        // Stops on the entity's last character because the loop's own ++i steps past it: for
        // "&lt;" at 0, i becomes 3 and the next character read is at 4.
        i += std::char_traits<char>::length(name) - 1;
        done = true;
        break;
      }
    if (!done) out += '&';
  }
  return out;
}

// The value of an attribute inside a start tag's text.
bool Attribute(const std::string& tag, const std::string& name, std::string& value) {
  for (size_t at = tag.find(name); at != std::string::npos; at = tag.find(name, at + 1)) {
    // A match must follow white space, so that a name ending in the searched one is passed over:
    // looking for "id" in <item guid="7" id="A"> skips the end of "guid" and finds "A". The '='
    // check below likewise rejects longer names that only begin with it.
    if (at > 0 && !std::isspace(static_cast<unsigned char>(tag[at - 1]))) continue;
    size_t i = at + name.size();
    while (i < tag.size() && std::isspace(static_cast<unsigned char>(tag[i]))) ++i;
    if (i >= tag.size() || tag[i] != '=') continue;
    ++i;
    while (i < tag.size() && std::isspace(static_cast<unsigned char>(tag[i]))) ++i;
    if (i >= tag.size() || (tag[i] != '"' && tag[i] != '\'')) continue;
    const char quote = tag[i];
    const size_t end = tag.find(quote, i + 1);
    // Without the closing quote the value has no known end; the search stops here and value keeps
    // what the caller put in it.
    if (end == std::string::npos) return false;
    value = DecodeEntities(tag.substr(i + 1, end - i - 1));
    return true;
  }
  return false;
}

}  // namespace

// ---------------------------------------------------------------- texts

void LocalTexts::Clear() {
  texts_.clear();
  moduleName_.clear();
  folder_.clear();
  language_.clear();
}

void LocalTexts::ReadText(const std::string& xml) {
  // The root's "item" children: <item id="key">text</item>.
  for (size_t at = xml.find("<item"); at != std::string::npos; at = xml.find("<item", at + 1)) {
    const char next = at + 5 < xml.size() ? xml[at + 5] : '\0';
    // Rejects elements whose names merely begin with "item", such as "<items>".
    if (next != '>' && next != '/' && !std::isspace(static_cast<unsigned char>(next))) continue;
    const size_t tagEnd = xml.find('>', at);
    // A tag that is cut off ends the reading, as does a missing "</item>" below; items stored
    // before it remain.
    if (tagEnd == std::string::npos) return;
    const std::string tag = xml.substr(at, tagEnd - at);
    std::string text;
    // A self-closing <item id="key"/> skips this block and defines an empty text, which differs
    // from an undefined key: Text then returns "" and not the key.
    if (tag.empty() || tag.back() != '/') {
      const size_t close = xml.find("</item>", tagEnd);
      if (close == std::string::npos) return;
      text = DecodeEntities(xml.substr(tagEnd + 1, close - tagEnd - 1));
    }
    std::string id;
    if (!Attribute(tag, "id", id) || id.empty()) continue;
    std::u16string value = ReplaceAll(zavek::os::Utf8ToUtf16(text), u"\\n", u"\n");
    // A key read again replaces the earlier text. Load relies on this by reading the common file
    // first, so that the module's own texts win.
    texts_[zavek::os::Utf8ToUtf16(id)] = value;
  }
}

void LocalTexts::ReadFile(const std::string& path) {
  std::string bytes;
  if (!zavek::os::ReadFile(path, bytes)) return;
  ReadText(bytes);
}

std::u16string LocalTexts::Text(const std::u16string& key) const {
  auto it = texts_.find(key);
  return it == texts_.end() ? key : it->second;
}

void LocalTexts::Load(const std::u16string& moduleName, const std::u16string& language) {
  // Texts of an earlier call are dropped first; Connect may load twice, and keys of the first
  // language must not mix with the second.
  texts_.clear();
  moduleName_ = moduleName;
  folder_.clear();
  language_ = language;
  if (moduleName.empty()) return;
  if (language_.empty()) language_ = u"ru-RU";
  std::u16string folder = Env("CommonProgramFiles") + u"/ASCON Shared/Localization";
  if (!Exists(folder)) {
    const std::u16string programFiles = Env("ProgramFiles");
    // Falls back to the 32-bit program folder: "C:\Program Files\Common Files" becomes "C:\Program
    // Files (x86)\Common Files". If "ProgramFiles" is not set, ReplaceAll leaves the path alone.
    folder = ReplaceAll(folder, programFiles, programFiles + u" (x86)");
  }
  folder += u"/";
  // Languages are tried in order: the requested one, "ru-RU", then the English spellings.
  // language_ takes the name of the folder actually found, because the file paths below and the
  // server's configuration are built from it.
  if (!Exists(folder + language_)) {
    if (Exists(folder + u"ru-RU")) {
      language_ = u"ru-RU";
    } else {
      std::u16string found;
      for (const char16_t* candidate : {u"en", u"en-us", u"en-US"})
        if (Exists(folder + candidate)) {
          found = candidate;
          break;
        }
      if (found.empty()) {
        folder_.clear();
        language_.clear();
        return;
      }
      language_ = found;
    }
  }
  folder_ = folder;
  ReadFile(zavek::os::Utf16ToUtf8(folder_ + language_ + u"/Ascon.Common.xml"));
  const std::u16string own = folder_ + language_ + u"/" + moduleName_ + u".xml";
  if (Exists(own)) {
    ReadFile(zavek::os::Utf16ToUtf8(own));
    return;
  }
  // The shared folder has no file for this module, so the add-in's own folder is tried in the same
  // language. folder_ ends up naming the place where the module's file was found, or empty; texts
  // from the common file stay either way.
  folder_ = GetModuleFolder(g_ModuleHandle) + u"/Localization/";
  const std::u16string local = folder_ + language_ + u"/" + moduleName_ + u".xml";
  if (Exists(local))
    ReadFile(zavek::os::Utf16ToUtf8(local));
  else
    folder_.clear();
}

// ---------------------------------------------------------------- client

Integrator::~Integrator() {
  texts_.Clear();
  root_ = nullptr;
}

void Integrator::Disconnect() { root_ = nullptr; }

bool Integrator::Connect(const std::u16string& configurationPath, const std::u16string* language) {
  const std::u16string module = MaterialBookModuleName();
  const std::u16string configuration =
      configurationPath.empty() ? Env("appdata") + u"/" + module + u".cfg" : configurationPath;
  root_ = nullptr;
  ComPtr<IMaterialBook> root;
  if (FAILED(CoCreateInstance(kMaterialBookClass, IMaterialBook::kIid, root.ReleaseAndGetVoidAddress())) || !root)
    return false;
  // Held from here on so that the configuring calls go through root_; each handler below releases
  // it again, and a failed Connect therefore leaves the client disconnected.
  root_ = root;
  try {
    texts_.Load(module, language ? *language : u"");
    ComPtr<IMaterialBookSettings> settings = root_->Settings();
    if (!settings) throw ComError(E_POINTER, "the reference book has no settings");
    settings->SetConfigurationFile(configuration);
    ComPtr<IMaterialBookEntries> entries = settings->Entries();
    ComPtr<IMaterialBookApplication> application = entries ? entries->Application() : nullptr;
    if (!application) throw ComError(E_POINTER, "the reference book has no application entry");
    // A server that already has a localisation folder keeps it together with its language; the
    // client's values only fill the gap.
    if (application->LocalizationFolder().empty()) {
      application->SetLanguage(texts_.Language());
      application->SetLocalizationFolder(texts_.Folder());
    }
    application->SetModuleName(module);
    // Apply follows all the settings made above; a new setting belongs before this call.
    settings->Apply(0);
    // Only when the caller named no language does the book decide it: the texts are reloaded if
    // its language differs. The comparison ignores ASCII case, so "ru-ru" and "ru-RU" cause no
    // second load.
    if (!language || language->empty()) {
      const std::u16string bookLanguage = application->Language();
      auto lower = [](std::u16string s) {
        for (char16_t& c : s)
          if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
        return s;
      };
      if (lower(bookLanguage) != lower(texts_.Language())) texts_.Load(module, bookLanguage);
    }
    // Called inside the try block: an exception derived from std::exception thrown by an override
    // undoes the connection and makes Connect return false.
    OnConnected();
  } catch (const ComError&) {
    Disconnect();
    return false;
  } catch (const std::exception&) {
    Disconnect();
    return false;
  }
  return IsConnected();
}

void Integrator::EnsureConnected(const std::u16string& operation) const {
  if (root_) return;
  // The texts are looked up by key, and without localisation files the keys themselves go into the
  // exception.
  throw IntegratorException({{texts_.Text(u"Error_CommunicationWithIntegrator"),
                              texts_.Text(u"Error_NotConnectedToIntegrator"), operation}});
}

// A missing interface, an unknown location and a ComError from the search all give an empty
// result, so callers cannot tell them apart. Only the missing connection is thrown, as an
// IntegratorException.
std::optional<MaterialBookRecord> Integrator::GetMaterialInfo(const std::u16string& location) {
  EnsureConnected(u"GetMaterialInfo");
  ComPtr<IMaterialBookMaterials> materials;
  if (FAILED(root_->QueryInterface(IMaterialBookMaterials::kIid, materials.ReleaseAndGetVoidAddress())) || !materials)
    return std::nullopt;
  MaterialBookRecord record;
  try {
    if (!materials->FindMaterial(location, record)) return std::nullopt;
  } catch (const ComError&) {
    return std::nullopt;
  }
  return record;
}

bool IntegratorEx::ReadMaterialProperties(const std::u16string& location, MATERIAL* material) {
  if (!material) return false;
  const std::optional<MaterialBookRecord> info = GetMaterialInfo(location);
  if (!info) return false;
  // A density of zero or less does not overwrite the record's value, yet the location is still
  // taken and the result is true.
  if (info->density > 0) material->density = info->density;
  material->location.Set(location);
  return true;
}

std::u16string MaterialBookModuleName() { return u"Zavek_Mill"; }

bool ReadMaterialFromBook(const std::u16string& location, MATERIAL* material) {
  IntegratorEx client;
  if (!client.Connect(u"", nullptr)) {
    ShowModuleMessage(kMaterialBookConnectionFailedText);
    return false;
  }
  // The result is not used: the return value of this function tells only whether the book was
  // reached, not whether it knew the material.
  client.ReadMaterialProperties(location, material);
  client.Disconnect();
  return true;
}

void InstallMaterialBookReader() { MaterialBookReader() = &ReadMaterialFromBook; }

namespace {
// Installed when the add-in is loaded.
const bool g_materialBookReaderInstalled = (InstallMaterialBookReader(), true);
}  // namespace
