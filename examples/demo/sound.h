// The demo's sound: a thread that keeps one console sound channel fed, in
// silence until a chime is asked for.
#pragma once

// Starts the sound thread; it reserves a channel of its own.
void soundStart();
// Plays the chime from its start (again, if it is already playing).
void soundPlayChime();
