// Which keys are held down now, as the message pre-filter saw them go down and come up
// (the window system answers that only for the modifiers). The speed and step keys ask
// it whether M or T is held with them. A window switch forgets every key, since the
// key-up may go to another program.
//
// No Qt here.
#pragma once

void NoteKeyDown(int virtualKey);
void NoteKeyUp(int virtualKey);
void ForgetHeldKeys();
bool IsKeyHeld(int virtualKey);
