#!/usr/bin/env bash
# The set-up guide's commands, run as written on a small tree: the sample configuration and
# settings installed as the guide says, nexaverse running the call with DOSBox (a game that
# ends at once), nexaverse --check, nexstat before and after, a repair and its undo, the
# three steps by hand, a LOCAL try on a copy, the stop when nexin fails, a universe lacks
# its TWDATA.DAT or a setting is wrong.
#   guide_test.sh BIN_DIR SAMPLE_DIR MAN_DIR
# (the build and the source tree's docs/sample and docs/man, or an installed package's
# /usr/bin, /usr/share/doc/nexaverse/examples and /usr/share/man/man1).
set -euo pipefail
bin=$(cd "$1" && pwd)
samples=$2
man_dir=$3
export PATH="$bin:$PATH"
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
expect_in() {  # file text
  grep -qF -- "$2" "$1" || fail "$1 lacks: $2"
}

# One 126-byte TWDATA.DAT record: player name, owner name, sector (little-endian at 92).
put_player() {  # file record owner player sector
  local file=$1 offset=$((($2 - 1) * 126)) owner=$3 player=$4 sector=$5
  dd if=/dev/zero of="$file" bs=1 seek="$offset" count=126 conv=notrunc status=none
  printf "\\$(printf '%03o' ${#player})%s" "$player" |
    dd of="$file" bs=1 seek="$offset" conv=notrunc status=none
  printf "\\$(printf '%03o' ${#owner})%s" "$owner" |
    dd of="$file" bs=1 seek=$((offset + 42)) conv=notrunc status=none
  # shellcheck disable=SC2059 # the octal escapes are built on purpose
  printf "\\$(printf '%03o' $((sector % 256)))\\$(printf '%03o' $((sector / 256)))" |
    dd of="$file" bs=1 seek=$((offset + 92)) conv=notrunc status=none
}
put_ship() {  # file record
  local file=$1 offset=$((($2 - 1) * 115))
  head -c 115 /dev/zero | tr '\0' 'S' | dd of="$file" bs=1 seek="$offset" conv=notrunc status=none
}

# The tree: door directory with the shared files, three universes, the player "Captain"
# (DOOR.SYS's alias) in universe 1 on sector 5 and mirrors in 2 and 3, a node directory.
mkdir -p "$root/TW" "$root/node1"
for shared in twgame.log twcorp.dat fedbount.dat; do echo "$shared" >"$root/TW/$shared"; done
for universe in 1 2 3; do
  mkdir -p "$root/TW/UNIV$universe"
  data="$root/TW/UNIV$universe/TWDATA.DAT"
  put_player "$data" 1 "" "" 0
  put_player "$data" 2 "" "" 0
  sector=1001
  [[ $universe == 1 ]] && sector=5
  put_player "$data" 3 "Captain" "Star Rider" "$sector"
  for record in 1 2 3; do put_ship "$root/TW/UNIV$universe/SHIPFILE.DAT" "$record"; done
done
door_sys=(COM1: 2400 8 1 19200 Y N N N "JOHN DOE" SPRINGFIELD 217-555-1234 217-555-4321 SECRET
  100 42 01-15-93 3600 60 GR 24 N "1,2,3" 3 12-31-99 17 Z 5 12 100 1000 01-01-70 'C:\BBS\MSGS'
  'C:\BBS\GEN' "SYSOP NAME" Captain 02:00 Y Y Y 7 0 01-10-93 03:05 22:10 10 2 300 900
  "A fine player" 4 0)
printf '%s\r\n' "${door_sys[@]}" >"$root/node1/DOOR.SYS"

# The guide's set-up, with /srv/bbs standing for the tree: the doors' configuration and the
# settings file from the samples, as the guide installs them.
install -m 644 "$samples/nexaverse.cfg" "$root/TW/NEXA.CFG"
sed -e "s|^LINTEL_DRIVE_C=.*|LINTEL_DRIVE_C=$root|" -e "s|^NEXAVERSE_LOG=.*|NEXAVERSE_LOG=$root/nexaverse.log|" \
  "$samples/nexaverse.conf" >"$root/nexaverse.conf"
