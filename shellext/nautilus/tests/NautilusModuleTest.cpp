// Loads the built GNOME Files extension module as the file manager does (its type
// module, nautilus_module_initialize, nautilus_module_list_types), asks its column
// provider for the columns and its info provider for the values of a WAV file made
// by ffmpeg and given an iXML chunk by the recorder stand-in.
#include <nautilus-extension.h>

#include <dlfcn.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

using InitializeFunction = void (*)(GTypeModule*);
using ListTypesFunction = void (*)(const GType**, int*);

// A type module like the file manager's: loading it runs the module's initialiser.
struct NmtTypeModule {
  // Being the first member makes the address of the whole struct also that of its GTypeModule,
  // which GObject relies on when it casts between the two.
  GTypeModule parent;
};
struct NmtTypeModuleClass {
  GTypeModuleClass parent;
};
// SetUpTestSuite fills this from the loaded library before g_type_module_use, since NmtLoad calls
// it without a check for null.
InitializeFunction g_nmtInitialize = nullptr;

// Reached through the class's load entry when g_type_module_use raises the use count from zero.
// The module registers its types here, and TRUE is what lets g_type_module_use succeed.
gboolean NmtLoad(GTypeModule* module) {
  g_nmtInitialize(module);
  return TRUE;
}
void NmtUnload(GTypeModule*) {}

// Registers the type on the first call and returns the stored id afterwards, because GObject
// refuses a second registration under the same name.
GType NmtTypeModuleType() {
  static GType type = 0;
  if (type == 0) {
    GTypeInfo info{};
    info.class_size = sizeof(NmtTypeModuleClass);
    // GTypeModule leaves load and unload to its subclasses, and g_type_module_use calls them
    // through these class entries.
    info.class_init = [](gpointer klass, gpointer) {
      auto* module = static_cast<GTypeModuleClass*>(klass);
      module->load = NmtLoad;
      module->unload = NmtUnload;
    };
    info.instance_size = sizeof(NmtTypeModule);
    type = g_type_register_static(G_TYPE_TYPE_MODULE, "NmtTypeModule", &info, GTypeFlags(0));
  }
  return type;
}

// A file as the file manager hands it to info providers.
struct NmtFileInfo {
  // Has to stay first for the casts between NmtFileInfo, GObject and NautilusFileInfo to hold.
  GObject parent;
  // GObject allocates instances as raw zeroed memory and runs no C++ constructors, so the string
  // and the map are held by pointer, created in instance_init and deleted in finalize.
  std::string* path;
  std::map<std::string, std::string>* attributes;
};
struct NmtFileInfoClass {
  GObjectClass parent;
};

// Registers the class and then adds the file info interface to it, both once. Without the
// interface the NAUTILUS_FILE_INFO cast in the tests would not hold.
GType NmtFileInfoType() {
  static GType type = 0;
  if (type == 0) {
    GTypeInfo info{};
    info.class_size = sizeof(NmtFileInfoClass);
    info.class_init = [](gpointer klass, gpointer) {
      static_cast<GObjectClass*>(klass)->finalize = [](GObject* object) {
        auto* self = reinterpret_cast<NmtFileInfo*>(object);
        delete self->path;
        delete self->attributes;
        // Chaining up lets GObject release its own part of the instance. The parent class can be
        // peeked without a reference because this live subclass keeps it in existence.
        G_OBJECT_CLASS(g_type_class_peek(G_TYPE_OBJECT))->finalize(object);
      };
    };
    info.instance_size = sizeof(NmtFileInfo);
    info.instance_init = [](GTypeInstance* instance, gpointer) {
      auto* self = reinterpret_cast<NmtFileInfo*>(instance);
      self->path = new std::string;
      self->attributes = new std::map<std::string, std::string>;
    };
    type = g_type_register_static(G_TYPE_OBJECT, "NmtFileInfo", &info, GTypeFlags(0));
    const GInterfaceInfo fileInfo = {
        [](gpointer iface, gpointer) {
          // Three entries are set, enough for a provider to learn the location, ask whether it is
          // a folder and hand back its values.
          auto* f = static_cast<NautilusFileInfoInterface*>(iface);
          f->get_location = [](NautilusFileInfo* file) {
            // The caller receives a new reference to release. GIO creates the GFile without
            // touching the disk, so a path that does not exist works too.
            return g_file_new_for_path(reinterpret_cast<NmtFileInfo*>(file)->path->c_str());
          };
          f->is_directory = [](NautilusFileInfo* file) -> gboolean {
            return fs::is_directory(*reinterpret_cast<NmtFileInfo*>(file)->path);
          };
          // A value given twice under one name replaces the first, so the size of the map counts
          // distinct attribute names.
          f->add_string_attribute = [](NautilusFileInfo* file, const char* name, const char* value) {
            (*reinterpret_cast<NmtFileInfo*>(file)->attributes)[name] = value;
          };
        },
        nullptr, nullptr};
    g_type_add_interface_static(type, NAUTILUS_TYPE_FILE_INFO, &fileInfo);
  }
  return type;
}

class NautilusModuleTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // RTLD_NOW resolves every function while loading, so an undefined symbol fails at the check
    // below and not in the middle of a test.
    s_handle = dlopen(ORVIX_NAUTILUS_MODULE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(s_handle, nullptr) << dlerror();
    g_nmtInitialize = reinterpret_cast<InitializeFunction>(dlsym(s_handle, "nautilus_module_initialize"));
    auto list = reinterpret_cast<ListTypesFunction>(dlsym(s_handle, "nautilus_module_list_types"));
    ASSERT_NE(g_nmtInitialize, nullptr);
    ASSERT_NE(list, nullptr);
    ASSERT_NE(dlsym(s_handle, "nautilus_module_shutdown"), nullptr);
    s_module = G_TYPE_MODULE(g_object_new(NmtTypeModuleType(), nullptr));
    // Calls NmtLoad and through it the module's initialiser. This has to come before the types are
    // listed, as their ids come from that registration.
    ASSERT_TRUE(g_type_module_use(s_module));
    const GType* types = nullptr;
    int count = 0;
    list(&types, &count);
    // Copies the ids out of the module's array, for example one element when count is 1, so the
    // tests need not go back to it.
    s_types.assign(types, types + count);
  }

  // Creates an instance of the first listed type that implements the interface, or returns null
  // when none does. The caller owns the reference and has to drop it with g_object_unref.
  GObject* NewProvider(GType iface) {
    for (GType type : s_types) {
      if (g_type_is_a(type, iface)) return G_OBJECT(g_object_new(type, nullptr));
    }
    return nullptr;
  }

  static inline void* s_handle = nullptr;
  static inline GTypeModule* s_module = nullptr;
  static inline std::vector<GType> s_types;
};

TEST_F(NautilusModuleTest, ListsTheNineColumns) {
  // A single type has to act as both column provider and info provider, since the other tests ask
  // the same list for the second interface.
  ASSERT_EQ(s_types.size(), 1u);
  GObject* provider = NewProvider(NAUTILUS_TYPE_COLUMN_PROVIDER);
  ASSERT_NE(provider, nullptr);
  GList* columns = nautilus_column_provider_get_columns(NAUTILUS_COLUMN_PROVIDER(provider));
  std::vector<std::string> names, labels;
  for (GList* l = columns; l != nullptr; l = l->next) {
    char *name = nullptr, *attribute = nullptr, *label = nullptr;
    // g_object_get hands out copies of string properties, which is why each is freed at the end of
    // the pass.
    g_object_get(l->data, "name", &name, "attribute", &attribute, "label", &label, nullptr);
    names.push_back(name);
    labels.push_back(label);
    // The attribute is the key under which the info provider later adds its value, so a column
    // called "tarvex::scene" shows what was added as "tarvex::scene".
    EXPECT_STREQ(name, attribute);
    g_free(name);
    g_free(attribute);
    g_free(label);
  }
  // The caller owns the list and a reference to each column in it, so both are released.
  g_list_free_full(columns, g_object_unref);
  g_object_unref(provider);
  const std::vector<std::string> expected = {"tarvex::project", "tarvex::tape",      "tarvex::scene",
                                             "tarvex::take",    "tarvex::note",      "tarvex::user_bits",
                                             "tarvex::circled", "tarvex::file_uid", "tarvex::family_name"};
  // Comparing whole vectors checks the number and the order of the columns as well as their names.
  EXPECT_EQ(names, expected);
  EXPECT_EQ(labels.front(), "Project");
  EXPECT_EQ(labels.back(), "Family Name");
}

