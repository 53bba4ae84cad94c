// The GNOME Files (Nautilus 43) extension module: the nine production-field columns of
// CTarvexFileViewer as list-view columns "tarvex::project" ... "tarvex::family_name",
// filled by an info provider that reads each file on a worker thread, so that the
// file manager's view never waits for the disk.
//
// GNOME Files loads the module, calls nautilus_module_initialize with its type module
// and creates one object of each type nautilus_module_list_types names, which lives as
// long as the file manager. The object keeps one CTarvexFileViewer behind a lock (the
// workers of several files may run at once), with the size, time and inode each file
// had when it was read: a file changed since (re-tagged, replaced) is read again when
// the file manager asks for it anew, and the kept records are let go whole once they
// pass kTarvexMostKept files.
// The header declares the module's three entry points without C linkage for C++: it is
// read as C, after the GLib headers it includes (read as C++, each once).
#include <gio/gio.h>
#include <glib-object.h>
extern "C" {
#include <nautilus-extension.h>
}

#include <sys/stat.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "platform/WinText.h"
#include "shellext/CTarvexFileViewer.h"

#define TARVEX_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

/// What a file was when it was read.
struct TarvexStamp {
  off_t size = -1;
  ino_t inode = 0;
  int64_t modifiedNs = 0;
  bool operator==(const TarvexStamp& o) const {
    return size == o.size && inode == o.inode && modifiedNs == o.modifiedNs;
  }
};

constexpr std::size_t kTarvexMostKept = 50000;

struct TarvexProvider {
  GObject parent;
  std::mutex* lock;
  CTarvexFileViewer* viewer;
  std::map<std::string, TarvexStamp>* stamps;
};

struct TarvexProviderClass {
  GObjectClass parent;
};

GType g_tarvexProviderType = 0;
GType g_tarvexTypes[1];
GObjectClass* g_tarvexParentClass = nullptr;

TarvexProvider* AsProvider(gpointer object) { return static_cast<TarvexProvider*>(object); }

// Columns ------------------------------------------------------------------------------

GList* TarvexGetColumns(NautilusColumnProvider* /*provider*/) {
  GList* columns = nullptr;
  for (int pid = 0; pid < CTarvexFileViewer::kColumnCount; ++pid) {
    const CTarvexFileViewer::Column& column = CTarvexFileViewer::ColumnAt(pid);
    const std::string title = plat::Utf16ToUtf8(column.title);
    const std::string description = plat::Utf16ToUtf8(column.description);
    columns = g_list_append(columns, nautilus_column_new(column.attribute, column.attribute, title.c_str(),
                                                         description.c_str()));
  }
  return columns;
}

void TarvexColumnProviderInit(gpointer iface, gpointer /*data*/) {
  static_cast<NautilusColumnProviderInterface*>(iface)->get_columns = TarvexGetColumns;
}

// Values -------------------------------------------------------------------------------

/// One pending update: what the worker reads and the main loop hands back.
struct TarvexUpdate {
  TarvexProvider* provider;  // referenced
  NautilusFileInfo* file;    // referenced
  GClosure* done;            // referenced
  std::string path;
  ColumnRecord record;
  std::atomic<bool> cancelled{false};
};

void TarvexFreeUpdate(TarvexUpdate* update) {
  g_closure_unref(update->done);
  g_object_unref(update->file);
  g_object_unref(update->provider);
  delete update;
}

void TarvexReadInThread(GTask* /*task*/, gpointer /*source*/, gpointer data, GCancellable* /*cancellable*/) {
  auto* update = static_cast<TarvexUpdate*>(data);
  if (update->cancelled.load()) return;
  TarvexStamp now;
  struct stat st {};
  if (::stat(update->path.c_str(), &st) == 0) {
    now.size = st.st_size;
    now.inode = st.st_ino;
    now.modifiedNs = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  }
  TarvexProvider* provider = update->provider;
  std::lock_guard<std::mutex> hold(*provider->lock);
  if (provider->viewer->CachedCount() >= kTarvexMostKept) {
    provider->viewer->ForgetAll();
    provider->stamps->clear();
  }
  const auto known = provider->stamps->find(update->path);
  if (known != provider->stamps->end() && !(known->second == now)) provider->viewer->Forget(update->path);
  (*provider->stamps)[update->path] = now;
  update->record = provider->viewer->Record(update->path);
}

