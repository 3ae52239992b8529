// The stand-in materials reference book.
#include "platform/com/MaterialBookServer.h"

#include <memory>
#include <mutex>

#include "platform/com/ClassRegistry.h"
#include "platform/com/ComError.h"
#include "platform/os/TextCodec.h"

namespace {

// State shared by all server objects in the process. Registration replaces the behaviour and
// clears the log, but the object count carries on.
struct ServerGlobals {
  std::mutex mutex;
  MaterialBookServerBehaviour behaviour;
  std::vector<std::string> log;
  int objects = 0;
};

// The instance is never deleted, so an object released during process shutdown can still log and
// count itself.
ServerGlobals& Globals() {
  static ServerGlobals* globals = new ServerGlobals;  // lives to the end of the process
  return *globals;
}

// Logs the call; throws the COM error the behaviour asks for at that call.
void Call(const std::string& name, const std::u16string& argument = std::u16string(), bool withArgument = false) {
  ServerGlobals& g = Globals();
  std::lock_guard<std::mutex> lock(g.mutex);
  // Logged before the failure test, so a refused call appears in the log too. The argument is part
  // of the log line only: Apply(2) logs "Apply 2", while failingCall is compared with plain
  // "Apply".
  g.log.push_back(withArgument ? name + " " + zavek::os::Utf16ToUtf8(argument) : name);
  if (g.behaviour.failingCall == name) throw ComError(E_FAIL, "the materials reference book refused " + name);
}

void CountObject(int delta) {
  ServerGlobals& g = Globals();
  std::lock_guard<std::mutex> lock(g.mutex);
  g.objects += delta;
}

// What one server was told, shared by its objects.
struct ServerState {
  // Held through shared_ptr by the book and the objects made from it, so it outlives the book
  // while a child object is still in use.
  std::u16string configurationFile, moduleName, localizationFolder, language;
  int applied = -1;
};

// Counts itself among the live server objects.
class Counted {
 protected:
  // As a base class it counts on construction and uncounts after the derived destructor body has
  // run.
  Counted() { CountObject(1); }
  ~Counted() { CountObject(-1); }
};

// Every method goes through Call first; when that throws, the shared state stays as it was.
class Application final : public ComObjectBase<IMaterialBookApplication>, Counted {
 public:
  explicit Application(std::shared_ptr<ServerState> state) : state_(std::move(state)) {}
  void SetLocalizationFolder(const std::u16string& folder) override {
    Call("SetLocalizationFolder", folder, true);
    state_->localizationFolder = folder;
  }
  std::u16string LocalizationFolder() override {
    Call("LocalizationFolder");
    return state_->localizationFolder;
  }
  void SetModuleName(const std::u16string& name) override {
    Call("SetModuleName", name, true);
    state_->moduleName = name;
  }
  std::u16string Language() override {
    Call("Language");
    return state_->language;
  }
  void SetLanguage(const std::u16string& language) override {
    Call("SetLanguage", language, true);
    state_->language = language;
  }

 private:
  std::shared_ptr<ServerState> state_;
};

class Entries final : public ComObjectBase<IMaterialBookEntries>, Counted {
 public:
  explicit Entries(std::shared_ptr<ServerState> state) : state_(std::move(state)) {}
  ComPtr<IMaterialBookApplication> Application() override {
    Call("Application");
    // The leading :: is needed because inside this class the plain name means the method. Each
    // call makes a new object over the same state.
    return MakeComObject<::Application>(state_);
  }

 private:
  std::shared_ptr<ServerState> state_;
};

class Settings final : public ComObjectBase<IMaterialBookSettings>, Counted {
 public:
  explicit Settings(std::shared_ptr<ServerState> state) : state_(std::move(state)) {}
  ComPtr<IMaterialBookEntries> Entries() override {
    Call("Entries");
    return MakeComObject<::Entries>(state_);
  }
  void SetConfigurationFile(const std::u16string& path) override {
    Call("SetConfigurationFile", path, true);
    state_->configurationFile = path;
  }
  void Apply(int flags) override {
    // The number is converted to UTF-16 only because Call takes its argument in that form.
    Call("Apply", zavek::os::Utf8ToUtf16(std::to_string(flags)), true);
    state_->applied = flags;
  }

