/* The floor: the file and line work of one nexin or one nexout run and nothing else, so
 * that tools/bench-floor can set the doors' CPU and system calls against it.
 *
 *   floor nexin|nexout CONFIG [--line-bytes N] [--sync none|drop-file|all]
 *                             [--wormhole UNIVERSE:SECTOR]
 *
 * CONFIG is the doors' configuration file as a DOS path. The caller's line is standard
 * input and output, as under a BBS that hands the door its terminal.
 *
 * What it leaves out on purpose: the case-insensitive name lookup (the bench trees are
 * built with the names spelt as here, so an exact open finds them), the title wait and
 * the ANSI probe (the comparison is CPU and system calls, not wall time), the random
 * draws (the harness reads the wormhole's outcome from the real door's run and passes it
 * with --wormhole), the screen model, and every check a sysop's tree may need but the
 * bench tree does not (the write check, a folder named twice, short records).
 *
 * What it keeps, because a door run cannot do without it: the configuration read once,
 * the door directory's lock, the drop file read for the caller's alias and written back
 * beside itself and renamed, the line in raw mode and given back, universe 1's 150 slots
 * in one read, each universe's copy of the record until the player is found, then the
 * batch file line by line or the 2(N-1) records (2N after a wormhole) with one pwrite each,
 * and the log entry in one append.
 *
 * --sync: none; drop-file (the new drop file before its rename); all, the syncs the doors
 * make for durability: each record written, the drop file and its folder after the rename,
 * and NEXOUT's move journal (written beside itself, synced, renamed and its folder synced
 * before the first record; removed after the log entry and the folder synced again). The
 * log entry and the batch file are not synced, by the doors either. */
#define _DEFAULT_SOURCE /* flock, as the doors' lock; the rest is POSIX */

#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

enum {
  kPlayerLength = 126,
  kShipLength = 115,
  kFirstSlot = 3,
  kSlots = 150,
  kOwnerLengthAt = 42,
  kOwnerAt = 43,
  kPlayerNameAt = 1,
  kSectorAt = 92,
  kAbsentSector = 1001,
  kMaxPath = 4096,
  kMaxUniverses = 32767,
  kAliasLine = 36, /* DOOR.SYS: the alias, or else the name on line 10 */
  kNameLine = 10,
};

enum Sync { kSyncNone, kSyncDropFile, kSyncAll };

static enum Sync sync_mode = kSyncAll;

static void Fail(const char* format, ...) {
  va_list args;
  va_start(args, format);
  fputs("floor: ", stderr);
  vfprintf(stderr, format, args);
  if (errno) fprintf(stderr, ": %s", strerror(errno));
  fputc('\n', stderr);
  va_end(args);
  exit(1);
}

/* A DOS path to the host: the drive letter's folder from LINTEL_DRIVE_<X>, backslashes to
 * slashes. No case folding: the bench tree has the names as they are spelt. */
static void HostPath(const char* dos, const char* name, char* out) {
  const char* rest = dos;
  size_t used = 0;
  if (dos[0] && dos[1] == ':') {
    char setting[] = "LINTEL_DRIVE_X";
    setting[sizeof setting - 2] = (char)(dos[0] & ~0x20);
    const char* folder = getenv(setting);
    if (!folder) {
      errno = 0;
      Fail("%s is not set", setting);
    }
    used = strlen(folder);
    if (used >= kMaxPath) Fail("path too long");
    memcpy(out, folder, used);
    rest = dos + 2;
    if (*rest != '\\' && *rest != '/') out[used++] = '/';
  }
  for (; *rest && used < kMaxPath - 1; ++rest) out[used++] = *rest == '\\' ? '/' : *rest;
  for (; name && *name && used < kMaxPath - 1; ++name) out[used++] = *name;
  out[used] = 0;
}

static int Open(const char* path, int flags) {
  const int fd = open(path, flags | O_CLOEXEC, 0666);
  if (fd < 0) Fail("open %s", path);
  return fd;
}

