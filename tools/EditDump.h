// The text dump of a project that `orvix-tool edit --dump` prints (tools/EditCommands.cpp):
// its tracks, clips, selection, edit range, clipboard, undo position and the studio
// model's copy of the engine's state.
#pragma once

class EditEngine;

void PrintEditDump(EditEngine& engine);