grep -q '^NEXAVERSE_CONFIG=C:\\TW\\NEXA.CFG$' "$root/nexaverse.conf" || fail "the sample settings name another configuration"
export NEXAVERSE_SEED=7
# A game that ends at once (mov ax,4C00h; int 21h): the call's files are what is looked at.
for universe in 1 2 3; do printf '\xb8\x00\x4c\xcd\x21' >"$root/TW/UNIV$universe/TW2002.COM"; done

# The programs' own help, as the manual pages give it.
nexaverse --help >"$root/help.txt" || fail "nexaverse --help"
expect_in "$root/help.txt" "usage: nexaverse [--config FILE] DROP-FILE|NODE-DIRECTORY"
nexin --help >"$root/help.txt" || fail "nexin --help"
expect_in "$root/help.txt" "usage: nexin CONFIG"
nexout --version >"$root/version.txt" || fail "nexout --version"
expect_in "$root/version.txt" "0.61"
nexstat --help >/dev/null || fail "nexstat --help"
status=0
nexstat >/dev/null 2>&1 || status=$?
[[ $status == 2 ]] || fail "nexstat without a configuration ends $status, not 2"

# nexstat before the first game.
LINTEL_DRIVE_C=$root nexstat 'C:\TW\NEXA.CFG' >"$root/before.txt" || fail "nexstat before: exit $?"
expect_in "$root/before.txt" "Captain"