void TarvexUpdateDone(GObject* /*source*/, GAsyncResult* result, gpointer /*data*/) {
  auto* update = static_cast<TarvexUpdate*>(g_task_get_task_data(G_TASK(result)));
  // After a cancel the file manager no longer waits for this update: neither the file
  // nor the closure is touched.
  if (!update->cancelled.load()) {
    // The worker wrote the record under the provider's lock; glib's own hand-over is
    // invisible to the thread checker, so the record is taken under that lock too.
    ColumnRecord record;
    {
      std::lock_guard<std::mutex> hold(*update->provider->lock);
      record = update->record;
    }
    if (record.hasData) {
      for (int pid = 0; pid < CTarvexFileViewer::kColumnCount; ++pid) {
        const std::string text = plat::Utf16ToUtf8(record.texts[pid]);
        nautilus_file_info_add_string_attribute(update->file, CTarvexFileViewer::ColumnAt(pid).attribute,
                                                text.c_str());
      }
    }
    nautilus_info_provider_update_complete_invoke(update->done, NAUTILUS_INFO_PROVIDER(update->provider),
                                                  reinterpret_cast<NautilusOperationHandle*>(update),
                                                  NAUTILUS_OPERATION_COMPLETE);
  }
}

NautilusOperationResult TarvexUpdateFileInfo(NautilusInfoProvider* provider, NautilusFileInfo* file,
                                             GClosure* done, NautilusOperationHandle** handle) {
  if (nautilus_file_info_is_directory(file)) return NAUTILUS_OPERATION_COMPLETE;
  GFile* location = nautilus_file_info_get_location(file);
  char* native = location != nullptr ? g_file_get_path(location) : nullptr;
  if (location != nullptr) g_object_unref(location);
  // Files of other kinds and files without a local path are answered at once.
  if (native == nullptr || !CTarvexFileViewer::IsHandledName(native)) {
    g_free(native);
    return NAUTILUS_OPERATION_COMPLETE;
  }
  auto* update = new TarvexUpdate;
  update->provider = AsProvider(g_object_ref(provider));
  update->file = NAUTILUS_FILE_INFO(g_object_ref(file));
  update->done = g_closure_ref(done);
  update->path = native;
  g_free(native);
  *handle = reinterpret_cast<NautilusOperationHandle*>(update);
  GTask* task = g_task_new(provider, nullptr, TarvexUpdateDone, nullptr);
  g_task_set_task_data(task, update, [](gpointer data) { TarvexFreeUpdate(static_cast<TarvexUpdate*>(data)); });
  g_task_run_in_thread(task, TarvexReadInThread);
  g_object_unref(task);
  return NAUTILUS_OPERATION_IN_PROGRESS;
}

void TarvexCancelUpdate(NautilusInfoProvider* /*provider*/, NautilusOperationHandle* handle) {
  reinterpret_cast<TarvexUpdate*>(handle)->cancelled.store(true);
}

void TarvexInfoProviderInit(gpointer iface, gpointer /*data*/) {
  auto* info = static_cast<NautilusInfoProviderInterface*>(iface);
  info->update_file_info = TarvexUpdateFileInfo;
  info->cancel_update = TarvexCancelUpdate;
}

// The provider type ---------------------------------------------------------------------

void TarvexProviderFinalize(GObject* object) {
  TarvexProvider* self = AsProvider(object);
  delete self->stamps;
  delete self->viewer;
  delete self->lock;
  g_tarvexParentClass->finalize(object);
}

void TarvexProviderClassInit(gpointer klass, gpointer /*data*/) {
  g_tarvexParentClass = static_cast<GObjectClass*>(g_type_class_peek_parent(klass));
  static_cast<GObjectClass*>(klass)->finalize = TarvexProviderFinalize;
}

void TarvexProviderInstanceInit(GTypeInstance* instance, gpointer /*klass*/) {
  TarvexProvider* self = AsProvider(instance);
  self->lock = new std::mutex;
  self->viewer = new CTarvexFileViewer;
  self->stamps = new std::map<std::string, TarvexStamp>;
}

}  // namespace

TARVEX_EXPORT void nautilus_module_initialize(GTypeModule* module) {
  GTypeInfo info{};
  info.class_size = sizeof(TarvexProviderClass);
  info.class_init = TarvexProviderClassInit;
  info.instance_size = sizeof(TarvexProvider);
  info.instance_init = TarvexProviderInstanceInit;
  g_tarvexProviderType = g_type_module_register_type(module, G_TYPE_OBJECT, "TarvexFileViewer", &info, GTypeFlags(0));
  const GInterfaceInfo columns = {TarvexColumnProviderInit, nullptr, nullptr};
  g_type_module_add_interface(module, g_tarvexProviderType, NAUTILUS_TYPE_COLUMN_PROVIDER, &columns);
  const GInterfaceInfo values = {TarvexInfoProviderInit, nullptr, nullptr};
  g_type_module_add_interface(module, g_tarvexProviderType, NAUTILUS_TYPE_INFO_PROVIDER, &values);
  g_tarvexTypes[0] = g_tarvexProviderType;
}

TARVEX_EXPORT void nautilus_module_shutdown(void) {}

TARVEX_EXPORT void nautilus_module_list_types(const GType** types, int* num_types) {
  *types = g_tarvexTypes;
  *num_types = 1;
}
