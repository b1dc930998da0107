// Asynchronous playback of sound files (.wav) for alarms, new mail and the
// hourly chime.
//
// The file is handed to the first command-line player found on the PATH, in
// this order: pw-play, paplay, aplay, started with an argument vector (never a
// shell), its output discarded.  The call returns at once; a new call stops
// the sound still playing.  Where no player, no audio device or no such file
// exists the call is silent: it answers false (or the player fails quietly).
// There is no system default sound to fall back to.
//
// Main thread only (the player process belongs to the calling thread).
#pragma once

#include <QString>

namespace vl {

// True when a player was started for the file.
bool PlaySoundFile(const QString& fileName);

// Stops the sound still playing, if any.
void StopSound();

}  // namespace vl