# A command with the caller's line on standard input: a pipe that stays open and never
# answers the ANSI probe. Its output goes to PREFIX.out and PREFIX.err, its exit code to
# $status.
on_line() {  # log-prefix command ...
  local prefix=$1
  shift
  rm -f "$root/line"
  mkfifo "$root/line"
  sleep 60 >"$root/line" 2>/dev/null &
  local caller=$!
  status=0
  "$@" <"$root/line" >"$root/$prefix.out" 2>"$root/$prefix.err" || status=$?
  kill "$caller" 2>/dev/null || true
  wait "$caller" 2>/dev/null || true
}
# The door command as the BBS runs it, with the node directory.
call() {  # log-prefix [environment ...]
  local prefix=$1
  shift
  on_line "$prefix" env "$@" nexaverse --config "$root/nexaverse.conf" "$root/node1"
}
# What nexstat says of the tree now, in $root/PREFIX.txt; its exit code in $status.
stat_tree() {  # prefix [nexstat arguments ...]
  local prefix=$1
  shift
  status=0
  LINTEL_DRIVE_C=$root nexstat "$@" 'C:\TW\NEXA.CFG' >"$root/$prefix.txt" 2>&1 || status=$?
}
# nexaverse --check is there once the program's usage names it.
has_check=false
nexaverse --help | grep -qF -- "--check" && has_check=true
if command -v dosbox >/dev/null; then
  call first
  [[ $status == 0 ]] || fail "the call ended $status: $(cat "$root/first.err" "$root/nexaverse.log")"
  expect_in "$root/TW/nexlog.dat" "Captain Entered Universe #  1  at "
  expect_in "$root/TW/nexlog.dat" "Was in universe  1  and is now in universe "
  # DOSBox ran the batch file in universe 1: the shared files were copied there.
  [[ -e $root/TW/UNIV1/TWGAME.LOG || -e $root/TW/UNIV1/twgame.log ]] ||
    fail "the shared files never reached universe 1"
  expect_in "$root/nexaverse.log" "emulator ended: exit code 0"
  expect_in "$root/nexaverse.log" "nexout ended: exit code 0"
  grep -q $'\r$' "$root/node1/DOOR.SYS" || fail "DOOR.SYS was not written back"
  LINTEL_DRIVE_C=$root nexstat 'C:\TW\NEXA.CFG' >"$root/after.txt" || fail "nexstat after the game: exit $?"
  expect_in "$root/after.txt" "consistent"

  # Watching the call and keeping the last screen; a character set the doors do not know
  # is taken as code page 437 and said in the log.
  : >"$root/nexaverse.log"
  call watched LINTEL_CONSOLE="$root/console.txt" LINTEL_SCREEN_DUMP="$root/screen.txt" \
    LINTEL_CHARSET=utf-16
  [[ $status == 0 ]] || fail "the watched call ended $status"
  [[ -s $root/console.txt ]] || fail "nothing was shown on LINTEL_CONSOLE"
  [[ $(wc -l <"$root/screen.txt") == 50 ]] || fail "the screen dump is not 50 lines"
  expect_in "$root/nexaverse.log" \
    "nexin: LINTEL_CHARSET=utf-16: unknown character set (cp437, utf8 or auto), sending code page 437"

  # The self-test that ends the set-up: every step ok on this tree.
  if $has_check; then
    status=0
    nexaverse --check --config "$root/nexaverse.conf" "$root/node1" >"$root/check.txt" 2>&1 ||
      status=$?
    [[ $status == 0 ]] || fail "nexaverse --check ended $status: $(cat "$root/check.txt")"
    expect_in "$root/check.txt" "steps ok"
  fi

  # The three steps run by hand, as the manual pages' script runs them: DOSBox with a copy
  # of the batch without COPY's /V. "utf-8" is taken as utf8, without a word. (HOME: the
  # settings file DOSBox makes for itself goes to the tree, not to the tester's home.)
  echo "home copy before the game" >"$root/TW/twcorp.dat"
  by_hand=(LINTEL_DRIVE_C="$root" LINTEL_DRIVE_N="$root/node1" HOME="$root")
  rm -f "$root/TW/tw2002.bat"
  on_line by-hand-nexin env -C "$root/TW" "${by_hand[@]}" LINTEL_CHARSET=utf-8 nexin 'C:\TW\NEXA.CFG'
  [[ $status == 0 ]] || fail "nexin by hand ended $status: $(cat "$root/by-hand-nexin.err")"
  [[ -f $root/TW/tw2002.bat ]] || fail "nexin by hand wrote no tw2002.bat"
  sed 's| /V||' "$root/TW/tw2002.bat" >"$root/TW/mygame.bat"
  status=0
  env -C "$root/TW" "${by_hand[@]}" SDL_VIDEODRIVER=dummy dosbox -c "mount c $root" -c 'c:' \
    -c 'cd \TW' -c 'call mygame.bat' -c exit >"$root/by-hand-dosbox.txt" 2>&1 || status=$?
  [[ $status == 0 ]] || fail "DOSBox by hand ended $status"
  rm -f "$root/TW/mygame.bat"
  on_line by-hand-nexout env -C "$root/TW" "${by_hand[@]}" nexout 'C:\TW\NEXA.CFG'
  [[ $status == 0 ]] || fail "nexout by hand ended $status: $(cat "$root/by-hand-nexout.err")"
  grep -q "unknown character set" "$root/by-hand-nexin.err" && fail "utf-8 was not taken as utf8"
  universe=$(grep -a "Entered Universe" "$root/TW/nexlog.dat" | tail -n 1 | sed 's/.*Universe # *\([0-9]*\).*/\1/')
  cmp -s "$root/TW/twcorp.dat" "$root/TW/UNIV$universe/TWCORP.DAT" ||
    fail "the hand-run batch did not copy the shared files into universe $universe"
  stat_tree by-hand
  [[ $status == 0 ]] || fail "nexstat after the hand-run game: $(cat "$root/by-hand.txt")"
else
  echo "guide commands: no dosbox here, the calls are not tried" >&2
fi

