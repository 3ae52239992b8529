#pragma once
// The client of the host maker's materials reference book: a server reached
// through the class registry (class {23FA902B-7F5C-43D0-AB22-AEEE5CF7ED9B}).
// The client connects, configures the server (configuration file, module
// name, localisation folder and language), asks for a material at its
// location and disconnects. The material the book knows gives the part's
// material record its density; one it does not know leaves the record as
// it was.
//
// Its own error texts come from localisation files: XML whose "item"
// elements carry an "id" attribute (the key) and the text; backslash-n in a
// text stands for a line break. A key no file defines stands for itself.
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/com/ComBase.h"
#include "platform/com/MaterialBookServer.h"

struct MATERIAL;

inline constexpr char16_t kMaterialBookConnectionFailedText[] =
    u"Не удалось установить соединение со справочником материалов";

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
  // The book's record of the material at the location (after the
  // connection check); none when the book does not know it.
  std::optional<MaterialBookRecord> GetMaterialInfo(const std::u16string& location);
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
  // the record stays as it is, else it takes the book's density (and the
  // location). True when the book knew the material.
  bool ReadMaterialProperties(const std::u16string& location, MATERIAL* material);
};

// The module name the client gives the book ("Zavek_Mill").
std::u16string MaterialBookModuleName();

// One reading of the part's material from the book at its location: the
// client connects, reads and disconnects. When it cannot connect the user
// gets "Не удалось установить соединение со справочником материалов" and the
// record stays as it was. True when connected.
bool ReadMaterialFromBook(const std::u16string& location, MATERIAL* material);

// Makes ReadMaterialFromBook the reader of the part parameters (installed
// when the add-in is loaded).
void InstallMaterialBookReader();
