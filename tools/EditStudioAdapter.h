// The studio model seen through the edit engine's EditEngineStudio interface, for the
// commands of orvix-tool that run the edit engine. Starts the studio model when it is not
// running yet.
#pragma once

#include <memory>

class EditEngineStudio;

std::unique_ptr<EditEngineStudio> MakeStudioModelEditAdapter();
