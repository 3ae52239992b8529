#pragma once
// The host maker's materials reference book: a server object reached through
// the class registry (class {23FA902B-7F5C-43D0-AB22-AEEE5CF7ED9B}), its root
// interface and the three interfaces reached from it, and the query for one
// material by its location in the book.
//
// This machine has no such server, so the host registers a stand-in: a small
// local table of common materials with their densities, behind the same
// interfaces. It keeps what it was told (configuration file, module name,
// localisation folder, language) and a log of the calls, in order, so that
// the client's sequence can be checked.
#include <string>
#include <vector>

#include "platform/com/ComBase.h"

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

// One material of the book.
struct MaterialBookRecord {
  std::u16string name;      // "Сталь 45"
  std::u16string group;     // "Стали"
  std::u16string location;  // "Материалы/Стали/Сталь 45"
  double density = 0;       // g/cm3
};

// The material query of the book, reached from the root.
struct IMaterialBookMaterials : IUnknown {
  static constexpr IID kIid = {0x6D1C0F52, 0x3B7E, 0x4A9D, {0x9C, 0x21, 0x5E, 0x80, 0x47, 0xA3, 0x1B, 0x6E}};
  // The material at a location: its full location ("Материалы/<group>/<name>")
  // or its name alone. False when the book has no such material.
  virtual bool FindMaterial(const std::u16string& location, MaterialBookRecord& record) = 0;
};

inline constexpr CLSID kMaterialBookClass = {0x23FA902B, 0x7F5C, 0x43D0, {0xAB, 0x22, 0xAE, 0xEE, 0x5C, 0xF7, 0xED, 0x9B}};
inline constexpr char kMaterialBookProgId[] = "MaterialBook.Application.1";

// ---------------------------------------------------------------- the stand-in

// How the stand-in answers: the language it reports, the localisation folder
// it already has (empty: the client sets it), and a call by log name ("Apply",
// "SetConfigurationFile", ..., "Create") that fails with a COM error.
struct MaterialBookServerBehaviour {
  std::u16string language = u"ru-RU";
  std::u16string localizationFolder;
  std::string failingCall;
};

// Registers the stand-in under kMaterialBookClass (and its ProgID), with the
// given behaviour; the log starts empty.
HRESULT RegisterMaterialBookServer(const MaterialBookServerBehaviour& behaviour = MaterialBookServerBehaviour());
HRESULT UnregisterMaterialBookServer();

// The calls the stand-in's objects received since registration, in order:
// "Create", "Settings", "SetConfigurationFile <path>", "Entries",
// "Application", "LocalizationFolder", "SetLanguage <language>",
// "SetLocalizationFolder <folder>", "SetModuleName <name>", "Apply <flags>",
// "Language", "FindMaterial <location>", "Release" (the root let go). UTF-8.
std::vector<std::string> MaterialBookServerLog();
// Server objects alive (the root and the objects reached from it).
int MaterialBookServerObjects();

// The stand-in's materials, in table order.
const std::vector<MaterialBookRecord>& MaterialBookTable();
