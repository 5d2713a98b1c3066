// The PCBoard drop files: PCBOARD.SYS (128 bytes), the caller's 400-byte record of the users
// file found through PCBOARD.DAT, and USERS.SYS (258 bytes). Each record is kept whole in the
// CallRecord; the write-back changes only the fields of its table, so every byte the kit does
// not use goes back to PCBoard exactly as it was read.
#include "lintel/drop_files/pcboard.h"

#include <array>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "lintel/drop_files/byte_codec.h"
#include "lintel/drop_files/schema.h"
#include "lintel/kit_text.h"
#include "platform/base/ascii.h"
#include "platform/base/numeric.h"

namespace lintel::drop_files {
namespace {

using bytes::Field;

// The record lengths: PCBOARD.SYS record 1, the caller's record of PCBoard's users file and
// USERS.SYS record 1 (a 40-byte header and the caller's record; its text fields end at a NUL).
constexpr size_t kPcbSysLength = 128;
constexpr size_t kPcbUserLength = 400;
constexpr size_t kUsersSysLength = 258;
// USERS.SYS fields its writer sets from no CallRecord field.
constexpr Field kUsersSysUpdateMark{39, 1};
constexpr Field kUsersSysLastCallTime{134, 6};  // "hh:mm "

static_assert(std::tuple_size_v<decltype(CallRecord::PcbSysRecord)> == kPcbSysLength);
static_assert(std::tuple_size_v<decltype(CallRecord::PcbUserRecord)> == kPcbUserLength);
static_assert(std::tuple_size_v<decltype(CallRecord::UsersSysRecord)> == kUsersSysLength);

constexpr int kPcbDatLines = 119;
constexpr int kPcbDatUsersPathLine = 29;

// A pure entry point may be handed any buffer; one shorter than its record is input past end.
template <size_t kLength>
void CopyRecord(std::span<const uint8_t> from, std::array<uint8_t, kLength>& to,
                std::string_view name) {
  if (from.size() < kLength) {
    throw RuntimeError(error::kInputPastEnd, std::string(name) + " record is short");
  }
  for (size_t i = 0; i < kLength; ++i) to[i] = from[i];
}

using C = CallRecord;
using schema::Back;
using schema::ByteCodec;
using schema::ByteRow;
using schema::Trim;
using schema::record::LoadNumber;
using schema::record::LoadText;
using schema::record::Number;
using schema::record::Text;

// PCBoard's toggles: "-1" is on, anything else off; written back as STR$ wrote them.
template <auto Member>
void LoadToggle(C& call, std::span<const uint8_t> r, Field at) {
  call.*Member = bytes::LoadText(r, at) == "-1" ? -1 : 0;
}
template <auto Member>
void StoreToggle(const C& call, std::span<uint8_t> r, Field at) {
  bytes::StoreText(r, at, platform::StrNumber(call.*Member));
}
template <auto Member>
constexpr ByteCodec kToggle{LoadToggle<Member>, StoreToggle<Member>};

// A one-character field, written back as the first character of the field or a blank.
template <auto Member>
void StoreCharacter(const C& call, std::span<uint8_t> r, Field at) {
  const std::string& text = call.*Member;
  bytes::StoreText(r, at, text.empty() ? std::string(" ") : text.substr(0, 1));
}
template <auto Member, Trim trim = Trim::kNone>
constexpr ByteCodec kCharacter{LoadText<Member, trim>, StoreCharacter<Member>};

// A number that must fit an unsigned byte field; anything else is an illegal function call.
template <auto Member, const char* kWhat>
void StoreCheckedByte(const C& call, std::span<uint8_t> r, Field at) {
  const int32_t value = call.*Member;
  if (value < 0 || value > 255) {
    throw RuntimeError(error::kIllegalFunctionCall,
                       std::string(kWhat) + " " + std::to_string(value) + " does not fit a byte");
  }
  r[at.offset] = static_cast<uint8_t>(value);
}
constexpr char kSecurityLevelName[] = "security level";
constexpr char kPageLengthName[] = "page length";
template <auto Member, const char* kWhat>
constexpr ByteCodec kCheckedByte{LoadNumber<Member>, StoreCheckedByte<Member, kWhat>};

// USERS.SYS counts messages in 32 bits and the kit in 16. A count the door left as it was
// keeps all its 32 bits, so that a caller past 32767 messages does not lose the high ones.
template <auto Member>
void StoreMessageCount(const C& call, std::span<uint8_t> r, Field at) {
  if (static_cast<int16_t>(bytes::LoadS32(r, at) & 0xFFFF) == call.*Member) return;
  bytes::StoreS32(r, at, call.*Member);
}
template <auto Member>
constexpr ByteCodec kMessageCount{LoadNumber<Member>, StoreMessageCount<Member>};

// USERS.SYS's text fields end at a NUL.
template <auto Member>
void LoadNulPadded(C& call, std::span<const uint8_t> r, Field at) {
  std::string text = bytes::LoadText(r, at);
  for (char& c : text) {
    if (c == '\0') c = ' ';
  }
  call.*Member = TrimBlanks(text);
}
template <auto Member>
constexpr ByteCodec kNulPadded{LoadNulPadded<Member>};

// yymmdd on disk, mm-dd-yy in the kit. A blank date stays blank both ways, so that a
// caller without one does not get "----" back.
std::string DateFromYymmdd(const std::string& digits) {
  if (digits.empty()) return {};
  return Mid(digits, 3, 2) + "-" + Mid(digits, 5, 2) + "-" + Mid(digits, 1, 2);
}
std::string YymmddFromDate(const std::string& date) {
  if (date.empty()) return {};
  return Right(date, 2) + Left(date, 2) + Mid(date, 4, 2);
}

void LoadConnectSpeed(C& call, std::span<const uint8_t> r, Field at) {
  call.ConnectSpeed = platform::UpperAscii(TrimBlanks(bytes::LoadText(r, at)));
}
// PCBoard's -1 as the kit's own 1.
void LoadErrorCorrected(C& call, std::span<const uint8_t> r, Field at) {
  call.ErrorCorrected = bytes::LoadText(r, at) == "-1" ? 1 : 0;
}
void LoadGraphics(C& call, std::span<const uint8_t> r, Field at) {
  const bool colour = r[at.offset] == 'Y';
  call.GraphicsModeText = colour ? "Y" : "N";
  call.AnsiFromDropFile = colour ? -1 : 0;
}
// Kilobytes on disk, bytes in the kit.
void LoadDownloadK(C& call, std::span<const uint8_t> r, Field at) {
  call.DownloadBytesAllowed = int32_t{bytes::LoadS16(r, at)} * 1024;
}
void StoreDownloadK(const C& call, std::span<uint8_t> r, Field at) {
  bytes::StoreLow16(r, at, call.DownloadBytesAllowed / 1024);
}
void StoreLanguage(const C& call, std::span<uint8_t> r, Field at) {
  bytes::StoreText(r, at, TrimBlanks(call.PcbLanguage));
}
// One decimal digit; anything else is no port.
void LoadComPort(C& call, std::span<const uint8_t> r, Field at) {
  const uint8_t port = r[at.offset];
  call.ComPort = static_cast<int16_t>(port >= '0' && port <= '9' ? port - '0' : 0);
}
void LoadLastCallDate(C& call, std::span<const uint8_t> r, Field at) {
  call.LastCallDate = DateFromYymmdd(TrimBlanks(bytes::LoadText(r, at)));
}
void StoreLastCallDate(const C& call, std::span<uint8_t> r, Field at) {
  bytes::StoreText(r, at, YymmddFromDate(call.LastCallDate));
}
void LoadUsersSysExpertMode(C& call, std::span<const uint8_t> r, Field at) {
  call.ExpertMode = r[at.offset] == 1 ? "Y" : "N";
}

// Each table: {offset, width}, the field and its codec, in offset order.
constexpr ByteRow kPcbSysRows[] = {
    {{0, 2}, kToggle<&C::LocalDisplay>},  // "-1" or " 0"
    {{2, 2}, kToggle<&C::PrinterOn>},
    {{4, 2}, kToggle<&C::PageBell>},
    {{6, 2}, kToggle<&C::CallerAlarm>},
    {{8, 1}, kCharacter<&C::PcbSysopFlag, Trim::kBlanks>},
    {{9, 2}, {LoadErrorCorrected}},
    {{11, 1}, {LoadGraphics, StoreCharacter<&C::GraphicsModeText>}},  // "Y" = colour
    {{12, 1}, kCharacter<&C::PcbChatStatus>},
    {{13, 5}, Text<&C::PortSpeed, Trim::kBlanks, Back::kReadOnly>},
    {{18, 5}, {LoadConnectSpeed}},  // "Local" (any case) for a local login
    {{23, 2}, Number<&C::UserRecordNumber, Back::kReadOnly>},
    {{25, 15}, Text<&C::UserFirstName, Trim::kBlanks, Back::kReadOnly>},
    {{40, 12}, Text<&C::Password, Trim::kBlanks, Back::kReadOnly>, pcb_rows::kCallerOfUsersSys},
    {{52, 2}, Number<&C::LogonMinute, Back::kReadOnly>},
    {{54, 2}, Number<&C::MinutesUsed>, pcb_rows::kCallerOfUsersSys},
    {{56, 5}, Text<&C::LogonTimeText, Trim::kNone, Back::kReadOnly>},
    {{61, 2}, Number<&C::TimeAllowed, Back::kReadOnly>},
    {{63, 2}, {LoadDownloadK, StoreDownloadK}},
    {{65, 1}, Text<&C::ConferenceText, Trim::kNone, Back::kReadOnly>},
    {{80, 4}, {LoadText<&C::PcbLanguage, Trim::kNone>, StoreLanguage}, pcb_rows::kLanguage},
    {{84, 25}, Text<&C::UserName, Trim::kBlanks, Back::kReadOnly>, pcb_rows::kCallerOfUsersSys},
    // Read as the minutes at start, written back as the minutes left now.
    {{109, 2}, Number<&C::MinutesLeftAtStart, Back::kWritten, &C::MinutesLeft>},
    {{111, 1}, Number<&C::NodeNumber, Back::kReadOnly>},
    {{125, 1}, {LoadComPort}},  // one decimal digit
};
static_assert(schema::RowsFit(kPcbSysRows, kPcbSysLength));

// USERS.SYS carries the caller's own fields: only the dates come from the users file then.
constexpr ByteRow kPcbUserRows[] = {
    {{25, 24}, Text<&C::UserCity, Trim::kBlanks>, pcb_rows::kCallerOfUsersSys},
    {{61, 13}, Text<&C::DataPhone, Trim::kBlanks>, pcb_rows::kCallerOfUsersSys},
    {{74, 13}, Text<&C::HomePhone, Trim::kBlanks>, pcb_rows::kCallerOfUsersSys},
    {{87, 6}, {LoadLastCallDate, StoreLastCallDate}},  // yymmdd
    {{98, 1}, Text<&C::ExpertMode>, pcb_rows::kCallerOfUsersSys},
    {{99, 1}, Text<&C::DefaultProtocol>, pcb_rows::kCallerOfUsersSys},
    {{101, 6}, Text<&C::LastFileScanDate>},
    {{107, 1}, kCheckedByte<&C::SecurityLevel, kSecurityLevelName>, pcb_rows::kCallerOfUsersSys},
    {{108, 2}, Number<&C::TimesOn>, pcb_rows::kCallerOfUsersSys},
    {{110, 1}, kCheckedByte<&C::ScreenLength, kPageLengthName>, pcb_rows::kCallerOfUsersSys},
    {{111, 2}, Number<&C::TotalUploads>, pcb_rows::kCallerOfUsersSys},
    {{113, 2}, Number<&C::TotalDownloads>, pcb_rows::kCallerOfUsersSys},
    {{123, 30}, Text<&C::UserComment>, pcb_rows::kCallerOfUsersSys},
    {{185, 6}, Text<&C::ExpirationDate>},
};
static_assert(schema::RowsFit(kPcbUserRows, kPcbUserLength));

constexpr ByteRow kUsersSysRows[] = {
    {{40, 26}, kNulPadded<&C::UserName>},
    {{66, 25}, kNulPadded<&C::UserCity>},
    {{91, 13}, kNulPadded<&C::Password>},
    {{104, 14}, kNulPadded<&C::DataPhone>},
    {{118, 14}, kNulPadded<&C::HomePhone>},
    {{140, 1}, {LoadUsersSysExpertMode}},  // 1 = expert
    {{141, 1}, Text<&C::DefaultProtocol>},
    {{145, 2}, Number<&C::SecurityLevel>},
    {{147, 2}, Number<&C::TimesOn, Back::kReadOnly>},
    {{149, 1}, kCheckedByte<&C::ScreenLength, kPageLengthName>},
    {{150, 2}, Number<&C::TotalUploads>},
    {{152, 2}, Number<&C::TotalDownloads>},
    {{154, 4}, Number<&C::DailyDownloadBytes>},
    {{158, 31}, kNulPadded<&C::UserComment>},
    {{220, 2}, Number<&C::ElapsedTimeOn>},
    {{226, 2}, Number<&C::LastConference>},
    {{228, 4}, Number<&C::TotalDownloadBytes>},
    {{232, 4}, Number<&C::TotalUploadBytes>},
    {{236, 1}, Number<&C::DeleteFlag>},
    {{250, 4}, kMessageCount<&C::MessagesRead>},
    {{254, 4}, kMessageCount<&C::MessagesLeft>},
};
// The update mark and the last call's time are the writer's own, from no CallRecord field.
constexpr Field kUsersSysWriterFields[] = {kUsersSysUpdateMark, kUsersSysLastCallTime};
static_assert(schema::RowsFit(kUsersSysRows, kUsersSysLength, kUsersSysWriterFields));

std::string WithoutLast(const std::string& text, size_t count) {
  return text.substr(0, text.size() > count ? text.size() - count : 0);
}

std::string PcboardSysPathBesideUsersSys(const CallRecord& call) {
  return WithoutLast(call.DropFilePath, 9) + "PCBOARD.SYS";
}

// Reads record `number` of a file of `length`-byte records, whole or not at all.
std::vector<uint8_t> ReadRecord(const platform::DosFiles& files, const std::string& path,
                                size_t length, int64_t number) {
  std::unique_ptr<platform::RecordFile> file =
      files.OpenRecords(path, length, platform::RecordAccess::kRead);
  if (!file) throw RuntimeError(error::kFileNotFound, "open " + path);
  if (number < 1) {
    throw RuntimeError(error::kBadRecordNumber, "record " + std::to_string(number) + " of " + path);
  }
  std::vector<uint8_t> record(length);
  const size_t got = file->Read(number, 1, record);
  file->Close();
  if (got < length) {
    throw RuntimeError(error::kInputPastEnd, "record " + std::to_string(number) + " of " + path);
  }
  return record;
}

// Rewrites one whole record in place: other records of the file may belong to other nodes.
void WriteRecord(const platform::DosFiles& files, const std::string& path,
                 std::span<const uint8_t> record, int64_t number) {
  if (number < 1) {
    throw RuntimeError(error::kBadRecordNumber, "record " + std::to_string(number) + " of " + path);
  }
  std::unique_ptr<platform::RecordFile> file =
      files.OpenRecords(path, record.size(), platform::RecordAccess::kReadWrite);
  if (!file) throw RuntimeError(error::kFileNotFound, "open " + path);
  file->Write(number, record);
  file->Close();
}

std::string PcboardSysPath(const CallRecord& call, const RecordFiles& files) {
  return files.pcboard_sys == PcboardSysAt::kDropFile ? call.DropFilePath
                                                      : PcboardSysPathBesideUsersSys(call);
}

}  // namespace

void ApplyPcboardSysRecord(CallRecord& call, std::span<const uint8_t> record,
                           const RecordFiles& files) {
  CopyRecord(record, call.PcbSysRecord, "PCBOARD.SYS");
  schema::LoadRecord(kPcbSysRows, call, call.PcbSysRecord, files.not_read);
}

void ApplyPcbUserRecord(CallRecord& call, std::span<const uint8_t> record,
                        const RecordFiles& files) {
  CopyRecord(record, call.PcbUserRecord, "users file");
  schema::LoadRecord(kPcbUserRows, call, call.PcbUserRecord, files.not_read);
}

void ApplyUsersSysRecord(CallRecord& call, std::span<const uint8_t> record) {
  CopyRecord(record, call.UsersSysRecord, "USERS.SYS");
  schema::LoadRecord(kUsersSysRows, call, call.UsersSysRecord);
}

std::string PcboardDatPath(const CallRecord& call, const platform::Environment& environment,
                           const RecordFiles& files) {
  if (auto named = environment.find("PCBDAT");
      named != environment.end() && !named->second.empty()) {
    return named->second;
  }
  if (files.pcboard_sys == PcboardSysAt::kDropFile) {
    return WithoutLast(TrimBlanks(call.DropFilePath), 3) + "DAT";
  }
  return WithoutLast(call.DropFilePath, 9) + "PCBOARD.DAT";
}

void ApplyPcboardDatLines(CallRecord& call, const std::vector<std::string>& lines) {
  if (lines.size() < static_cast<size_t>(kPcbDatLines)) {
    throw RuntimeError(error::kInputPastEnd,
                       "PCBOARD.DAT has " + std::to_string(lines.size()) + " of its 119 lines");
  }
  call.PcbUsersPath = lines[kPcbDatUsersPathLine - 1];
}

std::array<uint8_t, 128> PcboardSysRecordBytes(const CallRecord& call, const RecordFiles& files) {
  std::array<uint8_t, kPcbSysLength> record = call.PcbSysRecord;
  schema::StoreRecord(kPcbSysRows, call, record, files.not_written);
  return record;
}

std::array<uint8_t, 400> PcbUserRecordBytes(const CallRecord& call) {
  std::array<uint8_t, kPcbUserLength> record = call.PcbUserRecord;
  schema::StoreRecord(kPcbUserRows, call, record);
  return record;
}

std::array<uint8_t, 258> UsersSysRecordBytes(const CallRecord& call,
                                             const platform::LocalTime& now) {
  std::array<uint8_t, kUsersSysLength> record = call.UsersSysRecord;
  record[kUsersSysUpdateMark.offset] = 1;
  bytes::StoreText(record, kUsersSysLastCallTime, now.HourMinuteText() + " ");
  schema::StoreRecord(kUsersSysRows, call, record);
  return record;
}

// Runs inside the trap of the entry's location, which PCBOARD.SYS's own reading takes.
ReadResult ReadRecords(const Format& format, CallRecord& call, const Sources& sources) {
  const RecordFiles& files = *format.records;
  const platform::DosFiles& dos = sources.files;
  const std::string pcboard_sys = PcboardSysPath(call, files);
  std::vector<uint8_t> record(kPcbSysLength);
  if (files.pcboard_sys == PcboardSysAt::kDropFile) {
    if (!DropFileExists(dos, pcboard_sys, format.location)) {
      return {Stop::kAbsent, pcboard_sys, format.location};
    }
    record = ReadRecord(dos, pcboard_sys, kPcbSysLength, 1);
  } else {
    // Not checked as a drop file: an absent one reads as empty, and a short one stops alike.
    std::unique_ptr<platform::RecordFile> file =
        dos.OpenRecords(pcboard_sys, kPcbSysLength, platform::RecordAccess::kRead);
    const size_t got = file ? file->Read(1, 1, record) : 0;
    if (file) file->Close();
    if (got < kPcbSysLength) return {Stop::kPcboardSysUnreadable, pcboard_sys, format.location};
  }
  ApplyPcboardSysRecord(call, record, files);
  if (call.ConnectSpeed.empty()) return {Stop::kNoConnectSpeed, pcboard_sys, format.location};
  Trapped(files.pcboard_dat_location, [&] {
    ApplyPcboardDatLines(
        call, dos.ReadLines(PcboardDatPath(call, dos.environment(), files), kPcbDatLines));
  });
  Trapped(files.users_location, [&] {
    ApplyPcbUserRecord(
        call, ReadRecord(dos, call.PcbUsersPath, kPcbUserLength, call.UserRecordNumber), files);
  });
  if (files.users_sys_location != 0) {
    Trapped(files.users_sys_location, [&] {
      ApplyUsersSysRecord(call, ReadRecord(dos, call.DropFilePath, kUsersSysLength, 1));
    });
  }
  return {};
}

void WriteRecords(const Format& format, const CallRecord& call, const platform::DosFiles& files,
                  const platform::LocalTime& now) {
  const RecordFiles& records = *format.records;
  Trapped(records.users_write_location, [&] {
    WriteRecord(files, call.PcbUsersPath, PcbUserRecordBytes(call), call.UserRecordNumber);
  });
  Trapped(records.pcboard_sys_write_location, [&] {
    WriteRecord(files, PcboardSysPath(call, records), PcboardSysRecordBytes(call, records), 1);
  });
  if (records.users_sys_write_location != 0) {
    Trapped(records.users_sys_write_location,
            [&] { WriteRecord(files, call.DropFilePath, UsersSysRecordBytes(call, now), 1); });
  }
}

}  // namespace lintel::drop_files
