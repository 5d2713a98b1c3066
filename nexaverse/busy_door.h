// What a second caller sees while another call holds the game: that the game is in use and
// how long they will wait for it, then either their game or, once the wait runs out, a
// short notice, through the kit, with its farewell and the drop file written back as every
// orderly end does.
#pragma once

#include <functional>
#include <string_view>

#include "lintel/door.h"

namespace nexaverse {

inline constexpr std::string_view kBusyText =
    "The Nexaverse is busy with another traveller. Please try again in a few minutes.";
inline constexpr std::string_view kInUseText = "The Nexaverse is busy with another traveller.";
inline constexpr std::string_view kMaintenanceText =
    "The game is closed for maintenance. Please try again later.";
inline constexpr std::string_view kNotStartedText =
    "The game could not be started. Please try again later.";

// The wait for the game's lock.
struct GameWait {
  int wait_seconds = 0;
  std::function<bool()> try_take;   // takes the lock without waiting; true once it is ours
  std::function<bool()> signalled;  // the BBS ended the door (SIGHUP, SIGTERM)
  enum class End { kTaken, kTurnedAway, kLeft } end = End::kLeft;
};

// "Waiting for the game: 30 seconds left", as the count goes.
std::string WaitingText(int seconds_left);

// A set-up fault keeps the game closed: the caller is told so, briefly.
void RunMaintenanceDoor(lintel::Door& door);
// The game could not be started this time (the emulator, its line): told as briefly.
void RunNotStartedDoor(lintel::Door& door);

// Shows the wait and tries the lock until it is ours, the wait runs out (the busy notice),
// the caller hangs up or the BBS ends the door; `wait.end` says which.
void RunWaitingDoor(lintel::Door& door, GameWait& wait);

}  // namespace nexaverse
