#!/bin/sh
# A door script for a Linux BBS: nexin, then the DOS emulator running tw2002.bat in the
# door directory, then nexout. The BBS runs it with the node directory that holds the drop
# file (or the drop file's full path), and the caller's line on standard input and output
# (or LINTEL_COM1=fd:N, telnet:fd:N):
#
#   run-tw2002.sh NODE-DIRECTORY|DROP-FILE [arguments for TW2002 ...]
#
# Set the four settings below, or give them in the environment. Configuration line 1
# names the drop file on drive N:, which stands for the node directory.
#
# It stops when nexin fails: a failed nexin (exit code 1 or 2) leaves no fresh
# tw2002.bat, and running an old one would start the game in the wrong universe.

# The host folder that DOS drive C: stands for, the same as in the DOS emulator.
: "${LINTEL_DRIVE_C:=/srv/bbs}"
# The configuration file, as a DOS path through the drive map.
: "${NEXAVERSE_CONFIG:=C:\\TW\\NEXA.CFG}"
# The door directory (configuration line 5) as a host folder: tw2002.bat runs there.
: "${NEXAVERSE_DOOR_DIR:=$LINTEL_DRIVE_C/TW}"
# The DOS emulator and its options; "tw2002.bat" and the arguments are added at the end.
# DOSEMU2: dosemu -dumb -E. DOSBox needs FreeDOS's COMMAND.COM (see the set-up guide).
: "${NEXAVERSE_DOS:=dosemu -dumb -E}"

if [ $# -lt 1 ]; then
  echo "usage: run-tw2002.sh NODE-DIRECTORY|DROP-FILE [arguments for TW2002 ...]" >&2
  exit 2
fi
LINTEL_DRIVE_N=$1
[ -f "$LINTEL_DRIVE_N" ] && LINTEL_DRIVE_N=$(dirname "$LINTEL_DRIVE_N")
shift
export LINTEL_DRIVE_C LINTEL_DRIVE_N

# The doors write LINTEL.ERR into the current directory: keep it in the door directory.
cd "$NEXAVERSE_DOOR_DIR" || exit 1

# A caller who hangs up during nexin ends it in order (exit code 0) before the batch file
# is written: only a batch file of this run may start the game.
rm -f tw2002.bat TW2002.BAT
nexin "$NEXAVERSE_CONFIG"
status=$?
if [ "$status" -ne 0 ]; then
  echo "run-tw2002: nexin ended with exit code $status; the game is not started" >&2
  exit "$status"
fi
if [ ! -f tw2002.bat ]; then
  echo "run-tw2002: the caller left before the game started" >&2
  exit 0
fi

# The emulator's exit code says nothing about the game; nexout runs in any case, so that
# the player's copies in every universe are refreshed.
batch="tw2002.bat"
[ $# -gt 0 ] && batch="$batch $*"
$NEXAVERSE_DOS "$batch"

nexout "$NEXAVERSE_CONFIG"