struct NmtCompletion {
  bool done = false;
  // No operation result has the value -1, so it marks a callback that has not run.
  int result = -1;
};

// The data pointer is the one given to g_cclosure_new, here the NmtCompletion the waiting code
// polls.
void NmtOnComplete(NautilusInfoProvider*, NautilusOperationHandle*, NautilusOperationResult result, gpointer data) {
  auto* completion = static_cast<NmtCompletion*>(data);
  completion->done = true;
  completion->result = int(result);
}

/// Asks the provider for the values of `path` and runs the main loop until it answers
/// (20 s at most); the attributes it gave.
std::map<std::string, std::string> NmtUpdate(GObject* provider, const std::string& path, bool* inProgress) {
  auto* file = reinterpret_cast<NmtFileInfo*>(g_object_new(NmtFileInfoType(), nullptr));
  *file->path = path;
  NmtCompletion completion;
  GClosure* closure = g_cclosure_new(G_CALLBACK(NmtOnComplete), &completion, nullptr);
  // g_cclosure_new sets no marshaller. The generic one builds the call from the argument values,
  // so it suits this callback's four parameters.
  g_closure_set_marshal(closure, g_cclosure_marshal_generic);
  // A new closure is floating. Taking a reference and then sinking it leaves one owned reference,
  // which g_closure_unref gives back at the end whatever the provider did with its own.
  g_closure_sink(g_closure_ref(closure));
  NautilusOperationHandle* handle = nullptr;
  const NautilusOperationResult started = nautilus_info_provider_update_file_info(
      NAUTILUS_INFO_PROVIDER(provider), NAUTILUS_FILE_INFO(file), closure, &handle);
  *inProgress = started == NAUTILUS_OPERATION_IN_PROGRESS;
  // The provider may answer at once or later through the closure. Only the second way needs the
  // main loop, and the caller learns through inProgress which one was taken.
  if (*inProgress) {
    // FALSE keeps each iteration from blocking, so the deadline is still checked when no event
    // arrives.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!completion.done && std::chrono::steady_clock::now() < deadline) g_main_context_iteration(nullptr, FALSE);
    EXPECT_TRUE(completion.done) << path;
    EXPECT_EQ(completion.result, int(NAUTILUS_OPERATION_COMPLETE));
  } else {
    EXPECT_EQ(started, NAUTILUS_OPERATION_COMPLETE);
  }
  // Copied before the file is released, because its finalizer deletes the map.
  std::map<std::string, std::string> attributes = *file->attributes;
  g_closure_unref(closure);
  g_object_unref(file);
  return attributes;
}