 private:
  std::shared_ptr<ServerState> state_;
};

// Root of the object chain: Settings, then Entries, then Application, each handed the state
// created here. The materials interface is reached by QueryInterface on the same object.
class Book final : public ComObjectBase<IMaterialBook, IMaterialBookMaterials>, Counted {
 public:
  Book() : state_(std::make_shared<ServerState>()) {
    const ServerGlobals& g = Globals();
    // Copied at creation, so a later registration with another behaviour does not change books
    // that already exist.
    state_->language = g.behaviour.language;
    state_->localizationFolder = g.behaviour.localizationFolder;
  }
  // Logs once, when the last reference goes, not at each Release call. It writes to the log
  // directly because Call may throw, and an exception leaving a destructor ends the process.
  ~Book() override {
    ServerGlobals& g = Globals();
    std::lock_guard<std::mutex> lock(g.mutex);
    g.log.push_back("Release");
  }
  ComPtr<IMaterialBookSettings> Settings() override {
    Call("Settings");
    return MakeComObject<::Settings>(state_);
  }
  bool FindMaterial(const std::u16string& location, MaterialBookRecord& record) override {
    Call("FindMaterial", location, true);
    // Matches the full location or the bare name exactly, including case: "Материалы/Стали/Сталь
    // 45" and "Сталь 45" find the same row. Without a match, record is left untouched.
    for (const MaterialBookRecord& r : MaterialBookTable())
      if (location == r.location || location == r.name) {
        record = r;
        return true;
      }
    return false;
  }

 private:
  std::shared_ptr<ServerState> state_;
};

// The factory given to the class registry. A ComError from the logged "Create" step becomes a
// plain HRESULT here, and no book is made in that case.
HRESULT CreateBook(const IID& iid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  try {
    Call("Create");
  } catch (const ComError& e) {
    return e.Error();
  }
  ComPtr<Book> book = MakeComObject<Book>();
  // The query adds the caller's reference and the local pointer then drops its own, leaving a
  // count of 1. If iid is not supported, the book is destroyed on return and logs "Release".
  return book->QueryInterface(iid, object);
}

}  // namespace

HRESULT RegisterMaterialBookServer(const MaterialBookServerBehaviour& behaviour) {
  {
    ServerGlobals& g = Globals();
    std::lock_guard<std::mutex> lock(g.mutex);
    g.behaviour = behaviour;
    g.log.clear();
  }
  // Runs after the block above has released the mutex, so the lock is not held during the call
  // into the registry.
  return RegisterComClass(kMaterialBookClass, kMaterialBookProgId, "MaterialBook.Application", &CreateBook);
}

// Leaves the behaviour and the log alone, so the log can still be read afterwards.
HRESULT UnregisterMaterialBookServer() { return UnregisterComClass(kMaterialBookClass); }

// Returns a copy made under the lock, which later calls do not alter.
std::vector<std::string> MaterialBookServerLog() {
  ServerGlobals& g = Globals();
  std::lock_guard<std::mutex> lock(g.mutex);
  return g.log;
}

// Counts books, settings, entries and applications together: a book with one live Settings object
// gives 2.
int MaterialBookServerObjects() {
  ServerGlobals& g = Globals();
  std::lock_guard<std::mutex> lock(g.mutex);
  return g.objects;
}

// Built on the first call and then shared, so callers may keep the reference while the program
// runs.
const std::vector<MaterialBookRecord>& MaterialBookTable() {
  // Densities in g/cm3 as the usual handbooks give them.
  static const std::vector<MaterialBookRecord> table = [] {
    const struct {
      const char16_t* group;
      const char16_t* name;
      double density;
    } rows[] = {
        {u"Стали", u"Сталь 10", 7.85},
        {u"Стали", u"Сталь 20", 7.85},
        {u"Стали", u"Сталь 45", 7.85},
        {u"Стали", u"Сталь 40Х", 7.82},
        {u"Стали", u"Сталь 65Г", 7.85},
        {u"Стали", u"Сталь 12Х18Н10Т", 7.9},
        {u"Стали", u"Сталь У8А", 7.83},
        {u"Чугуны", u"СЧ20", 7.1},
        {u"Чугуны", u"ВЧ50", 7.1},
        {u"Алюминиевые сплавы", u"АМг6", 2.64},
        {u"Алюминиевые сплавы", u"Д16Т", 2.78},
        {u"Алюминиевые сплавы", u"АК4", 2.8},
        {u"Медные сплавы", u"Медь М1", 8.94},
        {u"Медные сплавы", u"Латунь Л63", 8.44},
        {u"Медные сплавы", u"Бронза БрАЖ9-4", 7.6},
        {u"Титановые сплавы", u"ВТ1-0", 4.505},
        {u"Титановые сплавы", u"ВТ6", 4.43},
        {u"Пластмассы", u"Капролон", 1.15},
        {u"Пластмассы", u"Фторопласт-4", 2.2},
    };
    std::vector<MaterialBookRecord> records;
    // The location is composed from the row, giving for example "Материалы/Чугуны/СЧ20".
    // FindMaterial compares against this text, so a change of format changes which locations it
    // finds.
    for (const auto& row : rows)
      records.push_back({row.name, row.group, std::u16string(u"Материалы/") + row.group + u"/" + row.name, row.density});
    return records;
  }();
  return table;
}
