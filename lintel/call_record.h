// The one record of the current call: the caller's facts from the drop file, the BBS and
// sysop, the line, the time counters, display flags and what only the write-back needs.
// BBS-facing toggles use -1 for on and 0 for off; the kit's own flags use 1 and 0.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace lintel {

inline constexpr int16_t kFossilAnswer = 6484;  // hexadecimal 1954

struct CallRecord {
  // Set by the application before start-up.
  std::string DoorTitle;
  std::string DoorVersion;

  // The caller.
  std::string UserName;
  std::string UserFirstName;
  std::string UserLastName;
  std::string UserAlias;
  std::string UserCity;
  std::string HomePhone;
  std::string DataPhone;
  std::string Password;
  std::string BirthDate;
  int16_t UserRecordNumber = 0;
  int32_t SecurityLevel = 0;
  int16_t TimesOn = 0;
  std::string LastCallDate;
  int16_t ScreenLength = 0;
  std::string ExpertMode;
  std::string DefaultProtocol;
  std::string UserComment;
  std::string ExpirationDate;
  std::string LastFileScanDate;

  // The line.
  int16_t ComPort = 0;
  std::string ComPortText;
  std::string ConnectSpeed;
  std::string PortSpeed;
  int16_t LocalMode = 0;
  int16_t UseFossil = 0;
  int16_t IrqNumber = 0;
  int16_t FossilStatus = 0;
  int16_t NodeNumber = 0;
  int16_t ErrorCorrected = 0;
  int16_t AnsiEnabled = 0;
  int16_t AnsiFromDropFile = 0;
  std::string GraphicsModeText;

  // Time, in minutes of the day.
  int16_t MinutesLeftAtStart = 0;
  int16_t MinutesLeft = 0;
  int16_t DoorStartMinute = 0;
  std::string LogonTimeText;
  int16_t LogonMinute = 0;
  int16_t MinutesUsed = 0;
  int16_t TimeAllowed = 0;

  // Counters.
  int32_t TotalUploads = 0;
  int32_t TotalDownloads = 0;
  int32_t UploadKTotal = 0;
  int32_t DownloadKTotal = 0;
  int32_t DownloadKToday = 0;
  int32_t DownloadKMaxDaily = 0;
  int32_t FilesDownloadedToday = 0;

  // The BBS and the run.
  std::string BbsName;
  std::string DropFileBbsName;
  std::string SysopName;
  std::string DropFilePath;
  int16_t DropFileType = 0;  // the format read (drop_files/drop_files.h); 0: none
  int16_t LocalDisplay = 0;
  int16_t PrinterOn = 0;
  int16_t PageBell = 0;
  int16_t CallerAlarm = 0;
  std::string PcbSysopFlag;

  // Text constants set by start-up.
  std::string TextCrLf;
  std::string TextEsc;

  // DOOR.SYS, kept for the write-back.
  std::string BaudRateAsRead;
  int16_t DataBits = 0;
  std::string SecondsLeftText;
  std::string ConferencesText;
  std::string ConferenceText;
  std::string MainDirectory;
  std::string GenDirectory;
  std::string DropFileSysopName;
  std::string EventTime;
  std::string AnsiNgText;
  std::string RecordLockingText;
  std::string LastCallTimeText;
  int16_t DefaultColour = 0;
  int16_t TimeCredits = 0;
  int16_t MaxDailyFiles = 0;
  int16_t DoorsOpened = 0;
  int16_t MessagesLeft = 0;

  // CALLINFO.BBS: the texts of lines 10, 11, 18, 24, 27, 28, 32, 33, 34 and 36 (indexed by
  // line number) and the value of line 16.
  struct CallinfoLines {
    std::array<std::string, 37> Text;
    int32_t Line16 = 0;
  } CallinfoKept;

  // DORINFOx.DEF.
  std::string DorinfoSysopFirst;
  std::string DorinfoSysopLast;
  std::string BaudLineText;
  std::string OptionalLastLine;  // also SFDOORS.DAT line 33

  // SFDOORS.DAT: lines 8, 16 and 25 as numbers, 9, 10, 17 to 20, 22 and 23 as text
  // (indexed by line number).
  struct SfdoorsLines {
    std::array<std::string, 34> Text;
    std::array<int32_t, 34> Number{};
  } SfdoorsKept;
  int32_t LogonSecond = 0;

  // TRIBBS.SYS.
  std::string TribbsLine15;

  // DOOR32.SYS: how the BBS hands the caller over (line 1's comm type, line 2's handle).
  int16_t CommType = 0;
  int32_t CommHandle = 0;
  // The channel the drop file chose for the caller's line, in LINTEL_COM<n>'s form
  // ("telnet:fd:5", "stdio"; empty: the port's LINTEL_COM<n>), and why, for the sysop.
  std::string LineChannel;
  std::string LineChoiceText;

  // PCBoard.
  std::array<uint8_t, 128> PcbSysRecord{};
  std::array<uint8_t, 400> PcbUserRecord{};
  std::array<uint8_t, 258> UsersSysRecord{};
  std::string PcbUsersPath;
  std::string PcbChatStatus;
  std::string PcbLanguage;
  int32_t DownloadBytesAllowed = 0;
  int32_t DailyDownloadBytes = 0;
  int32_t TotalDownloadBytes = 0;
  int32_t TotalUploadBytes = 0;
  int16_t ElapsedTimeOn = 0;
  int16_t DeleteFlag = 0;
  int16_t LastConference = 0;
  int16_t MessagesRead = 0;
};

}  // namespace lintel