TEST_F(NautilusModuleTest, AFileTaggedAgainShowsItsNewValues) {
  const fs::path dir = fs::temp_directory_path() / ("shellext-nautilus-again-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::string plain = (dir / "plain.wav").string(), wav = (dir / "take.wav").string();
  const std::string peer = std::string(ORVIX_SOURCE_ROOT) + "/tests/peers/add_ixml.py";
  // Writes the tagged copy beside the target and renames it over take.wav. The path stays the same
  // while the file behind it becomes a different one.
  const auto tag = [&](const std::string& scene) {
    const std::string next = (dir / "next.wav").string();
    return std::system(("python3 '" + peer + "' '" + plain + "' '" + next + "' --field SCENE=" + scene).c_str()) == 0 &&
           std::rename(next.c_str(), wav.c_str()) == 0;
  };
  if (std::system(("ffmpeg -v error -y -f lavfi -i sine=d=1 -c:a pcm_s24le '" + plain + "' >/dev/null 2>&1").c_str()) != 0 ||
      !tag("12")) {
    GTEST_SKIP() << "ffmpeg or python3 is missing";
  }
  GObject* provider = NewProvider(NAUTILUS_TYPE_INFO_PROVIDER);
  ASSERT_NE(provider, nullptr);
  bool inProgress = false;
  // A missing attribute reads as an empty string from the returned map, so it fails this
  // comparison too.
  EXPECT_EQ(NmtUpdate(provider, wav, &inProgress)["tarvex::scene"], "12");
  EXPECT_TRUE(inProgress);
  // The same file asked for again is not read again; a new file in its place is.
  EXPECT_EQ(NmtUpdate(provider, wav, &inProgress)["tarvex::scene"], "12");
  ASSERT_TRUE(tag("12B"));
  // Path and provider are unchanged, so a provider that remembered answers by path alone would
  // still give "12" here.
  EXPECT_EQ(NmtUpdate(provider, wav, &inProgress)["tarvex::scene"], "12B");
  g_object_unref(provider);
  std::error_code ec;
  fs::remove_all(dir, ec);
}

TEST_F(NautilusModuleTest, TheInfoProviderFillsTheColumnsOfAWavFile) {
  const fs::path dir = fs::temp_directory_path() / ("shellext-nautilus-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::string plain = (dir / "plain.wav").string(), wav = (dir / "take.WAV").string();
  const std::string peer = std::string(ORVIX_SOURCE_ROOT) + "/tests/peers/add_ixml.py";
  if (std::system(("ffmpeg -v error -y -f lavfi -i sine=d=1 -c:a pcm_s24le '" + plain + "' >/dev/null 2>&1").c_str()) != 0 ||
      std::system(("python3 '" + peer + "' '" + plain + "' '" + wav +
                   "' --field PROJECT=Harbour --field SCENE=42A --field FAMILY_NAME=Harbour-42A")
                      .c_str()) != 0) {
    GTEST_SKIP() << "ffmpeg or python3 is missing";
  }
  GObject* provider = NewProvider(NAUTILUS_TYPE_INFO_PROVIDER);
  ASSERT_NE(provider, nullptr);
  // The three cases are a tagged file, a WAV file without the chunk and a text file that was never
  // created. Each gets its own file object, closure and completion.
  for (const std::string& path : {wav, plain, (dir / "notes.txt").string()}) {
    auto* file = reinterpret_cast<NmtFileInfo*>(g_object_new(NmtFileInfoType(), nullptr));
    *file->path = path;
    NmtCompletion completion;
    GClosure* closure = g_cclosure_new(G_CALLBACK(NmtOnComplete), &completion, nullptr);
    g_closure_set_marshal(closure, g_cclosure_marshal_generic);
    g_closure_sink(g_closure_ref(closure));
    NautilusOperationHandle* handle = nullptr;
    const NautilusOperationResult started = nautilus_info_provider_update_file_info(
        NAUTILUS_INFO_PROVIDER(provider), NAUTILUS_FILE_INFO(file), closure, &handle);
    if (started == NAUTILUS_OPERATION_IN_PROGRESS) {
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while (!completion.done && std::chrono::steady_clock::now() < deadline) g_main_context_iteration(nullptr, FALSE);
      EXPECT_TRUE(completion.done) << path;
      EXPECT_EQ(completion.result, int(NAUTILUS_OPERATION_COMPLETE));
    } else {
      EXPECT_EQ(started, NAUTILUS_OPERATION_COMPLETE);
      // An immediate answer is accepted for the two files without data, while the tagged one has
      // to be answered through the callback.
      EXPECT_NE(path, wav);
    }
    if (path == wav) {
      auto& attributes = *file->attributes;
      EXPECT_EQ(attributes["tarvex::project"], "Harbour");
      EXPECT_EQ(attributes["tarvex::scene"], "42A");
      EXPECT_EQ(attributes["tarvex::family_name"], "Harbour-42A");
      // Counted before the lookup below, because operator[] would insert a missing note as an
      // empty string and hide its absence.
      EXPECT_EQ(attributes.count("tarvex::note"), 1u);
      EXPECT_EQ(attributes["tarvex::note"], "");
      // Three fields were written, yet all nine attributes are expected, the other six as empty
      // strings.
      EXPECT_EQ(attributes.size(), 9u);
    } else {
      // A file without data gets no attributes at all, which differs from nine empty ones.
      EXPECT_TRUE(file->attributes->empty()) << path;
    }
    g_closure_unref(closure);
    g_object_unref(file);
  }
  g_object_unref(provider);
  std::error_code ec;
  fs::remove_all(dir, ec);
}

}  // namespace