static void WriteAll(int fd, const void* bytes, size_t length, const char* what) {
  const char* at = bytes;
  while (length > 0) {
    const ssize_t written = write(fd, at, length);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) Fail("write %s", what);
    at += written;
    length -= (size_t)written;
  }
}

static void Close(int fd, const char* what) {
  if (close(fd) != 0) Fail("close %s", what);
}

static void SyncFolder(const char* folder) {
  const int fd = Open(folder, O_RDONLY | O_DIRECTORY);
  if (fsync(fd) != 0) Fail("fsync %s", folder);
  Close(fd, folder);
}

/* The whole file in one read (the configuration and the drop file are small). */
static size_t ReadFile(const char* path, char* buffer, size_t size) {
  const int fd = Open(path, O_RDONLY);
  const ssize_t got = read(fd, buffer, size - 1);
  if (got < 0) Fail("read %s", path);
  close(fd);
  buffer[got] = 0;
  return (size_t)got;
}

/* Splits the text into lines in place (CR LF, LF or CR), the way the kit reads them. */
static int SplitLines(char* text, char** lines, int most) {
  int count = 0;
  char* at = text;
  while (*at && *at != 26 && count < most) {
    lines[count++] = at;
    at += strcspn(at, "\r\n\x1a");
    if (*at == '\r' && at[1] == '\n') *at++ = 0;
    if (*at == 26) {
      *at = 0;
      break;
    }
    if (*at) *at++ = 0;
  }
  return count;
}

/* As the doors' ConfigField: leading blanks off, cut at a comma, trailing blanks off. */
static char* Field(char* line) {
  while (*line == ' ') ++line;
  line[strcspn(line, ",")] = 0;
  size_t end = strlen(line);
  while (end > 0 && line[end - 1] == ' ') line[--end] = 0;
  return line;
}

static int Sector(const unsigned char* record) {
  return (short)(record[kSectorAt] | record[kSectorAt + 1] << 8);
}

/* The record's copy in universe `dir`; 0 when the file ends before it. */
static int ReadRecord(const char* dir, const char* file, int record, unsigned char* out,
                      size_t length) {
  char path[kMaxPath];
  HostPath(dir, file, path);
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  const ssize_t got = pread(fd, out, length, (off_t)(record - 1) * (off_t)length);
  close(fd);
  return got == (ssize_t)length;
}

static void WriteRecord(const char* dir, const char* file, int record, const unsigned char* bytes,
                        size_t length) {
  char path[kMaxPath];
  HostPath(dir, file, path);
  const int fd = Open(path, O_RDWR);
  if (pwrite(fd, bytes, length, (off_t)(record - 1) * (off_t)length) != (ssize_t)length) {
    Fail("pwrite %s", path);
  }
  if (sync_mode == kSyncAll && fdatasync(fd) != 0) Fail("fdatasync %s", path);
  Close(fd, path);
}

static void Append(const char* door_dir, const char* entry) {
  char path[kMaxPath];
  HostPath(door_dir, "nexlog.dat", path);
  const int fd = Open(path, O_WRONLY | O_CREAT | O_APPEND);
  WriteAll(fd, entry, strlen(entry), path);
  Close(fd, path);
}

/* tw2002.bat, one write per line as the doors write it; lines 5 and 11 only when the
 * universe's drive differs from the door's. */