# A drop file that is not there: nexin fails, the call ends with its exit code, the emulator
# never runs, LINTEL.ERR has the line.
mv "$root/node1/DOOR.SYS" "$root/DOOR.SYS.away"
: >"$root/nexaverse.log"
call broken NEXAVERSE_EMULATOR_PATH=/bin/true
[[ $status == 1 ]] || fail "a failed nexin gave the call exit code $status, not 1"
grep -q "emulator started" "$root/nexaverse.log" && fail "the emulator ran"
[[ ! -e $root/TW/tw2002.bat ]] || fail "a tw2002.bat was left for the emulator"
expect_in "$root/nexaverse.log" "nexin ended: exit code 1"
# Said first, before the game's lock is taken.
expect_in "$root/nexaverse.log" "for an unknown caller: drop file N:\DOOR.SYS not found"
# LINTEL.ERR holds the numbers and the moment; the door's line in the log adds the text and
# what failed.
grep -qE '^Lintel: ERROR #  53  in Line 30  ON [0-9-]{10} AT [0-9:]{8}'$'\r''$' "$root/TW/LINTEL.ERR" ||
  fail "LINTEL.ERR is not one line of number, location and time: $(cat -A "$root/TW/LINTEL.ERR")"
expect_in "$root/nexaverse.log" "nexin: File not found: Lintel: ERROR #  53  in Line 30  ON "
expect_in "$root/nexaverse.log" "(drop file N:\DOOR.SYS not found)"
mv "$root/DOOR.SYS.away" "$root/node1/DOOR.SYS"

# A universe without its TWDATA.DAT: nexstat lists the player's copy missing, the self-test
# names the file with its mend, and a call closes the game before anything runs.
mv "$root/TW/UNIV2/TWDATA.DAT" "$root/TWDATA.DAT.away"
stat_tree missing
[[ $status == 1 ]] || fail "nexstat on a universe without TWDATA.DAT ended $status, not 1"
expect_in "$root/missing.txt" "! universe 2: player record missing"
expect_in "$root/missing.txt" "! universe 2: no C:\TW\UNIV2\TWDATA.DAT: every caller would be a new player here"
if $has_check; then
  status=0
  nexaverse --check --config "$root/nexaverse.conf" >"$root/check-missing.txt" 2>&1 || status=$?
  [[ $status == 1 ]] || fail "nexaverse --check without TWDATA.DAT ended $status, not 1"
  expect_in "$root/check-missing.txt" \
    "universe 2 (C:\TW\UNIV2\): no C:\TW\UNIV2\TWDATA.DAT: every caller would be a new player here"
  expect_in "$root/check-missing.txt" "    mend: lay the universe out as a complete game folder"
fi
: >"$root/nexaverse.log"
call closed NEXAVERSE_EMULATOR_PATH=/bin/true
[[ $status == 2 ]] || fail "a call with a universe missing its TWDATA.DAT ended $status, not 2"
expect_in "$root/closed.out" "The game is closed for maintenance. Please try again later."
expect_in "$root/nexaverse.log" "the game is closed: universe 2 (C:\TW\UNIV2\): no C:\TW\UNIV2\TWDATA.DAT"
grep -q "nexin ended" "$root/nexaverse.log" && fail "nexin ran in a game closed for maintenance"
mv "$root/TWDATA.DAT.away" "$root/TW/UNIV2/TWDATA.DAT"

# A repair and its undo, as the guide runs them: the undo file in the door directory, named
# by its DOS path, and taken back by its host path.
printf 'X' | dd of="$root/TW/UNIV2/TWDATA.DAT" bs=1 seek=$((2 * 126 + 100)) conv=notrunc status=none
cp "$root/TW/UNIV2/TWDATA.DAT" "$root/broken.dat"
stat_tree broken
[[ $status == 1 ]] || fail "nexstat on a differing copy ended $status, not 1"
stat_tree dry-run --repair --dry-run
cmp -s "$root/TW/UNIV2/TWDATA.DAT" "$root/broken.dat" || fail "--dry-run wrote"
stat_tree repair --repair
[[ $status == 0 ]] || fail "nexstat --repair ended $status: $(cat "$root/repair.txt")"
expect_in "$root/repair.txt" "saved what it overwrites in C:\TW\nexundo-"
undo=$(find "$root/TW" -maxdepth 1 -name "nexundo-*.txt" | head -n 1)
[[ -n $undo ]] || fail "no undo file in the door directory"
if [[ -n $undo ]]; then
  stat_tree undo --undo "$undo"
  [[ $status == 0 ]] || fail "nexstat --undo ended $status: $(cat "$root/undo.txt")"
  cmp -s "$root/TW/UNIV2/TWDATA.DAT" "$root/broken.dat" || fail "--undo did not put the record back"
