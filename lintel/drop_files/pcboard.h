// PCBoard's binary drop files: PCBOARD.SYS (128 bytes), PCBOARD.DAT naming the users file,
// the caller's 400-byte record there and USERS.SYS (258 bytes). Two formats of the registry
// share them; each entry's RecordFiles says where its PCBOARD.SYS is, which rows of the
// shared records it leaves alone and the locations of its steps.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "lintel/drop_files/drop_files.h"

namespace lintel::drop_files {

// The rows of PCBOARD.SYS and the users file a format may leave alone.
namespace pcb_rows {
// The caller's fields USERS.SYS carries itself: not read from the other records then.
inline constexpr uint8_t kCallerOfUsersSys = 1;
// PCBOARD.SYS's language: neither read nor written back beside USERS.SYS.
inline constexpr uint8_t kLanguage = 2;
}  // namespace pcb_rows

enum class PcboardSysAt {
  kDropFile,        // PCBOARD.SYS is the drop file: absent, the system-file stop
  kBesideUsersSys,  // beside USERS.SYS: absent or short, the "Error reading PCBOARD.SYS" stop
};

struct RecordFiles {
  PcboardSysAt pcboard_sys;
  // The reading steps' locations after PCBOARD.SYS's (the entry's own); USERS.SYS's is 0
  // when the format has none.
  int pcboard_dat_location;
  int users_location;
  int users_sys_location;
  schema::Groups not_read;
  schema::Groups not_written;
  // The write-back's steps, in their order.
  int users_write_location;
  int pcboard_sys_write_location;
  int users_sys_write_location;
};

// The reading and the write-back of a format with records (its entry's `records`).
ReadResult ReadRecords(const Format& format, CallRecord& call, const Sources& sources);
void WriteRecords(const Format& format, const CallRecord& call, const platform::DosFiles& files,
                  const platform::LocalTime& now);

// The records on their own: the bytes as read (error 62 when a buffer is shorter than its
// record), kept whole in the CallRecord for the write-back.
void ApplyPcboardSysRecord(CallRecord& call, std::span<const uint8_t> record,
                           const RecordFiles& files);
void ApplyPcbUserRecord(CallRecord& call, std::span<const uint8_t> record,
                        const RecordFiles& files);
void ApplyUsersSysRecord(CallRecord& call, std::span<const uint8_t> record);
// Where PCBOARD.DAT is: PCBDAT when set, else beside the drop file.
std::string PcboardDatPath(const CallRecord& call, const platform::Environment& environment,
                           const RecordFiles& files);
// Line 29 gives PcbUsersPath; error 62 when the file has fewer than 119 lines.
void ApplyPcboardDatLines(CallRecord& call, const std::vector<std::string>& lines);

// The records the write-back puts back: the records as read with the fields of their tables
// changed. Error 5 when a security level or page length does not fit its byte.
std::array<uint8_t, 128> PcboardSysRecordBytes(const CallRecord& call, const RecordFiles& files);
std::array<uint8_t, 400> PcbUserRecordBytes(const CallRecord& call);
std::array<uint8_t, 258> UsersSysRecordBytes(const CallRecord& call,
                                             const platform::LocalTime& now);

}  // namespace lintel::drop_files
