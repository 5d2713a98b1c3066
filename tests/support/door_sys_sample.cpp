#include "tests/support/door_sys_sample.h"

namespace testing_support {

std::vector<std::string> SampleDoorSys() {
  return {
      "COM1:",          // 1 port
      "2400",           // 2 speed
      "8",              // 3 data bits
      "1",              // 4 node
      "19200",          // 5 port speed
      "Y",              // 6 local display
      "N",              // 7 printer
      "Y",              // 8 page bell
      "N",              // 9 caller alarm
      "JOHN DOE",       // 10 name
      "SPRINGFIELD",    // 11 city
      "217-555-1234",   // 12 home phone
      "217-555-4321",   // 13 data phone
      "SECRET",         // 14 password
      "100",            // 15 security
      "42",             // 16 times on
      "01-15-93",       // 17 last call
      "3600",           // 18 seconds left
      "60",             // 19 minutes left
      "GR",             // 20 graphics
      "24",             // 21 screen length
      "N",              // 22 expert mode
      "1,2,3",          // 23 conferences
      "3",              // 24 conference
      "12-31-99",       // 25 expiration
      "17",             // 26 user record
      "Z",              // 27 protocol
      "5",              // 28 uploads
      "12",             // 29 downloads
      "100",            // 30 KB today
      "1000",           // 31 KB a day
      "01-01-70",       // 32 birth date
      "C:\\BBS\\MSGS",  // 33 main directory
      "C:\\BBS\\GEN",   // 34 GEN directory
      "SYSOP NAME",     // 35 sysop
      "Captain",        // 36 alias
      "02:00",          // 37 event time
      "Y",              // 38 error corrected
      "Y",              // 39 ANSI-NG
      "Y",              // 40 record locking
      "7",              // 41 default colour
      "0",              // 42 time credits
      "01-10-93",       // 43 last file scan
      "03:05",          // 44 logon time
      "22:10",          // 45 last call time
      "10",             // 46 files a day
      "2",              // 47 files today
      "300",            // 48 KB up
      "900",            // 49 KB down
      "A fine player",  // 50 comment
      "4",              // 51 doors opened
      "1",              // 52 messages left
  };
}

std::vector<std::string> DoorSysWith(const std::map<int, std::string>& changes) {
  std::vector<std::string> lines = SampleDoorSys();
  for (const auto& [number, text] : changes) lines.at(static_cast<size_t>(number) - 1) = text;
  return lines;
}

}  // namespace testing_support