fi
stat_tree again --repair
[[ $status == 0 ]] || fail "the second repair ended $status"

# Trying a door on a scratch copy of the door directory and universes, LOCAL: the copy gets
# the log entry, the real door directory does not.
cp "$root/TW/nexlog.dat" "$root/nexlog.before"
cp -r "$root/TW" "$root/twtry" && sed 's/\\TW\\/\\TWTRY\\/' "$root/TW/NEXA.CFG" >"$root/twtry/NEXA.CFG"
: >"$root/twtry/nexlog.dat"
status=0
(cd "$root" && LINTEL_DRIVE_C=$root LINTEL_CONSOLE=$root/try-console.txt \
  nexin "$root/twtry/NEXA.CFG" LOCAL </dev/null >/dev/null 2>&1) || status=$?
[[ $status == 0 ]] || fail "nexin LOCAL on the scratch copy ended $status"
expect_in "$root/twtry/nexlog.dat" "Entered Universe #  1  at "
expect_in "$root/twtry/tw2002.bat" 'C:\TWTRY\UNIV1'
cmp -s "$root/TW/nexlog.dat" "$root/nexlog.before" || fail "the LOCAL try wrote the real nexlog.dat"

# A NEXAVERSE_ key the program does not know is a typing error: exit 2, the key named.
cp "$root/nexaverse.conf" "$root/typo.conf"
echo "NEXAVERSE_BUSYWAIT=3" >>"$root/typo.conf"
status=0
nexaverse --config "$root/typo.conf" "$root/node1" </dev/null >/dev/null 2>"$root/typo.err" || status=$?
[[ $status == 2 ]] || fail "an unknown NEXAVERSE_ key ended $status, not 2"
expect_in "$root/typo.err" "NEXAVERSE_BUSYWAIT: no such setting"

# A configuration that announces more universes than it lists: the call stops before
# anything runs, naming the configuration.
sed -i 's/^3\r$/4\r/' "$root/TW/NEXA.CFG"
call short NEXAVERSE_EMULATOR_PATH=/bin/true
[[ $status == 2 ]] || fail "a short configuration ended $status, not 2"
expect_in "$root/short.err" "NEXAVERSE_CONFIG"

# A setting that is wrong: exit 2, the key named on standard error and in the log, nothing run.
call unset NEXAVERSE_BUSY_WAIT=soon
[[ $status == 2 ]] || fail "a wrong setting ended $status, not 2"
expect_in "$root/unset.err" "NEXAVERSE_BUSY_WAIT"
expect_in "$root/nexaverse.log" "NEXAVERSE_BUSY_WAIT=soon: not a number of seconds"

# A drive the configuration names without a setting: the door fails.
status=0
(cd "$root" && env -u LINTEL_DRIVE_C nexin 'C:\TW\NEXA.CFG' </dev/null >/dev/null 2>&1) ||
  status=$?
[[ $status != 0 ]] || fail "nexin without the drive map ended 0"

# The manual pages render without a warning.
if command -v man >/dev/null; then
  for page in nexaverse nexin nexout nexstat; do
    warnings=$(MANWIDTH=80 man --warnings -l "$man_dir/$page".1* 2>&1 >/dev/null)
    [[ -z $warnings ]] || fail "man $page: $warnings"
  done
fi

if ((failures)); then
  echo "$failures failure(s); tree kept in $root" >&2
  trap - EXIT
  exit 1
fi
echo "guide commands: all passed"
