// The PCBoard drop files: PCBOARD.SYS (128 bytes), the caller's 400-byte record of the users
// file found through PCBOARD.DAT, and USERS.SYS (258 bytes). Each record is kept whole in the
// CallRecord; the write-back changes only the fields of its table, so every byte the kit does
// not use goes back to PCBoard exactly as it was read.
#include <array>
#include <span>
#include <string>
#include <vector>

#include "lintel/boxit.h"
#include "lintel/byte_codec.h"
#include "lintel/errors.h"
#include "lintel/getsys.h"
#include "lintel/kit_text.h"
#include "lintel/lintel.h"
#include "lintel/putsys.h"
#include "lintel/reader_rules.h"

namespace lintel {
namespace {

using bytes::Field;

// PCBOARD.SYS, record 1.
namespace pcbsys {
// A Field is a zero-based byte offset and a length, so kPrinter{2, 2} covers bytes 2 and 3. Bytes
// without a Field, such as 66 to 79, live only in the raw record.
constexpr size_t kLength = 128;
constexpr Field kLocalDisplay{0, 2};  // "-1" or " 0"
constexpr Field kPrinter{2, 2};
constexpr Field kPageBell{4, 2};
constexpr Field kCallerAlarm{6, 2};
constexpr Field kSysopFlag{8, 1};
constexpr Field kErrorCorrected{9, 2};
constexpr Field kGraphics{11, 1};  // "Y" = colour
constexpr Field kChatStatus{12, 1};
constexpr Field kPortSpeed{13, 5};
constexpr Field kConnectSpeed{18, 5};  // "Local" (any case) for a local login
constexpr Field kUserRecord{23, 2};
constexpr Field kFirstName{25, 15};
constexpr Field kPassword{40, 12};
constexpr Field kLogonMinute{52, 2};
constexpr Field kMinutesUsed{54, 2};
constexpr Field kLogonTime{56, 5};
constexpr Field kMinutesAllowed{61, 2};
constexpr Field kDownloadK{63, 2};
constexpr Field kConference{65, 1};
constexpr Field kLanguage{80, 4};
constexpr Field kFullName{84, 25};
constexpr Field kMinutesLeft{109, 2};
constexpr Field kNode{111, 1};
constexpr Field kComPort{125, 1};  // one decimal digit
// A field added above must be added to this list too, or the compile-time check does not see it.
static_assert(bytes::FieldsFit({kLocalDisplay,   kPrinter,        kPageBell,    kCallerAlarm,
                                kSysopFlag,      kErrorCorrected, kGraphics,    kChatStatus,
                                kPortSpeed,      kConnectSpeed,   kUserRecord,  kFirstName,
                                kPassword,       kLogonMinute,    kMinutesUsed, kLogonTime,
                                kMinutesAllowed, kDownloadK,      kConference,  kLanguage,
                                kFullName,       kMinutesLeft,    kNode,        kComPort},
                               kLength));
}  // namespace pcbsys

// The caller's record of PCBoard's users file.
namespace pcbuser {
constexpr size_t kLength = 400;
constexpr Field kCity{25, 24};
constexpr Field kDataPhone{61, 13};
constexpr Field kHomePhone{74, 13};
constexpr Field kLastCallDate{87, 6};  // yymmdd
constexpr Field kExpertMode{98, 1};
constexpr Field kDefaultProtocol{99, 1};
constexpr Field kLastFileScan{101, 6};
// One byte here but two in USERS.SYS, so a level that is valid there can still be refused by
// StoreByte for this record.
constexpr Field kSecurityLevel{107, 1};
constexpr Field kTimesOn{108, 2};
constexpr Field kPageLength{110, 1};
constexpr Field kUploads{111, 2};
constexpr Field kDownloads{113, 2};
constexpr Field kComment{123, 30};
constexpr Field kExpiry{185, 6};
static_assert(bytes::FieldsFit({kCity, kDataPhone, kHomePhone, kLastCallDate, kExpertMode,
                                kDefaultProtocol, kLastFileScan, kSecurityLevel, kTimesOn,
                                kPageLength, kUploads, kDownloads, kComment, kExpiry},
                               kLength));
}  // namespace pcbuser

// USERS.SYS, record 1: a 40-byte header and the caller's record. Its text fields end at a NUL.
namespace userssys {
constexpr size_t kLength = 258;
// The name, city, password, phone and comment fields are each one byte longer than their
// counterparts in the other two records, which leaves room for the closing NUL.
constexpr Field kUpdateMark{39, 1};
constexpr Field kName{40, 26};
constexpr Field kCity{66, 25};
constexpr Field kPassword{91, 13};
constexpr Field kDataPhone{104, 14};
constexpr Field kHomePhone{118, 14};
constexpr Field kLastCallTime{134, 6};  // "hh:mm "
constexpr Field kExpertMode{140, 1};    // 1 = expert
constexpr Field kDefaultProtocol{141, 1};
constexpr Field kSecurityLevel{145, 2};
constexpr Field kTimesOn{147, 2};
constexpr Field kPageLength{149, 1};
constexpr Field kUploads{150, 2};
constexpr Field kDownloads{152, 2};
constexpr Field kDailyDownloadBytes{154, 4};
constexpr Field kComment{158, 31};
constexpr Field kElapsedMinutes{220, 2};
constexpr Field kLastConference{226, 2};
constexpr Field kTotalDownloadBytes{228, 4};
constexpr Field kTotalUploadBytes{232, 4};
constexpr Field kDeleteFlag{236, 1};
constexpr Field kMessagesRead{250, 4};
constexpr Field kMessagesLeft{254, 4};
static_assert(bytes::FieldsFit(
    {kUpdateMark, kName,           kCity,           kPassword,           kDataPhone,
     kHomePhone,  kLastCallTime,   kExpertMode,     kDefaultProtocol,    kSecurityLevel,
     kTimesOn,    kPageLength,     kUploads,        kDownloads,          kDailyDownloadBytes,
     kComment,    kElapsedMinutes, kLastConference, kTotalDownloadBytes, kTotalUploadBytes,
     kDeleteFlag, kMessagesRead,   kMessagesLeft},
    userssys::kLength));
}  // namespace userssys

// CopyRecord takes its length from the CallRecord array it fills, so each array must be exactly as
// long as its record on disk.
static_assert(std::tuple_size_v<decltype(CallRecord::PcbSysRecord)> == pcbsys::kLength);
static_assert(std::tuple_size_v<decltype(CallRecord::PcbUserRecord)> == pcbuser::kLength);
static_assert(std::tuple_size_v<decltype(CallRecord::UsersSysRecord)> == userssys::kLength);

// ApplyPcboardDatLines refuses a file with fewer lines than this, although it uses only one of
// them.
constexpr int kPcbDatLines = 119;
// Counted from 1, so the path is at index 28 of the vector.
constexpr int kPcbDatUsersPathLine = 29;

// A pure entry point may be handed any buffer; one shorter than its record is input past end.
template <size_t kLength>
void CopyRecord(std::span<const uint8_t> from, std::array<uint8_t, kLength>& to,
                std::string_view name) {
  // A longer buffer is accepted and its extra bytes are ignored. The test comes before the first
  // copy, so a short buffer leaves the stored record as it was.
  if (from.size() < kLength) {
    throw RuntimeError(error::kInputPastEnd, std::string(name) + " record is short");
  }
  for (size_t i = 0; i < kLength; ++i) to[i] = from[i];
}

// Only the exact text "-1" counts as on. " 0", blanks and anything else give 0.
int16_t ToggleFrom(std::span<const uint8_t> record, Field field) {
  return bytes::LoadText(record, field) == "-1" ? -1 : 0;
}

// For one-byte text fields: "Yes" becomes "Y", and an empty text becomes a blank so that the field
// still gets a character.
std::string FirstCharacterOrBlank(const std::string& text) {
  return text.empty() ? std::string(" ") : text.substr(0, 1);
}

// The byte is unsigned, so 200 stays 200 in the int16_t and does not turn negative.
int16_t Byte(std::span<const uint8_t> record, Field field) {
  return record[field.offset];
}

// A number that must fit an unsigned byte field; anything else is an illegal function call.
void StoreByte(std::span<uint8_t> record, Field field, int32_t value, std::string_view what) {
  // Tested before the cast, which would otherwise keep only the low eight bits and store 300 as
  // 44.
  if (value < 0 || value > 255) {
    throw RuntimeError(error::kIllegalFunctionCall,
                       std::string(what) + " " + std::to_string(value) + " does not fit a byte");
  }
  record[field.offset] = static_cast<uint8_t>(value);
}

// USERS.SYS counts messages in 32 bits and the kit in 16. A count the door left as it was
// keeps all its 32 bits, so that a caller past 32767 messages does not lose the high ones.
void StoreMessageCount(std::span<uint8_t> record, Field field, int16_t count) {
  // ApplyUsersSysRecord reads the count through the same mask, so the two sides compare alike.
  // With 70000 on disk the kit sees 4464; if it still holds 4464 here, the 70000 stays.
  if (static_cast<int16_t>(bytes::LoadS32(record, field) & 0xFFFF) == count) return;
  bytes::StoreS32(record, field, count);
}

// NUL padding becomes blanks first, because the trim that follows is meant for blanks and the
// kit's texts carry no padding.
std::string NulsToBlanksTrimmed(std::span<const uint8_t> record, Field field) {
  std::string text = bytes::LoadText(record, field);
  for (char& c : text) {
    if (c == '\0') c = ' ';
  }
  return TrimBlanks(text);
}

// yymmdd on disk, mm-dd-yy in the kit. A blank date stays blank both ways, so that a
// caller without one does not get "----" back.
std::string DateFromYymmdd(const std::string& digits) {
  // "940317" becomes "03-17-94", as Mid counts from 1. The caller trims first, since six blanks
  // would not be empty and would come out as dashes between blanks.
  if (digits.empty()) return {};
  return Mid(digits, 3, 2) + "-" + Mid(digits, 5, 2) + "-" + Mid(digits, 1, 2);
}
// The inverse of DateFromYymmdd: "03-17-94" gives "94", "03" and "17", joined as "940317". It
// relies on two-digit parts with one separator between them.
std::string YymmddFromDate(const std::string& date) {
  if (date.empty()) return {};
  return Right(date, 2) + Left(date, 2) + Mid(date, 4, 2);
}

// A text no longer than count gives an empty string. The comparison keeps the unsigned subtraction
// from wrapping round.
std::string WithoutLast(const std::string& text, size_t count) {
  return text.substr(0, text.size() > count ? text.size() - count : 0);
}

// "USERS.SYS" has nine characters, so "C:\PCB\USERS.SYS" becomes "C:\PCB\PCBOARD.SYS". A bare
// "USERS.SYS" gives a bare "PCBOARD.SYS".
std::string PcboardSysPathBesideUsersSys(const CallRecord& call) {
  return WithoutLast(call.DropFilePath, 9) + "PCBOARD.SYS";
}

// Reads record `number` of a file of `length`-byte records, whole or not at all.
std::vector<uint8_t> ReadRecord(Door& door, const std::string& path, size_t length,
                                int64_t number) {
  std::unique_ptr<platform::RecordFile> file =
      door.files().OpenRecords(path, length, platform::RecordAccess::kRead);
  if (!file) throw RuntimeError(error::kFileNotFound, "open " + path);
  // Tested after the open, so a missing file is reported as missing even when the record number is
  // bad as well. Numbers count from 1.
  if (number < 1) {
    throw RuntimeError(error::kBadRecordNumber, "record " + std::to_string(number) + " of " + path);
  }
  std::vector<uint8_t> record(length);
  const size_t got = file->Read(number, 1, record);
  file->Close();
  // A record cut off by the end of the file is refused here, so callers never get a buffer whose
  // tail is only the zeros it was created with.
  if (got < length) {
    throw RuntimeError(error::kInputPastEnd, "record " + std::to_string(number) + " of " + path);
  }
  return record;
}

// Rewrites one whole record in place: other records of the file may belong to other nodes.
void WriteRecord(Door& door, const std::string& path, std::span<const uint8_t> record,
                 int64_t number) {
  // Tested before the open, so a bad number never gets as far as opening the file for writing.
  if (number < 1) {
    throw RuntimeError(error::kBadRecordNumber, "record " + std::to_string(number) + " of " + path);
  }
  // The record length comes from the span, so the caller must pass the complete record; a shorter
  // span would open the file with the wrong record size.
  std::unique_ptr<platform::RecordFile> file =
      door.files().OpenRecords(path, record.size(), platform::RecordAccess::kReadWrite);
  if (!file) throw RuntimeError(error::kFileNotFound, "open " + path);
  file->Write(number, record);
  file->Close();
}

// PCBoard wrote no connect speed: the door ends at once and writes nothing back.
[[noreturn]] void EndWithoutConnectSpeed(Door& door) {
  // Leaves by throwing ProgramEnd, so the reader that called it goes no further: PCBOARD.DAT and
  // the users file are not opened.
  door.host.sysop_note("PCBOARD.SYS gives no connect speed; the door ends");
  CloseConfigFile(door);
  throw ProgramEnd{kExitStopped};
}

// Used by ReadUsersSys for a missing and for a short PCBOARD.SYS alike. The message goes to the
// door's screen and the fuller note, with the path, to the sysop; the pause of up to four seconds
// gives time to read the screen.
[[noreturn]] void StopPcboardSysUnreadable(Door& door, const std::string& path) {
  door.screen().Beep();
  door.screen().Write("Error reading PCBOARD.SYS\r\n");
  door.host.sysop_note("Error reading PCBOARD.SYS (" + path + " is missing or short)");
  DelaySecondsOrKey(door, 4);
  CloseConfigFile(door);
  throw ProgramEnd{kExitStopped};
}

// Must run before the users file is opened, because it is what fills PcbUsersPath.
void ReadPcboardDat(Door& door, DropFileKind type) {
  Trapped(location::kPcboardDatRead, [&] {
    const std::string path = PcboardDatPath(door.call, door.files().environment(), type);
    ApplyPcboardDatLines(door.call, door.files().ReadLines(path, kPcbDatLines));
  });
}

}  // namespace

// Stores the raw record first and decodes from that copy, so the fields and the later write-back
// start from the same bytes. A short record throws before any field of the call changes.
void ApplyPcboardSysRecord(CallRecord& call, std::span<const uint8_t> record, DropFileKind type) {
  using namespace pcbsys;
  CopyRecord(record, call.PcbSysRecord, "PCBOARD.SYS");
  const std::span<const uint8_t> r = call.PcbSysRecord;
  call.PortSpeed = TrimBlanks(bytes::LoadText(r, kPortSpeed));
  // Upper case lets "Local" and "LOCAL" compare equal. An all-blank field becomes empty, which is
  // what the readers test for to end the door.
  call.ConnectSpeed = UpperCase(TrimBlanks(bytes::LoadText(r, kConnectSpeed)));
  call.LocalDisplay = ToggleFrom(r, kLocalDisplay);
  call.PrinterOn = ToggleFrom(r, kPrinter);
  call.PageBell = ToggleFrom(r, kPageBell);
  call.CallerAlarm = ToggleFrom(r, kCallerAlarm);
  call.PcbSysopFlag = TrimBlanks(bytes::LoadText(r, kSysopFlag));
  // Held as 1 or 0, unlike the other toggles, which keep -1 for on.
  call.ErrorCorrected = ToggleFrom(r, kErrorCorrected) == -1 ? 1 : 0;
  // Only a capital "Y" means colour; "y", a blank or any other byte gives "N" and 0.
  const bool colour = r[kGraphics.offset] == 'Y';
  call.GraphicsModeText = colour ? "Y" : "N";
  call.AnsiFromDropFile = colour ? -1 : 0;
  call.PcbChatStatus = bytes::LoadText(r, kChatStatus);
  // Selects the caller's record in the users file for both the read and the write-back. Zero or
  // less is refused by ReadRecord.
  call.UserRecordNumber = bytes::LoadS16(r, kUserRecord);
  call.UserFirstName = TrimBlanks(bytes::LoadText(r, kFirstName));
  call.LogonMinute = bytes::LoadS16(r, kLogonMinute);
  call.LogonTimeText = bytes::LoadText(r, kLogonTime);
  call.TimeAllowed = bytes::LoadS16(r, kMinutesAllowed);
  // Widened to 32 bits before multiplying: 500 K is 512000 bytes, which would not fit in 16 bits.
  call.DownloadBytesAllowed = int32_t{bytes::LoadS16(r, kDownloadK)} * 1024;
  call.ConferenceText = bytes::LoadText(r, kConference);
  // The minutes as read go here; the write-back takes MinutesLeft instead, so the two must not be
  // confused.
  call.MinutesLeftAtStart = bytes::LoadS16(r, kMinutesLeft);
  call.NodeNumber = Byte(r, kNode);
  // The port is a character, not a number: '2' gives 2, and a byte that is not a digit gives 0.
  const uint8_t port = r[kComPort.offset];
  call.ComPort = static_cast<int16_t>(port >= '0' && port <= '9' ? port - '0' : 0);
  // With USERS.SYS the name and the password come from ApplyUsersSysRecord instead.
  if (type == kPcboardSys) {
    call.Password = TrimBlanks(bytes::LoadText(r, kPassword));
    call.MinutesUsed = bytes::LoadS16(r, kMinutesUsed);
    call.PcbLanguage = bytes::LoadText(r, kLanguage);
    call.UserName = TrimBlanks(bytes::LoadText(r, kFullName));
  }
}

void ApplyPcbUserRecord(CallRecord& call, std::span<const uint8_t> record, DropFileKind type) {
  using namespace pcbuser;
  CopyRecord(record, call.PcbUserRecord, "users file");
  const std::span<const uint8_t> r = call.PcbUserRecord;
  // Trimmed so that a blank date is empty for DateFromYymmdd. The two dates below stay in their
  // raw six-character form and go back without conversion.
  call.LastCallDate = DateFromYymmdd(TrimBlanks(bytes::LoadText(r, kLastCallDate)));
  call.LastFileScanDate = bytes::LoadText(r, kLastFileScan);
  call.ExpirationDate = bytes::LoadText(r, kExpiry);
  if (type != kPcboardSys) return;  // USERS.SYS carries the rest
  call.UserCity = TrimBlanks(bytes::LoadText(r, kCity));
  call.DataPhone = TrimBlanks(bytes::LoadText(r, kDataPhone));
  call.HomePhone = TrimBlanks(bytes::LoadText(r, kHomePhone));
  call.ExpertMode = bytes::LoadText(r, kExpertMode);
  call.DefaultProtocol = bytes::LoadText(r, kDefaultProtocol);
  call.SecurityLevel = Byte(r, kSecurityLevel);
  call.TimesOn = bytes::LoadS16(r, kTimesOn);
  call.ScreenLength = Byte(r, kPageLength);
  call.TotalUploads = bytes::LoadS16(r, kUploads);
  call.TotalDownloads = bytes::LoadS16(r, kDownloads);
  call.UserComment = bytes::LoadText(r, kComment);
}

// Fills the fields that ApplyPcbUserRecord passes over for this format, and adds ones the users
// file record has no field for here, such as the byte totals and message counts.
void ApplyUsersSysRecord(CallRecord& call, std::span<const uint8_t> record) {
  using namespace userssys;
  CopyRecord(record, call.UsersSysRecord, "USERS.SYS");
  const std::span<const uint8_t> r = call.UsersSysRecord;
  call.UserName = NulsToBlanksTrimmed(r, kName);
  call.UserCity = NulsToBlanksTrimmed(r, kCity);
  call.Password = NulsToBlanksTrimmed(r, kPassword);
  call.DataPhone = NulsToBlanksTrimmed(r, kDataPhone);
  call.HomePhone = NulsToBlanksTrimmed(r, kHomePhone);
  // A number on this disk record but text in the CallRecord, so 1 becomes "Y" and every other
  // value "N".
  call.ExpertMode = r[kExpertMode.offset] == 1 ? "Y" : "N";
  call.DefaultProtocol = bytes::LoadText(r, kDefaultProtocol);
  call.SecurityLevel = bytes::LoadS16(r, kSecurityLevel);
  call.TimesOn = bytes::LoadS16(r, kTimesOn);
  call.ScreenLength = Byte(r, kPageLength);
  call.TotalUploads = bytes::LoadS16(r, kUploads);
  call.TotalDownloads = bytes::LoadS16(r, kDownloads);
  call.DailyDownloadBytes = bytes::LoadS32(r, kDailyDownloadBytes);
  call.UserComment = NulsToBlanksTrimmed(r, kComment);
  call.ElapsedTimeOn = bytes::LoadS16(r, kElapsedMinutes);
  call.LastConference = bytes::LoadS16(r, kLastConference);
  call.TotalDownloadBytes = bytes::LoadS32(r, kTotalDownloadBytes);
  call.TotalUploadBytes = bytes::LoadS32(r, kTotalUploadBytes);
  call.DeleteFlag = Byte(r, kDeleteFlag);
  // Keeps the low 16 bits, so 40000 on disk shows as -25536. StoreMessageCount relies on this same
  // reduction to see whether a count changed.
  call.MessagesRead = static_cast<int16_t>(bytes::LoadS32(r, kMessagesRead) & 0xFFFF);
  call.MessagesLeft = static_cast<int16_t>(bytes::LoadS32(r, kMessagesLeft) & 0xFFFF);
}

std::string PcboardDatPath(const CallRecord& call, const platform::Environment& environment,
                           DropFileKind type) {
  // A PCBDAT variable that is set and not empty wins over the drop file's own directory, and its
  // value is used as it stands.
  if (auto named = environment.find("PCBDAT");
      named != environment.end() && !named->second.empty()) {
    return named->second;
  }
  // Swaps the extension: "C:\PCB\PCBOARD.SYS" loses "SYS" and gains "DAT". Trailing blanks are
  // trimmed first, or they would be counted among the three characters.
  if (type == kPcboardSys) return WithoutLast(TrimBlanks(call.DropFilePath), 3) + "DAT";
  return WithoutLast(call.DropFilePath, 9) + "PCBOARD.DAT";
}

void ApplyPcboardDatLines(CallRecord& call, const std::vector<std::string>& lines) {
  // This test also guards the index below, which would otherwise run past the end of a short
  // vector.
  if (lines.size() < static_cast<size_t>(kPcbDatLines)) {
    throw RuntimeError(error::kInputPastEnd,
                       "PCBOARD.DAT has " + std::to_string(lines.size()) + " of its 119 lines");
  }
  call.PcbUsersPath = lines[kPcbDatUsersPathLine - 1];
}

// Works on a copy, so the record in the call stays as read and building the bytes twice gives the
// same result. Speeds, names, logon time and the error-correction flag are decoded on reading but
// not stored here.
std::array<uint8_t, 128> PcboardSysRecordBytes(const CallRecord& call, DropFileKind type) {
  using namespace pcbsys;
  std::array<uint8_t, kLength> record = call.PcbSysRecord;
  const std::span<uint8_t> r = record;
  bytes::StoreText(r, kLocalDisplay, StrNumber(call.LocalDisplay));
  bytes::StoreText(r, kPrinter, StrNumber(call.PrinterOn));
  bytes::StoreText(r, kPageBell, StrNumber(call.PageBell));
  bytes::StoreText(r, kCallerAlarm, StrNumber(call.CallerAlarm));
  bytes::StoreText(r, kSysopFlag, FirstCharacterOrBlank(call.PcbSysopFlag));
  bytes::StoreText(r, kGraphics, FirstCharacterOrBlank(call.GraphicsModeText));
  bytes::StoreText(r, kChatStatus, FirstCharacterOrBlank(call.PcbChatStatus));
  bytes::StoreLow16(r, kMinutesUsed, call.MinutesUsed);
  // Back to whole K with the remainder dropped: 412000 bytes left become 402.
  bytes::StoreLow16(r, kDownloadK, call.DownloadBytesAllowed / 1024);
  // The language is decoded only for PCBOARD.SYS. Storing it for USERS.SYS would overwrite the
  // field with a value that was not read from it.
  if (type == kPcboardSys) bytes::StoreText(r, kLanguage, TrimBlanks(call.PcbLanguage));
  // The current minutes, not MinutesLeftAtStart, so MinutesLeft has to be up to date before the
  // write-back.
  bytes::StoreLow16(r, kMinutesLeft, call.MinutesLeft);
  return record;
}

// Takes no DropFileKind, since by now the call holds these fields whichever reader filled them.
// After USERS.SYS, its city, phones, level and counts are what reach the users file.
std::array<uint8_t, 400> PcbUserRecordBytes(const CallRecord& call) {
  using namespace pcbuser;
  std::array<uint8_t, kLength> record = call.PcbUserRecord;
  const std::span<uint8_t> r = record;
  bytes::StoreText(r, kCity, call.UserCity);
  bytes::StoreText(r, kDataPhone, call.DataPhone);
  bytes::StoreText(r, kHomePhone, call.HomePhone);
  bytes::StoreText(r, kLastCallDate, YymmddFromDate(call.LastCallDate));
  bytes::StoreText(r, kExpertMode, call.ExpertMode);
  bytes::StoreText(r, kDefaultProtocol, call.DefaultProtocol);
  bytes::StoreText(r, kLastFileScan, call.LastFileScanDate);
  // Throws above 255, which a level from the two-byte USERS.SYS field can reach. The bytes are
  // built before WriteRecord is entered, so the users file has not been opened yet.
  StoreByte(r, kSecurityLevel, call.SecurityLevel, "security level");
  bytes::StoreLow16(r, kTimesOn, call.TimesOn);
  StoreByte(r, kPageLength, call.ScreenLength, "page length");
  bytes::StoreLow16(r, kUploads, call.TotalUploads);
  bytes::StoreLow16(r, kDownloads, call.TotalDownloads);
  bytes::StoreText(r, kComment, call.UserComment);
  bytes::StoreText(r, kExpiry, call.ExpirationDate);
  return record;
}

// Name, city, password, phones, expert mode, times on and comment are not stored here; their bytes
// go back as they were read.
std::array<uint8_t, 258> UsersSysRecordBytes(const CallRecord& call,
                                             const platform::LocalTime& now) {
  using namespace userssys;
  std::array<uint8_t, kLength> record = call.UsersSysRecord;
  const std::span<uint8_t> r = record;
  record[kUpdateMark.offset] = 1;
  // The blank fills the sixth byte of the field, as in "14:05 ".
  bytes::StoreText(r, kLastCallTime, now.HourMinuteText() + " ");
  bytes::StoreText(r, kDefaultProtocol, call.DefaultProtocol);
  // Two bytes wide here, so this needs none of the range check the users file record makes.
  bytes::StoreLow16(r, kSecurityLevel, call.SecurityLevel);
  StoreByte(r, kPageLength, call.ScreenLength, "page length");
  bytes::StoreLow16(r, kUploads, call.TotalUploads);
  bytes::StoreLow16(r, kDownloads, call.TotalDownloads);
  bytes::StoreS32(r, kDailyDownloadBytes, call.DailyDownloadBytes);
  bytes::StoreLow16(r, kElapsedMinutes, call.ElapsedTimeOn);
  bytes::StoreLow16(r, kLastConference, call.LastConference);
  bytes::StoreS32(r, kTotalDownloadBytes, call.TotalDownloadBytes);
  bytes::StoreS32(r, kTotalUploadBytes, call.TotalUploadBytes);
  record[kDeleteFlag.offset] = static_cast<uint8_t>(call.DeleteFlag & 0xFF);
  StoreMessageCount(r, kMessagesRead, call.MessagesRead);
  StoreMessageCount(r, kMessagesLeft, call.MessagesLeft);
  return record;
}

// The order matters: PCBOARD.SYS gives the user record number, PCBOARD.DAT gives the path of the
// users file, and the last read needs both.
void ReadPcboardSys(Door& door) {
  CallRecord& call = door.call;
  RunReader(door, kPcboardSys, location::kPcboardSysRead, [&] {
    ApplyPcboardSysRecord(call, ReadRecord(door, call.DropFilePath, pcbsys::kLength, 1),
                          kPcboardSys);
    // Tested before the other two files are touched, so a call without a speed ends without
    // depending on them.
    if (call.ConnectSpeed.empty()) EndWithoutConnectSpeed(door);
    ReadPcboardDat(door, kPcboardSys);
    Trapped(location::kPcbUsersRead, [&] {
      ApplyPcbUserRecord(
          call, ReadRecord(door, call.PcbUsersPath, pcbuser::kLength, call.UserRecordNumber),
          kPcboardSys);
    });
  });
}

// Sets DropFileType itself instead of going through RunReader, since the first file it needs is
// PCBOARD.SYS beside the drop file, not the drop file.
void ReadUsersSys(Door& door) {
  CallRecord& call = door.call;
  call.DropFileType = kUsersSys;
  Trapped(location::kUsersSysPcboardRead, [&] {
    const std::string pcboard_sys = PcboardSysPathBesideUsersSys(call);
    std::vector<uint8_t> record(pcbsys::kLength);
    std::unique_ptr<platform::RecordFile> file =
        door.files().OpenRecords(pcboard_sys, pcbsys::kLength, platform::RecordAccess::kRead);
    // A file that cannot be opened counts as zero bytes read, so missing and short both end at the
    // same screen. ReadRecord would throw a RuntimeError instead.
    const size_t got = file ? file->Read(1, 1, record) : 0;
    if (file) file->Close();
    if (got < pcbsys::kLength) StopPcboardSysUnreadable(door, pcboard_sys);
    ApplyPcboardSysRecord(call, record, kUsersSys);
    if (call.ConnectSpeed.empty()) EndWithoutConnectSpeed(door);
    ReadPcboardDat(door, kUsersSys);
    Trapped(location::kUsersSysUsersRead, [&] {
      ApplyPcbUserRecord(
          call, ReadRecord(door, call.PcbUsersPath, pcbuser::kLength, call.UserRecordNumber),
          kUsersSys);
    });
    // DropFilePath is USERS.SYS itself here, and its first record holds both the header and the
    // caller.
    Trapped(location::kUsersSysRead, [&] {
      ApplyUsersSysRecord(call, ReadRecord(door, call.DropFilePath, userssys::kLength, 1));
    });
  });
}

// Needs the path and record number left by ReadPcboardSys, and puts the caller back in the slot it
// came from. Each file has its own error location.
void WritePcboardSysBack(Door& door) {
  const CallRecord& call = door.call;
  Trapped(location::kPcbUsersWrite, [&] {
    WriteRecord(door, call.PcbUsersPath, PcbUserRecordBytes(call), call.UserRecordNumber);
  });
  Trapped(location::kPcboardSysWrite, [&] {
    WriteRecord(door, call.DropFilePath, PcboardSysRecordBytes(call, kPcboardSys), 1);
  });
}

// Updates three files: the users file, PCBOARD.SYS and USERS.SYS. The sibling PCBOARD.SYS path is
// derived again from DropFilePath, which must therefore be unchanged since the read.
void WriteUsersSysBack(Door& door) {
  const CallRecord& call = door.call;
  Trapped(location::kUsersSysWrite, [&] {
    Trapped(location::kUsersSysUsersWrite, [&] {
      WriteRecord(door, call.PcbUsersPath, PcbUserRecordBytes(call), call.UserRecordNumber);
    });
    Trapped(location::kUsersSysPcboardWrite, [&] {
      WriteRecord(door, PcboardSysPathBesideUsersSys(call), PcboardSysRecordBytes(call, kUsersSys),
                  1);
    });
    Trapped(location::kUsersSysRecordWrite, [&] {
      // The clock is read at this point, so the last-call time is that of the write-back and not
      // of the logon.
      WriteRecord(door, call.DropFilePath, UsersSysRecordBytes(call, door.clock().Now()), 1);
    });
  });
}

}  // namespace lintel