static void WriteBatch(const char* universe, const char* door) {
  char path[kMaxPath];
  HostPath(door, "tw2002.bat", path);
  const int fd = Open(path, O_WRONLY | O_CREAT | O_TRUNC);
  const int differ = strncmp(universe, door, 2) != 0;
  const char* dirs[2] = {universe, door};
  char line[kMaxPath];
  int length = snprintf(line, sizeof line, "@echo off\r\n");
  WriteAll(fd, line, (size_t)length, path);
  for (int half = 0; half < 2; ++half) {
    const char* dir = dirs[half];
    const int whole = (int)strlen(dir);
    static const char* const kShared[] = {"twgame.log", "twcorp.dat", "fedbount.dat"};
    for (int i = 0; i < 3; ++i) {
      length = snprintf(line, sizeof line, "copy %s %.*s /B /V\r\n", kShared[i], whole - 1, dir);
      WriteAll(fd, line, (size_t)length, path);
    }
    if (differ) {
      length = snprintf(line, sizeof line, "%.2s\r\n", dir);
      WriteAll(fd, line, (size_t)length, path);
    }
    length = snprintf(line, sizeof line, "cd\\%.*s\r\n", whole > 4 ? whole - 4 : 0, dir + 3);
    WriteAll(fd, line, (size_t)length, path);
    if (half == 0) {
      length = snprintf(line, sizeof line, "TW2002 %%1 %%2 %%3 %%4 %%5 %%6\r\n");
      WriteAll(fd, line, (size_t)length, path);
    }
  }
  Close(fd, path);
}

/* The bytes beside the file and renamed over it, as the kit's write-back and the doors'
 * journal do; `synced` says whether the new file and then its folder are synced. */
static void ReplaceFile(const char* path, const char* bytes, size_t length, int synced) {
  char temporary[kMaxPath + 32];
  const char* slash = strrchr(path, '/');
  const int folder = slash ? (int)(slash - path) : 0;
  snprintf(temporary, sizeof temporary, "%.*s%s.%s.%d.0.tmp", folder, path, slash ? "/" : "",
           slash ? slash + 1 : path, (int)getpid());
  const int fd = Open(temporary, O_WRONLY | O_CREAT | O_EXCL);
  WriteAll(fd, bytes, length, temporary);
  if (synced && fsync(fd) != 0) Fail("fsync %s", temporary);
  Close(fd, temporary);
  if (rename(temporary, path) != 0) Fail("rename %s", temporary);
  if (synced && sync_mode == kSyncAll) {
    char dir[kMaxPath];
    snprintf(dir, sizeof dir, "%.*s", folder ? folder : 1, folder ? path : ".");
    SyncFolder(dir);
  }
}

static void WriteBackDropFile(const char* path, const char* bytes, size_t length) {
  ReplaceFile(path, bytes, length, sync_mode != kSyncNone);
}

/* NEXOUT's move journal, about as long as the doors' (the records in hex), before the
 * first record is written. */
static void WriteJournal(const char* path, int record, int from, int to,
                         const unsigned char* player, const unsigned char* ship) {
  static char text[4096];
  int used = snprintf(text, sizeof text, "Nexaverse move\r\nrecord %d\r\nfrom %d\r\nto %d\r\n",
                      record, from, to);
  const struct {
    const char* key;
    const unsigned char* bytes;
    int length;
  } records[] = {{"player", player, kPlayerLength}, {"ship", ship, kShipLength}};
  for (int r = 0; r < 2; ++r) {
    used += snprintf(text + used, sizeof text - (size_t)used, "%s ", records[r].key);
    for (int i = 0; i < records[r].length; ++i) {
      used += snprintf(text + used, sizeof text - (size_t)used, "%02X", records[r].bytes[i]);
    }
    used += snprintf(text + used, sizeof text - (size_t)used, "\r\n");
  }
  used += snprintf(text + used, sizeof text - (size_t)used, "end\r\n");
  ReplaceFile(path, text, (size_t)used, sync_mode == kSyncAll);
}

static void RemoveJournal(const char* path, const char* door_dir_host) {
  if (unlink(path) != 0) Fail("unlink %s", path);
  if (sync_mode == kSyncAll) SyncFolder(door_dir_host);
}

static void Usage(void) {
  fputs(
      "usage: floor nexin|nexout CONFIG [--line-bytes N] [--sync none|drop-file|all]"
      " [--wormhole UNIVERSE:SECTOR]\n",
      stderr);
  exit(2);
}

