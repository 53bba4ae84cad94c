// The studio model seen through the edit engine's EditEngineStudio interface: what the
// program (and every tool or test that runs the edit engine) installs with
// EditEngineStudio::Install. Starts the studio model when it is not running yet.
#pragma once

#include <memory>

class EditEngineStudio;

std::unique_ptr<EditEngineStudio> MakeStudioModelEditAdapter();
