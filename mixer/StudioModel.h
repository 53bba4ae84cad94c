// StudioModel: the one process-wide store of console parameters.
//
// Every mixer, monitoring, transport, machine, metering and display setting that the
// parts of the program share is a value here, addressed by module (type id), channel
// and parameter id. A set checks the address, lets the parameter type's handler
// validate and apply the change, keeps the value and tells every subscriber of it,
// all on the calling thread. Reads take no lock.
//
// Int values have four properties (0 is the value itself), each with subscribers;
// 64-bit values (time positions) and texts (15 characters) have one. Bus modules keep
// nine channels per bus: channel b is bus b's master, channel b + B * (k + 1) its leg k.
//
// Locks: the model lock guards the dynamic types, instances and cells; the subscriber
// lock is held only to change a list or copy a handle out of it; the patch lock only
// for one change of the patch table. No handler or subscriber is called with any of
// them held.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "base/KriticalSection.h"
#include "base/Ptr.h"
#include "mixer/StudioModelSubscriber.h"
#include "mixer/StudioTypes.h"

class IntParameterHandler;
class PtuParameterHandler;
class VApplicationProfile;
struct ValueCell;
struct SubscriberNode;
struct TextCell;

class StudioModel {
 public:
  using Subscriber = Ptr<StudioModelSubscriber>;

  /// Special values of an int set, recognised below a non-level parameter's minimum.
  static constexpr int32_t kToggle = int32_t(0xCAFE0001u);
  static constexpr int32_t kIncrement = int32_t(0xCAFE0002u);
  static constexpr int32_t kSetOn = int32_t(0xCAFE0003u);
  static constexpr int32_t kSetOff = int32_t(0xCAFE0004u);
  static constexpr int32_t kObsoleteToggle = -1;
  static constexpr int32_t kObsoleteIncrement = -2;
  /// GetParameterValueText: the text of the stored value.
  static constexpr int32_t kCurrentValue = 0x7FFFFFFF;
  /// Slots of the retired-cell ring.
  static constexpr int kRetiredCells = 1024;
  /// Registry section of the persistent parameters.
  static constexpr const char16_t* kPersistentSection = u"Persistent Parameters";

  StudioModel();
  ~StudioModel();
  StudioModel(const StudioModel&) = delete;
  StudioModel& operator=(const StudioModel&) = delete;

  /// The program's store.
  static StudioModel& Instance();

  // Life cycle.
  void StartUp();
  void ShutDown();
  bool IsStarted() const { return m_cells.load(std::memory_order_acquire) != nullptr; }
  /// Cells of the static rows (after StartUp).
  int64_t GetStaticCellCount() const { return m_cellCount; }

  // Addresses.
  bool ParameterValid(int32_t module, int32_t channel, int32_t parameter, int32_t kind, bool quiet);
  bool IsParameterValid(int32_t kind, int32_t parameter, int32_t module, int32_t channel);
  /// The cell of an address, or none; static cells live as long as the started store,
  /// a dynamic cell at least until 1024 further instance cells have been deleted.
  ValueCell* GetValueCell(int32_t module, int32_t channel, int32_t parameter);

  // Int values.
  bool SetIntParameter(int32_t module, int32_t channel, int32_t parameter, int32_t value, int32_t property = 0,
                       const Subscriber& originator = Subscriber());
  bool SetIntParameterValue(int32_t module, int32_t channel, int32_t parameter, int32_t value, int32_t property,
                            bool noActuate, const Subscriber& originator = Subscriber());
  int32_t GetIntParameter(int32_t module, int32_t channel, int32_t parameter, int32_t property = 0);
  void RefreshIntParameter(int32_t module, int32_t channel, int32_t parameter);
  /// Channel -1: every channel of the module (bus masters only for a bus module).
  void SubscribeIntParameter(int32_t module, int32_t channel, int32_t parameter, const Subscriber& subscriber,
                             int32_t property = 0);
  void UnsubscribeIntParameter(int32_t module, int32_t channel, int32_t parameter, const Subscriber& subscriber,
                               int32_t property = 0);

  // 64-bit values.
  bool SetPtuParameter(int32_t module, int32_t channel, int32_t parameter, int64_t value,
                       PtuParameterHandler* updater = nullptr, const Subscriber& originator = Subscriber());
  int64_t GetPtuParameter(int32_t module, int32_t channel, int32_t parameter);
  void SubscribePtuParameter(int32_t module, int32_t channel, int32_t parameter, const Subscriber& subscriber);
  void UnsubscribePtuParameter(int32_t module, int32_t channel, int32_t parameter, const Subscriber& subscriber);

  // Texts.
  bool SetTextParameter(int32_t module, int32_t channel, int32_t parameter, const char16_t* text,
                        const Subscriber& originator = Subscriber());
  /// The stored text of a valid text address, else "error".
  std::u16string GetTextParameter(int32_t module, int32_t channel, int32_t parameter);
  std::u16string GetUserName(int32_t module, int32_t channel);
  void SubscribeUserName(int32_t module, const Subscriber& subscriber);
  void UnsubscribeUserName(int32_t module, const Subscriber& subscriber);

  /// The handler's text of `value` (kCurrentValue: of the stored value) in `buffer`
  /// (at least 32 characters; none: a temporary text buffer), "error" when there is none.
  char16_t* GetParameterValueText(char16_t* buffer, int32_t module, int32_t channel, int32_t parameter,
                                  int32_t value, int32_t property);
  void ClearModuleSelection(int32_t module, IntParameterHandler* handler);