int main(int argc, char** argv) {
  if (argc < 3) Usage();
  const int nexout = strcmp(argv[1], "nexout") == 0;
  if (!nexout && strcmp(argv[1], "nexin") != 0) Usage();
  long line_bytes = 1536;
  int hole_universe = 0, hole_sector = 0;
  for (int i = 3; i < argc; ++i) {
    if (strcmp(argv[i], "--line-bytes") == 0 && i + 1 < argc) {
      line_bytes = strtol(argv[++i], NULL, 10);
    } else if (strcmp(argv[i], "--sync") == 0 && i + 1 < argc) {
      const char* mode = argv[++i];
      sync_mode = strcmp(mode, "none") == 0  ? kSyncNone
                  : strcmp(mode, "all") == 0 ? kSyncAll
                                             : kSyncDropFile;
    } else if (strcmp(argv[i], "--wormhole") == 0 && i + 1 < argc) {
      if (sscanf(argv[++i], "%d:%d", &hole_universe, &hole_sector) != 2) Usage();
    } else {
      Usage();
    }
  }

  /* The configuration: four kit lines, door directory, count, one line per universe. */
  static char config_text[1 << 20];
  static char* lines[kMaxUniverses + 8];
  char path[kMaxPath];
  HostPath(argv[2], NULL, path);
  ReadFile(path, config_text, sizeof config_text);
  const int line_count = SplitLines(config_text, lines, kMaxUniverses + 8);
  errno = 0;
  if (line_count < 7) Fail("%s: too few lines", path);
  const char* drop_dos = Field(lines[0]);
  const char* door_dir = Field(lines[4]);
  const int universes = atoi(Field(lines[5]));
  if (universes < 1 || universes > line_count - 6) Fail("%s: universe count", path);
  char** dirs = lines + 6;
  for (int i = 0; i < universes; ++i) dirs[i] = Field(dirs[i]);

  char lock_path[kMaxPath];
  HostPath(door_dir, "nexaverse.lck", lock_path);
  const int lock = open(lock_path, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0664);
  if (lock < 0 || flock(lock, nexout ? LOCK_EX : LOCK_SH) != 0) Fail("lock %s", lock_path);

  /* The drop file: the caller's alias, and the bytes written back at the end. */
  static char drop_text[1 << 16], drop_copy[1 << 16];
  static char* drop_lines[64];
  char drop_path[kMaxPath];
  HostPath(drop_dos, NULL, drop_path);
  const size_t drop_length = ReadFile(drop_path, drop_text, sizeof drop_text);
  memcpy(drop_copy, drop_text, drop_length);
  const int drop_count = SplitLines(drop_text, drop_lines, 64);
  const char* alias = drop_count >= kAliasLine ? drop_lines[kAliasLine - 1] : "";
  if (!*alias && drop_count >= kNameLine) alias = drop_lines[kNameLine - 1];
  const size_t alias_length = strlen(alias);

  /* The line in raw mode, given back as found. */
  struct termios found, raw;
  const int terminal = tcgetattr(STDIN_FILENO, &found) == 0;
  if (terminal) {
    raw = found;
    raw.c_iflag &= (tcflag_t) ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
    raw.c_oflag &= (tcflag_t)~OPOST;
    raw.c_lflag &= (tcflag_t) ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    raw.c_cflag = (raw.c_cflag & (tcflag_t) ~(CSIZE | PARENB)) | CS8;
    tcsetattr(STDIN_FILENO, TCSANOW, &raw);
  }

  /* Universe 1's 150 slots in one read; the owner name is compared as the doors do. */
  static unsigned char slots[kSlots * kPlayerLength];
  HostPath(dirs[0], "TWDATA.DAT", path);
  int fd = Open(path, O_RDONLY);
  const ssize_t got = pread(fd, slots, sizeof slots, (off_t)(kFirstSlot - 1) * kPlayerLength);
  close(fd);
  int record = -1;
  for (int slot = 0; got > 0 && slot < got / kPlayerLength; ++slot) {
    const unsigned char* at = slots + slot * kPlayerLength;
    size_t length = at[kOwnerLengthAt];
    if (length > kPlayerLength - kOwnerAt) length = kPlayerLength - kOwnerAt;
    if (length == alias_length && memcmp(at + kOwnerAt, alias, length) == 0) {
      record = kFirstSlot + slot;
      break;
    }
  }

  /* Each universe's copy until the player is found there. */
  unsigned char player[kPlayerLength];
  int now_in = 0;
  for (int i = 0; record != -1 && i < universes && !now_in; ++i) {
    if (ReadRecord(dirs[i], "TWDATA.DAT", record, player, kPlayerLength) &&
        Sector(player) != kAbsentSector) {
      now_in = i + 1;
    }
  }
  if (!now_in) now_in = 1;

  char entry[512];
  const time_t now = time(NULL);
  struct tm local;
  localtime_r(&now, &local);
  char date[16], clock_text[16];
  strftime(date, sizeof date, "%m-%d-%Y", &local);
  strftime(clock_text, sizeof clock_text, "%H:%M:%S", &local);
  static const char kRule[] =
      "***********************************************************************";

  if (!nexout) {
    snprintf(entry, sizeof entry, "%s%s Entered Universe #  %d  at %s, %s\r\n%s\r\n",
             record == -1 ? "*****     New Player     *****\r\n" : "", alias, now_in, clock_text,
             date, kRule);
    Append(door_dir, entry);
    WriteBatch(dirs[now_in - 1], door_dir);
  } else if (record != -1) {
    unsigned char ship[kShipLength];
    if (!ReadRecord(dirs[now_in - 1], "SHIPFILE.DAT", record, ship, kShipLength)) {
      errno = 0;
      Fail("no ship record");
    }
    const int was_in = now_in;
    unsigned char mirror[kPlayerLength];
    memcpy(mirror, player, kPlayerLength);
    mirror[kSectorAt] = kAbsentSector & 0xFF;
    mirror[kSectorAt + 1] = kAbsentSector >> 8;
    if (hole_universe >= 1 && hole_universe <= universes) {
      now_in = hole_universe;
      player[kSectorAt] = (unsigned char)(hole_sector & 0xFF);
      player[kSectorAt + 1] = (unsigned char)(hole_sector >> 8);
    }
    char journal[kMaxPath], door_host[kMaxPath], journal_name[32];
    snprintf(journal_name, sizeof journal_name, "nexmove.%d", record);
    HostPath(door_dir, journal_name, journal);
    HostPath(door_dir, NULL, door_host);
    WriteJournal(journal, record, was_in, now_in, player, ship);
    if (hole_universe >= 1 && hole_universe <= universes) {
      WriteRecord(dirs[now_in - 1], "TWDATA.DAT", record, player, kPlayerLength);
      WriteRecord(dirs[now_in - 1], "SHIPFILE.DAT", record, ship, kShipLength);
    }
    for (int i = 1; i <= universes; ++i) {
      if (i == now_in) continue;
      WriteRecord(dirs[i - 1], "TWDATA.DAT", record, mirror, kPlayerLength);
      WriteRecord(dirs[i - 1], "SHIPFILE.DAT", record, ship, kShipLength);
    }
    snprintf(entry, sizeof entry,
             "%s\r\nWas in universe  %d  and is now in universe  %d \r\n%-14s%s\r\n%.54s\r\n",
             alias, was_in, now_in, date, clock_text, kRule);
    Append(door_dir, entry);
    RemoveJournal(journal, door_host);
  }

  /* What the caller is sent: as many bytes as the door sends, in one write (a door's
   * screens are well under the buffer). */
  static char text[1 << 16];
  const size_t filled = line_bytes < (long)sizeof text ? (size_t)line_bytes : sizeof text;
  for (size_t i = 0; i < filled; ++i) text[i] = i % 16 == 0 ? '\x1b' : (char)('0' + i % 10);
  for (long left = line_bytes; left > 0; left -= (long)filled) {
    WriteAll(STDOUT_FILENO, text, left < (long)filled ? (size_t)left : filled, "the line");
  }

  WriteBackDropFile(drop_path, drop_copy, drop_length);
  if (terminal) tcsetattr(STDIN_FILENO, TCSADRAIN, &found);
  close(lock);
  return 0;
}
