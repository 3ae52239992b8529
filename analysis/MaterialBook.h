#pragma once
// The client of the host maker's materials reference book: a server reached
// through the class registry (class {23FA902B-7F5C-43D0-AB22-AEEE5CF7ED9B}).
// The client connects, configures the server (configuration file, module
// name, localisation folder and language), asks for a material and
// disconnects. It asks the book for no material information yet, so a
// successful connection leaves the part's material record as it was.
//
// Its own error texts come from localisation files: XML whose "item"
// elements carry an "id" attribute (the key) and the text; backslash-n in a
// text stands for a line break. A key no file defines stands for itself.
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/com/ComBase.h"

struct MATERIAL;

inline constexpr char16_t kMaterialBookConnectionFailedText[] =
    u"Не удалось установить соединение со справочником материалов";

// ---------------------------------------------------------------- the server's interfaces

// The application entry: localisation folder, module name and language.
struct IMaterialBookApplication : IUnknown {
  static constexpr IID kIid = {0xA264028C, 0xE9D9, 0x462A, {0x84, 0xAC, 0xA1, 0x99, 0xE1, 0xF2, 0xDD, 0x14}};
  virtual void SetLocalizationFolder(const std::u16string& folder) = 0;
  virtual std::u16string LocalizationFolder() = 0;
  virtual void SetModuleName(const std::u16string& name) = 0;
  virtual std::u16string Language() = 0;
  virtual void SetLanguage(const std::u16string& language) = 0;
};

struct IMaterialBookEntries : IUnknown {
  static constexpr IID kIid = {0xA3CE7F37, 0xDA03, 0x4CBD, {0x89, 0x48, 0x7A, 0x7C, 0x1F, 0x60, 0xBD, 0x8B}};
  virtual ComPtr<IMaterialBookApplication> Application() = 0;
};

// The settings object.
struct IMaterialBookSettings : IUnknown {
  static constexpr IID kIid = {0xB2AF3AD1, 0x35B2, 0x48EF, {0xBF, 0xA7, 0xE8, 0x08, 0xFB, 0x25, 0x3C, 0x62}};
  virtual ComPtr<IMaterialBookEntries> Entries() = 0;
  virtual void SetConfigurationFile(const std::u16string& path) = 0;
  virtual void Apply(int flags) = 0;
};

// The reference book's root.
struct IMaterialBook : IUnknown {
  static constexpr IID kIid = {0xF1BE8D9E, 0x9DD6, 0x40B8, {0x91, 0xF9, 0x6F, 0x46, 0xAB, 0x96, 0xEB, 0xC6}};
  virtual ComPtr<IMaterialBookSettings> Settings() = 0;
};

inline constexpr CLSID kMaterialBookClass = {0x23FA902B, 0x7F5C, 0x43D0, {0xAB, 0x22, 0xAE, 0xEE, 0x5C, 0xF7, 0xED, 0x9B}};

// ---------------------------------------------------------------- texts

class LocalTexts {
 public:
  // Finds the localisation folder and language for the module and reads
  // the common file and the module's file; nothing found: no texts.
  void Load(const std::u16string& moduleName, const std::u16string& language);
  // Adds the items of one file; a missing or unreadable file adds nothing.
  void ReadFile(const std::string& path);
  // Adds the items of an XML text.
  void ReadText(const std::string& xml);
  std::u16string Text(const std::u16string& key) const;
  std::u16string Folder() const { return folder_; }
  std::u16string Language() const { return language_; }
  size_t Count() const { return texts_.size(); }
  void Clear();

 private:
  std::map<std::u16string, std::u16string> texts_;
  std::u16string moduleName_, folder_, language_;
};

// ---------------------------------------------------------------- client

struct IntegratorError {
  std::u16string general, specific, operation;
};

class IntegratorException : public std::runtime_error {
 public:
  explicit IntegratorException(std::vector<IntegratorError> entries)
      : std::runtime_error("materials reference book"), entries_(std::move(entries)) {}
  const std::vector<IntegratorError>& Entries() const { return entries_; }

 private:
  std::vector<IntegratorError> entries_;
};

class Integrator {
 public:
  Integrator() = default;
  virtual ~Integrator();
  Integrator(const Integrator&) = delete;
  Integrator& operator=(const Integrator&) = delete;

  // Connects and configures the book; the configuration file defaults to
  // "<appdata>/<module>.cfg". False when the server cannot be made or a
  // configuring call fails (then nothing is held).
  bool Connect(const std::u16string& configurationPath, const std::u16string* language);
  void Disconnect();
  bool IsConnected() const { return static_cast<bool>(root_); }
  // Throws IntegratorException when not connected.
  void EnsureConnected(const std::u16string& operation) const;
  // No information is asked of the book yet: always none (after the
  // connection check).
  const void* GetMaterialInfo(const std::u16string& location);
  const LocalTexts& Texts() const { return texts_; }

 protected:
  virtual void OnConnected() {}

 private:
  ComPtr<IMaterialBook> root_;
  LocalTexts texts_;
};

class IntegratorEx : public Integrator {
 public:
  // Without a material record nothing; with no information from the book
  // the record stays as it is.
  void ReadMaterialProperties(const std::u16string& location, MATERIAL* material);
};

// The module name the client gives the book ("Zavek_Mill").
std::u16string MaterialBookModuleName();

// One reading of the part's material from the book at its location: the
// client connects, reads and disconnects. When it cannot connect the user
// gets "Не удалось установить соединение со справочником материалов" and the
// record stays as it was. True when connected.
bool ReadMaterialFromBook(const std::u16string& location, MATERIAL* material);