  // Handlers.
  bool RegisterIntParameterHandler(int32_t parameter, IntParameterHandler* handler);
  bool UnregisterIntParameterHandler(int32_t parameter, IntParameterHandler* handler);
  IntParameterHandler* GetIntParameterHandler(int32_t parameter);
  bool RegisterPtuParameterHandler(int32_t parameter, PtuParameterHandler* handler);
  bool UnregisterPtuParameterHandler(int32_t parameter, PtuParameterHandler* handler);

  // Types and instances.
  ModuleType* GetModuleType(int32_t module);
  ParameterType* GetParameterType(int32_t parameter);
  /// 0 channels (buses for a bus module), 1 active channels, 2 format.
  int32_t GetModuleProperty(int32_t module, int32_t which);
  /// 0 kind, 1 value type, 3 minimum, 4 maximum, 5 default, 6 flags.
  int32_t GetParameterTypeProperty(int32_t parameter, int32_t which);
  bool NextModuleId(uint32_t formatMask, int32_t& module);
  bool NextModuleParameter(int32_t module, int32_t& parameter);
  bool NextModuleInstance(int32_t module, int32_t& instance);
  int32_t CreateModuleType(const char16_t* name);
  void DeleteModuleType(int32_t module);
  int32_t CreateParameterType(int32_t module, const char16_t* name, int32_t valueType, int32_t lowestId);
  void DeleteParameterType(int32_t parameter);
  int32_t CreateModuleInstance(int32_t module);
  void DeleteModuleInstance(int32_t module, int32_t instance);

  // Bus channels.
  bool IsBusMaster(int32_t module, int32_t channel);
  int32_t GetBusLegChannel(int32_t module, int32_t bus, int32_t leg);
  bool SplitBusLegChannel(int32_t module, int32_t channel, int32_t& bus, int32_t& leg);

  // Patch codes and the patch table.
  /// The code of an address. Leg -1 asks for the code of an ordinary address; a bus
  /// leg channel is coded by its bus and leg, a bus master by its bus alone.
  int32_t EncodeParameterCode(int32_t leg, int32_t module, int32_t channel, int32_t parameter);
  void DecodeParameterCode(int32_t code, int32_t& module, int32_t& channel, int32_t& parameter);
  void UpdatePatchTable(int32_t destination, int32_t oldSource, int32_t newSource);
  /// The destinations patched to a source.
  std::vector<int32_t> GetPatchedDestinations(int32_t source);
  int32_t CountPatches(int32_t source);
  /// Module -1 on entry: the first destination of the source; otherwise the one after
  /// the given address (in code order). False when there is none.
  bool NextPatchedDestination(int32_t source, int32_t& module, int32_t& channel, int32_t& parameter);
  /// The whole patch table: each source with its destinations, in code order.
  std::map<int32_t, std::vector<int32_t>> GetPatchTable();

  // Persistent parameters.
  /// The settings the persistent parameters are kept in (none: not kept).
  void SetApplicationProfile(VApplicationProfile* profile) { m_profile = profile; }
  void LoadPersistentParameters();
  void UpdatePersistentParameters();
  bool ArePersistentParametersLoaded() const { return m_persistentLoaded; }

 private:
  struct CellRef {
    ValueCell* cell = nullptr;
    std::shared_ptr<ValueCell> keep;  // dynamic cells
    explicit operator bool() const { return cell != nullptr; }
  };
  using CellKey = std::tuple<int32_t, int32_t, int32_t>;  // module, channel, parameter

  CellRef FindCell(int32_t module, int32_t channel, int32_t parameter);
  ParameterType* FindParameterType(int32_t parameter);
  bool ValidProperty(int32_t property, const char* operation, int32_t module, int32_t channel, int32_t parameter);
  int32_t ChannelRange(int32_t module, int32_t channel, int32_t& first);
  void AddSubscriber(std::atomic<SubscriberNode*>& list, const Subscriber& subscriber);
  void RemoveSubscriber(std::atomic<SubscriberNode*>& list, const Subscriber& subscriber);
  Subscriber NodeSubscriber(SubscriberNode* node);
  template <typename Call>
  void Notify(std::atomic<SubscriberNode*>& list, const StudioModelSubscriber* skip, Call call);
  void InitialiseModuleNames();
  void StoreText(ValueCell& cell, const char16_t* text);
  const char16_t* ModuleIdName(int32_t module);
  const char16_t* ParameterIdName(int32_t parameter);
  void LogModuleName(int32_t module, char16_t (&out)[studio::kNameUnits]);
  void LogParameterName(int32_t parameter, char16_t (&out)[studio::kNameUnits]);

  ModuleType m_staticModules[24];
  ParameterType m_staticParameters[550];

  std::atomic<ValueCell*> m_cells{nullptr};  // the value memory; its presence is the started state
  int64_t m_cellCount = 0;
  std::vector<ValueCell*> m_rows;  // 24 x 550
  std::unique_ptr<TextCell[]> m_textCells;
  bool m_persistentLoaded = false;
  VApplicationProfile* m_profile = nullptr;

  KriticalSection m_modelLock;
  std::map<int32_t, std::unique_ptr<ModuleType>> m_dynamicModules;
  std::map<int32_t, std::unique_ptr<ParameterType>> m_dynamicParameters;
  std::vector<std::unique_ptr<ModuleType>> m_deletedModules;        // kept for late readers
  std::vector<std::unique_ptr<ParameterType>> m_deletedParameters;  // kept for late readers
  std::multimap<int32_t, int32_t> m_instances;
  std::map<CellKey, std::shared_ptr<ValueCell>> m_dynamicCells;
  std::shared_ptr<ValueCell> m_retired[kRetiredCells];
  int m_nextRetired = 0;

  std::mutex m_subscriberLock;

  std::mutex m_patchLock;
  std::map<int32_t, std::set<int32_t>> m_patches;
};
