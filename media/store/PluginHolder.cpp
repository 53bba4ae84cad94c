#include "media/store/PluginHolder.h"

PluginHolder::PluginHolder(std::unique_ptr<FileFormatPlugin> plugin) : m_plugin(std::move(plugin)) {}

PluginHolder::~PluginHolder() = default;
